// The page's access to the generation history: the gateway (argument objects
// and their defaults), the service (paths made root-relative before
// recording, soft failures, the root for listings and display), and the rules
// every finished generation passes through on its way into the records.
import { stringifyDetails } from '../../shell/errors';
import { libraryCommands, type GenerationRecord } from '../../shell/host';
import { useSettingsStore } from '../../settingsStore';
import { useProjectStore } from '../../zezaze';
import { isDisplayUrl } from '../media';

export type { GenerationRecord } from '../../shell/host';

export interface GenerationHistoryInput {
  mediaType: string;
  filePath: string;
  previewPath?: string;
  thumbnailPath?: string;
  fileSize?: number;
  mimeType?: string;
  width?: number;
  height?: number;
  durationSeconds?: number;
  generationModel: string;
  generationProvider: string;
  generationPrompt: string;
  generationParamsJson?: string;
  generationCost?: number;
  generationCostStatus?: 'actual' | 'unavailable';
  generationDurationMs?: number;
  sourceProjectId?: string;
  sourceProjectName?: string;
  sourceNodeId?: string;
  assetId?: string;
  storageRoot?: string;
}

export interface GenerationHistoryQuery {
  mediaType?: string;
  searchQuery?: string;
  isFavorite?: boolean;
  cursorCreatedAt?: number;
  /** With the time cursor: rows of the same millisecond after this id are not skipped. */
  cursorId?: string;
  limit?: number;
  sortOrder?: 'asc' | 'desc';
  generationModel?: string;
  sourceProjectId?: string;
  dateFrom?: number;
  dateTo?: number;
}

const orNull = <T>(v: T | undefined): T | null => (v === undefined ? null : v);

export const generationHistoryGateway = {
  recordGeneration: (input: GenerationHistoryInput) =>
    libraryCommands.recordGeneration({
      mediaType: input.mediaType,
      filePath: input.filePath,
      previewPath: orNull(input.previewPath),
      thumbnailPath: orNull(input.thumbnailPath),
      fileSize: input.fileSize ?? 0,
      mimeType: input.mimeType ?? '',
      width: orNull(input.width),
      height: orNull(input.height),
      durationSeconds: orNull(input.durationSeconds),
      generationModel: input.generationModel,
      generationProvider: input.generationProvider,
      generationPrompt: input.generationPrompt,
      generationParamsJson: orNull(input.generationParamsJson),
      generationCost: input.generationCost ?? 0,
      generationCostStatus: input.generationCostStatus ?? 'actual',
      generationDurationMs: input.generationDurationMs ?? 0,
      sourceProjectId: orNull(input.sourceProjectId),
      sourceProjectName: orNull(input.sourceProjectName),
      sourceNodeId: orNull(input.sourceNodeId),
      assetId: orNull(input.assetId),
      storageRoot: orNull(input.storageRoot),
    }),
  listGenerationHistory: (query: GenerationHistoryQuery, currentStorageRoot: string | null) =>
    libraryCommands.listGenerationHistory({
      mediaType: orNull(query.mediaType),
      searchQuery: orNull(query.searchQuery),
      isFavorite: orNull(query.isFavorite),
      cursorCreatedAt: orNull(query.cursorCreatedAt),
      cursorId: orNull(query.cursorId),
      limit: orNull(query.limit),
      sortOrder: orNull(query.sortOrder),
      currentStorageRoot,
      generationModelFilter: orNull(query.generationModel),
      sourceProjectIdFilter: orNull(query.sourceProjectId),
      dateFrom: orNull(query.dateFrom),
      dateTo: orNull(query.dateTo),
    }),
  toggleGenerationFavorite: (id: string) => libraryCommands.toggleGenerationFavorite(id),
  softDeleteGeneration: (id: string) => libraryCommands.softDeleteGeneration(id),
  restoreGeneration: (id: string) => libraryCommands.restoreGeneration(id),
  listDeletedGenerations: (limit = 50, cursorDeletedAt: number | null = null) => libraryCommands.listDeletedGenerations(limit, cursorDeletedAt),
  permanentlyDeleteGeneration: (id: string) => libraryCommands.permanentlyDeleteGeneration(id),
  purgeDeletedGenerations: (beforeDays: number | null = null) => libraryCommands.purgeDeletedGenerations(beforeDays),
  getGenerationFilterOptions: () => libraryCommands.getGenerationFilterOptions(),
  updateGenerationAssetId: (id: string, assetId: string) => libraryCommands.updateGenerationAssetId(id, assetId),
  updateGenerationHistoryStorageRoot: (oldRoot: string, newRoot: string) => libraryCommands.updateGenerationHistoryStorageRoot(oldRoot, newRoot),
};

const slashes = (text: string) => text.replace(/\\/g, '/');

/** The form a path takes in the history: "asset:" kept, root-relative when under the root, "" for media without a stable file. */
export function toStoredHistoryPath(path: string, root: string): string {
  if (!path) return '';
  if (path.startsWith('asset:')) return path;
  if (/^(data:|https?:|blob:)/i.test(path) || isDisplayUrl(path) || /^[a-z][\w+.-]*:\/\/localhost/i.test(path) || !root) return '';
  const base = slashes(root).replace(/\/+$/, '');
  const normal = slashes(path);
  return normal.startsWith(`${base}/`) && normal.length > base.length + 1 ? normal.slice(base.length + 1) : path;
}

export function joinStoragePath(root: string, relative: string): string {
  const separator = root.includes('\\') ? '\\' : '/';
  return `${root.replace(/[\\/]+$/, '')}${separator}${relative.replace(/\//g, separator)}`;
}

/** A stored path back to something the page can read; null when there is none. */
export function resolveAbsolutePath(path: string | null | undefined, storageRoot?: string | null, setting = useSettingsStore.getState().localStoragePath): string | null {
  if (!path) return null;
  if (path.startsWith('asset:')) return path;
  if (isDisplayUrl(path) || /^[a-z][\w+.-]*:\/\/localhost/i.test(path)) return null;
  if (/^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\') || path.startsWith('/')) return path;
  if (storageRoot && storageRoot !== setting) return joinStoragePath(storageRoot, path);
  if (setting) return joinStoragePath(setting, path);
  return path;
}

async function effectiveRoot(): Promise<string> {
  const root = await libraryCommands.getEffectiveStorageRoot();
  useSettingsStore.getState().setLocalStoragePath(root);
  return root;
}

export const generationHistoryService = {
  /** Records a generation; answers the row, or null on any failure (never rejects). */
  async recordGeneration(input: GenerationHistoryInput): Promise<GenerationRecord | null> {
    try {
      const root = await effectiveRoot();
      const assetId = input.assetId || (input.filePath.startsWith('asset:') ? input.filePath.slice(6) : undefined);
      const { previewPath, thumbnailPath, ...rest } = input;
      return await generationHistoryGateway.recordGeneration({
        ...rest,
        filePath: toStoredHistoryPath(input.filePath, root),
        ...(previewPath ? { previewPath: toStoredHistoryPath(previewPath, root) } : {}),
        ...(thumbnailPath ? { thumbnailPath: toStoredHistoryPath(thumbnailPath, root) } : {}),
        ...(assetId ? { assetId } : {}),
        storageRoot: root,
      });
    } catch {
      // the history row is best effort; the result stands
      return null;
    }
  },
  async listHistory(query: GenerationHistoryQuery): Promise<GenerationRecord[]> {
    const root = await libraryCommands.getEffectiveStorageRoot();
    return generationHistoryGateway.listGenerationHistory(query, root);
  },
  toggleFavorite: generationHistoryGateway.toggleGenerationFavorite,
  softDelete: generationHistoryGateway.softDeleteGeneration,
  restore: generationHistoryGateway.restoreGeneration,
  listDeleted: generationHistoryGateway.listDeletedGenerations,
  permanentlyDelete: generationHistoryGateway.permanentlyDeleteGeneration,
  purgeDeleted: generationHistoryGateway.purgeDeletedGenerations,
  getFilterOptions: generationHistoryGateway.getGenerationFilterOptions,
  updateAssetId: generationHistoryGateway.updateGenerationAssetId,
  updateStorageRoot: generationHistoryGateway.updateGenerationHistoryStorageRoot,
  resolveAbsolutePath,
};

export interface CostState {
  cost: number | null;
  status: 'actual' | 'unavailable';
}

export function normalizeGenerationCost(value: unknown): CostState {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 0 ? { cost: n, status: 'actual' } : { cost: null, status: 'unavailable' };
}

export interface GenerationJobSnapshot {
  status?: string;
  cost?: unknown;
  refunded?: unknown;
  refunded_amount?: unknown;
  channel_group?: unknown;
  duration_seconds?: unknown;
  result?: unknown;
  error?: unknown;
}

export interface ProviderTaskState {
  externalTaskId: string;
  status: 'submitted' | 'running' | 'succeeded' | 'failed';
  cost?: number;
  costKnown?: boolean;
  refunded?: boolean;
  refundedAmount?: number;
  channelGroup?: string;
  providerDurationSeconds?: number;
  resultAvailable?: true;
  error?: string;
}

const nonNegative = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

/** The total when every task reported a cost; one missing cost makes it unknown. */
export function sumSnapshotCosts(snapshots: readonly GenerationJobSnapshot[]): number | null {
  let total = 0;
  for (const s of snapshots) {
    const c = normalizeGenerationCost(s.cost);
    if (c.status !== 'actual') return null;
    total += c.cost!;
  }
  return total;
}

export function toProviderTaskStatus(status: unknown): ProviderTaskState['status'] {
  if (status === 'succeeded' || status === 'running') return status;
  if (status === 'failed' || status === 'not_found') return 'failed';
  return 'submitted';
}

export function buildProviderTaskStates(
  taskIds: readonly string[],
  snapshots: readonly (GenerationJobSnapshot | undefined | null)[],
  previous: readonly ProviderTaskState[] = [],
): ProviderTaskState[] {
  return taskIds.map((id, i) => {
    const s = snapshots[i];
    if (!s) return previous.find((p) => p.externalTaskId === id) ?? { externalTaskId: id, status: 'submitted' };
    const status = toProviderTaskStatus(s.status);
    const state: ProviderTaskState = { externalTaskId: id, status };
    if (nonNegative(s.cost)) Object.assign(state, { cost: s.cost, costKnown: true });
    else state.costKnown = false;
    if (typeof s.refunded === 'boolean') state.refunded = s.refunded;
    if (nonNegative(s.refunded_amount)) state.refundedAmount = s.refunded_amount;
    if (typeof s.channel_group === 'string' && s.channel_group.trim()) state.channelGroup = s.channel_group.trim();
    if (nonNegative(s.duration_seconds)) state.providerDurationSeconds = s.duration_seconds;
    if (status === 'succeeded' && typeof s.result === 'string' && s.result.trim()) state.resultAvailable = true;
    if (s.status === 'failed' || s.status === 'not_found') {
      state.error = typeof s.error === 'string' && s.error ? s.error : s.status === 'not_found' ? 'generation job not found' : 'generation failed';
    }
    return state;
  });
}

const taskStatuses: readonly ProviderTaskState['status'][] = ['submitted', 'running', 'succeeded', 'failed'];
const isTaskStatus = (v: unknown): v is ProviderTaskState['status'] => taskStatuses.some((status) => status === v);

export function parseProviderTaskStates(value: unknown): ProviderTaskState[] {
  if (!Array.isArray(value)) return [];
  const out: ProviderTaskState[] = [];
  for (const e of value) {
    if (!e || typeof e !== 'object') continue;
    // Stored JSON: every field is checked below before it is kept.
    const r: Record<string, unknown> = e;
    if (typeof r.externalTaskId !== 'string' || !r.externalTaskId.trim() || !isTaskStatus(r.status)) continue;
    const state: ProviderTaskState = { externalTaskId: r.externalTaskId.trim(), status: r.status };
    if (nonNegative(r.cost)) state.cost = r.cost;
    if (nonNegative(r.refundedAmount)) state.refundedAmount = r.refundedAmount;
    if (nonNegative(r.providerDurationSeconds)) state.providerDurationSeconds = r.providerDurationSeconds;
    if (typeof r.costKnown === 'boolean') state.costKnown = r.costKnown;
    if (typeof r.refunded === 'boolean') state.refunded = r.refunded;
    if (typeof r.channelGroup === 'string') state.channelGroup = r.channelGroup;
    if (typeof r.error === 'string') state.error = r.error;
    if (r.resultAvailable === true) state.resultAvailable = true;
    out.push(state);
  }
  return out;
}

export interface GenerationDebugContext {
  appVersion?: string;
  osName?: string;
  osVersion?: string;
  osBuild?: string;
  sourceType?: string;
  providerId?: string;
  requestModel?: string;
  requestSize?: string;
  requestAspectRatio?: string;
  referenceImageCount?: number;
  referenceImagePlaceholders?: string[];
  prompt?: string;
  extraParams?: Record<string, unknown>;
  userAgent?: string;
}

/** The Markdown report the error dialog offers to copy. */
export function buildGenerationErrorReport(errorMessage: string, errorDetails: string | undefined, context: GenerationDebugContext = {}): string {
  const lines: string[] = ['# Generation Error Report', '', `- Error: ${errorMessage || 'unknown error'}`];
  if (errorDetails) lines.push(`- Details: ${errorDetails}`);
  lines.push(
    `- App Version: ${context.appVersion || 'unknown'}`,
    `- OS: ${context.osName || 'Unknown'} ${context.osVersion || 'unknown'}`.trimEnd(),
    `- OS Build: ${context.osBuild || 'unknown'}`,
    '',
    '## Request Context',
    `- Source: ${context.sourceType || 'unknown'}`,
  );
  if (context.providerId) lines.push(`- Provider: ${context.providerId}`);
  if (context.requestModel) lines.push(`- Model: ${context.requestModel}`);
  if (context.requestSize) lines.push(`- Size: ${context.requestSize}`);
  if (context.requestAspectRatio) lines.push(`- Aspect Ratio: ${context.requestAspectRatio}`);
  lines.push(`- Reference Images: ${context.referenceImageCount ?? 0}`);
  if (context.referenceImagePlaceholders?.length) lines.push(`- Reference Image Placeholders: ${context.referenceImagePlaceholders.join(', ')}`);
  const extra = context.extraParams && Object.keys(context.extraParams).length ? (stringifyDetails(context.extraParams) ?? '{}') : '{}';
  lines.push('', '## Prompt', context.prompt?.trim() ? context.prompt : '(empty)', '', '## Extra Params', extra);
  if (context.userAgent) lines.push('', '## User Agent', context.userAgent);
  return lines.join('\n');
}
