// Media the agent submitted, brought back after its turn: each running task of
// a thread is polled, a lifecycle change is noted on its node, and a terminal
// task is written onto the canvas with exactly one external receipt. Images
// are also kept as library assets, entered in the history and counted as
// consumption, retried on later passes until done; video, music and speech get
// a connected result node.
import { parseAssetReference, prepareNodeImage, resolveToRealPath } from '../../../generation';
import { getGenerationJob, type GenerationJobSnapshot } from '../../../shell/host';
import { generationHistoryService, recordGenerationConsumption, type GenerationHistoryInput } from '../../../library';
import { useProjectStore, useZezazeStore, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { AgentPersistenceCommandError } from '../../../shell/host/agentRecords';
import {
  providerObservationChanged,
  type ExternalReceipt,
  type ExternalReceiptSettlement,
  type MediaKind,
  type ProviderTaskObservation,
} from '../records/externalEffects';
import { isRecord, isText, isTime } from '../records/recordChecks';
import { externalReceiptStore, is_valid_external_receipt, type ExternalReceiptStore } from '../records/recordStores';
import { ignore } from '../../../shell/errors';
import type { Data } from '../../../shell/records';

export type DraftKind = 'video' | 'music' | 'tts';

export interface AgentGenerationMetadata {
  actionId: string;
  threadId: string;
  originTurnId?: string;
  batchIndex?: number;
  providerTaskId: string;
  providerId?: string;
  mediaKind?: DraftKind;
  submissionTargetVersions?: { targetId: string; version: string }[];
  submissionContent?: { mediaKind: MediaKind; modelId: string; text: string };
  receiptPersisted?: boolean;
  mediaPersisted?: boolean;
  historyRecorded?: boolean;
}

const draftKinds = new Set(['video', 'music', 'tts']);
const mediaKinds = new Set(['image', 'video', 'music', 'tts']);

/** The metadata's present, valid fields; nothing when it fails a rule, so the node is not the sync's business. */
export function normalizeAgentGeneration(value: unknown): AgentGenerationMetadata | undefined {
  if (!isRecord(value) || !isText(value.actionId) || !isText(value.threadId) || !isText(value.providerTaskId)) return undefined;
  const out: AgentGenerationMetadata = { actionId: value.actionId, threadId: value.threadId, providerTaskId: value.providerTaskId };
  if (value.originTurnId !== undefined) {
    if (!isText(value.originTurnId)) return undefined;
    out.originTurnId = value.originTurnId;
  }
  if (value.batchIndex !== undefined) {
    if (!isTime(value.batchIndex)) return undefined;
    out.batchIndex = value.batchIndex;
  }
  if (value.providerId !== undefined) {
    if (!isText(value.providerId)) return undefined;
    out.providerId = value.providerId;
  }
  if (value.mediaKind !== undefined) {
    if (!draftKinds.has(value.mediaKind as string)) return undefined;
    out.mediaKind = value.mediaKind as DraftKind;
  }
  const versions = value.submissionTargetVersions;
  if (versions !== undefined) {
    if (!(Array.isArray(versions) && versions.length > 0 && versions.every((v) => isRecord(v) && isText(v.targetId) && isText(v.version)))) return undefined;
    out.submissionTargetVersions = versions.map((v) => ({ targetId: v.targetId, version: v.version }));
  }
  const content = value.submissionContent;
  if (content !== undefined) {
    if (!(isRecord(content) && mediaKinds.has(content.mediaKind as string) && isText(content.modelId) && typeof content.text === 'string')) return undefined;
    out.submissionContent = { mediaKind: content.mediaKind as MediaKind, modelId: content.modelId, text: content.text };
  }
  for (const flag of ['receiptPersisted', 'mediaPersisted', 'historyRecorded'] as const) {
    if (value[flag] === undefined) continue;
    if (typeof value[flag] !== 'boolean') return undefined;
    out[flag] = value[flag];
  }
  return out;
}

/** The receipt a node carries, as far as reading it goes. */
export function nodeReceiptOf(data: Data): ExternalReceipt | undefined {
  const r = data.agentVNextExternalReceipt;
  if (!isRecord(r) || r.schemaVersion !== 1 || typeof r.observedAt !== 'number') return undefined;
  const texts = ['receiptId', 'projectId', 'threadId', 'actionId', 'targetId', 'providerTaskId', 'status'];
  return texts.every((key) => typeof r[key] === 'string') ? (r as unknown as ExternalReceipt) : undefined;
}

const finiteAtLeastZero = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

export function settlementFromJobSnapshot(snapshot: GenerationJobSnapshot): ExternalReceiptSettlement | undefined {
  const s: ExternalReceiptSettlement = {};
  if (finiteAtLeastZero(snapshot.cost)) s.actualCost = snapshot.cost;
  if (isText(snapshot.channel_group)) s.channelGroup = snapshot.channel_group;
  if (finiteAtLeastZero(snapshot.duration_seconds)) s.providerDurationSeconds = snapshot.duration_seconds;
  if (typeof snapshot.refunded === 'boolean') s.refunded = snapshot.refunded;
  if (finiteAtLeastZero(snapshot.refunded_amount)) s.refundedAmount = snapshot.refunded_amount;
  return Object.keys(s).length > 0 ? s : undefined;
}

const settlementFields = (settlement: ExternalReceiptSettlement | undefined): Data => {
  const out: Data = {};
  if (!settlement) return out;
  if (settlement.actualCost !== undefined) out.generationActualCost = settlement.actualCost;
  if (settlement.channelGroup !== undefined) out.generationChannelGroup = settlement.channelGroup;
  if (settlement.providerDurationSeconds !== undefined) out.generationProviderDurationSeconds = settlement.providerDurationSeconds;
  if (settlement.refunded !== undefined) out.generationRefunded = settlement.refunded;
  if (settlement.refundedAmount !== undefined) out.generationRefundedAmount = settlement.refundedAmount;
  return out;
};

const durationSince = (data: Data, now: number) => Math.max(0, now - (typeof data.generationStartedAt === 'number' ? data.generationStartedAt : now));

interface ReceiptScope {
  projectId: string;
  nodeId: string;
  metadata: AgentGenerationMetadata;
  snapshot: GenerationJobSnapshot;
  now: number;
}

const issueTexts = {
  image: {
    failed: 'The provider reported that this image task failed.',
    notFound: 'The provider no longer reports this image task.',
    noUrl: 'The provider marked the task complete but returned no usable image.',
    unknown: 'The provider returned an unknown final image state.',
  },
  media: {
    failed: 'The provider reported that this media task failed.',
    notFound: 'The provider no longer reports this media task.',
    noUrl: 'The provider marked the task complete but returned no usable media URL.',
    unknown: 'The provider returned an unknown final media state.',
  },
};

function terminalReceipt(scope: ReceiptScope, kind: MediaKind, targetId: string, url: string): ExternalReceipt {
  const { metadata: m, snapshot: g } = scope;
  const texts = kind === 'image' ? issueTexts.image : issueTexts.media;
  const status: ExternalReceipt['status'] = url !== '' ? 'succeeded' : g.status === 'failed' ? 'failed' : 'uncertain';
  const receipt: ExternalReceipt = {
    schemaVersion: 1,
    receiptId: kind === 'image' ? `external:image:${m.providerTaskId}:final` : `external:${kind}:${m.providerTaskId}:final`,
    projectId: scope.projectId,
    threadId: m.threadId,
    actionId: m.actionId,
    targetId,
    providerTaskId: m.providerTaskId,
    status,
    observedAt: scope.now,
  };
  if (m.originTurnId !== undefined) receipt.originTurnId = m.originTurnId;
  if (kind === 'image' && m.batchIndex !== undefined) receipt.batchIndex = m.batchIndex;
  if (m.submissionTargetVersions) receipt.submissionTargetVersions = m.submissionTargetVersions.map((v) => ({ ...v }));
  if (m.submissionContent) receipt.submissionContent = { ...m.submissionContent };
  if (m.providerId !== undefined) receipt.providerId = m.providerId;
  if (kind !== 'image') receipt.mediaKind = kind;
  if (status === 'succeeded') receipt.media = { kind, url };
  else if (g.status === 'failed') receipt.issue = isText(g.error) ? g.error : texts.failed;
  else if (g.status === 'not_found') receipt.issue = texts.notFound;
  else if (g.status === 'succeeded') receipt.issue = texts.noUrl;
  else receipt.issue = texts.unknown;
  const settlement = settlementFromJobSnapshot(g);
  if (settlement) receipt.settlement = settlement;
  return receipt;
}

const succeededUrl = (g: GenerationJobSnapshot) => (g.status === 'succeeded' && typeof g.result === 'string' ? g.result.trim() : '');

export function terminalImageReceipt(scope: ReceiptScope): ExternalReceipt {
  return terminalReceipt(scope, 'image', scope.nodeId, succeededUrl(scope.snapshot));
}

function applyTerminalReceipt(data: Data, receipt: ExternalReceipt, now: number, missing: string): Data {
  const metadata = normalizeAgentGeneration(data.agentVNextGeneration);
  if (!metadata) throw new Error(missing);
  const { agentVNextSyncObservation: _observation, ...rest } = data;
  return {
    ...rest,
    isGenerating: false,
    generationJobId: null,
    generationExternalTaskId: receipt.providerTaskId,
    generationProviderId: receipt.providerId ?? data.generationProviderId,
    generationDurationMs: durationSince(data, now),
    generationError: receipt.media ? null : (receipt.issue ?? null),
    agentVNextGeneration: metadata,
    agentVNextExternalReceipt: receipt,
  };
}

export function applyTerminalImageReceipt(data: Data, receipt: ExternalReceipt, now: number): Data {
  const out = applyTerminalReceipt(data, receipt, now, 'missing-image-generation-metadata');
  if (receipt.media) {
    out.imageUrl = receipt.media.url;
    out.previewImageUrl = receipt.media.url;
  }
  return { ...out, ...settlementFields(receipt.settlement) };
}

export function applyTerminalMediaReceipt(data: Data, receipt: ExternalReceipt, now: number): Data {
  return applyTerminalReceipt(data, receipt, now, 'missing-media-generation-metadata');
}

export function mediaResultNodeData(draft: Data, kind: DraftKind, metadata: AgentGenerationMetadata, url: string, receipt: ExternalReceipt, now: number): Data {
  const startedAt = typeof draft.generationStartedAt === 'number' ? draft.generationStartedAt : now;
  const data: Data = {
    displayName: draft.displayName,
    isGenerating: false,
    generationStartedAt: startedAt,
    generationDurationMs: Math.max(0, now - startedAt),
    generationJobId: null,
    generationExternalTaskId: metadata.providerTaskId,
    ...(metadata.providerId !== undefined ? { generationProviderId: metadata.providerId } : {}),
    generationPrompt: draft.prompt,
    ...settlementFields(receipt.settlement),
    agentVNextGeneration: metadata,
  };
  if (kind === 'video') {
    return {
      ...data,
      videoUrl: url,
      thumbnailUrl: typeof draft.previewImageUrl === 'string' ? draft.previewImageUrl : '',
      duration: draft.duration,
      resolution: draft.size,
      fps: draft.fps,
    };
  }
  if (kind === 'music') return { ...data, audioUrl: url, duration: 0, sampleRate: draft.sampleRate, bitrate: draft.bitrate };
  return { ...data, audioUrl: url, duration: 0 };
}

// ---------------------------------------------------------------------------
// Image completion: the library asset and the history entry

export interface ImageResultCompletion {
  persist(sourceUrl: string, fileNameHint: string): Promise<{ imageUrl: string; previewImageUrl: string; aspectRatio: string }>;
  recordHistory(entry: GenerationHistoryInput): Promise<boolean>;
}

export const imageResultCompletion: ImageResultCompletion = {
  async persist(sourceUrl, fileNameHint) {
    const prepared = await prepareNodeImage(sourceUrl, 512, undefined, fileNameHint);
    if (!prepared.imageUrl.startsWith('asset:')) throw new Error('agent-image-result-not-persisted-as-asset');
    const path = await resolveToRealPath(prepared.imageUrl);
    if (typeof path !== 'string' || path.trim() === '' || path.startsWith('asset:')) throw new Error('agent-image-result-asset-not-readable');
    return prepared;
  },
  recordHistory: async (entry) => (await generationHistoryService.recordGeneration(entry)) !== null,
};

export const kMediaNotSaved = '素材保存失败';
export const kHistoryNotRecorded = '生成历史登记失败';
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const text = (v: unknown) => (typeof v === 'string' ? v : undefined);

export async function completeImageResult(
  projectId: string,
  nodeId: string,
  data: Data,
  receipt: ExternalReceipt,
  now: number,
  completion: ImageResultCompletion,
): Promise<Data> {
  const metadata = normalizeAgentGeneration(data.agentVNextGeneration);
  if (!metadata || receipt.status !== 'succeeded' || receipt.media?.kind !== 'image') return data;
  let out: Data = { ...data, agentVNextGeneration: metadata };
  if (metadata.mediaPersisted !== true) {
    const name = `${text(data.generationModelDisplayName) ?? 'image'}_${now}`;
    const prepared = await completion.persist(receipt.media.url, name);
    out = {
      ...out,
      imageUrl: prepared.imageUrl,
      previewImageUrl: prepared.previewImageUrl,
      aspectRatio: prepared.aspectRatio,
      generationError: null,
      agentVNextGeneration: { ...(out.agentVNextGeneration as AgentGenerationMetadata), mediaPersisted: true },
    };
  }
  if (metadata.historyRecorded === true) return out;
  const filePath = out.imageUrl;
  if (typeof filePath !== 'string' || !filePath.startsWith('asset:')) throw new Error('agent-image-history-requires-persisted-asset');
  const modelId = text(data.generationModelId) ?? text(data.model);
  const settlement = receipt.settlement;
  const project = useProjectStore.getState();
  const entry: GenerationHistoryInput = {
    mediaType: 'image',
    filePath,
    ...(typeof out.previewImageUrl === 'string' && out.previewImageUrl !== filePath ? { previewPath: out.previewImageUrl } : {}),
    generationModel: modelId ?? '',
    generationProvider: receipt.providerId ?? metadata.providerId ?? '',
    generationPrompt: text(data.generationPrompt) ?? text(data.prompt) ?? '',
    generationParamsJson: JSON.stringify({
      providerTaskId: receipt.providerTaskId,
      modelId,
      size: data.generationResolution ?? data.size,
      aspectRatio: data.requestAspectRatio ?? data.aspectRatio,
      count: 1,
    }),
    generationCost: settlement?.actualCost ?? 0,
    generationCostStatus: settlement?.actualCost !== undefined ? 'actual' : 'unavailable',
    generationDurationMs: durationSince(data, now),
    sourceProjectId: projectId,
    ...(project.currentProjectId === projectId && project.currentProject?.name ? { sourceProjectName: project.currentProject.name } : {}),
    sourceNodeId: nodeId,
    assetId: parseAssetReference(filePath) ?? filePath.slice('asset:'.length),
  };
  const persisted = { ...(out.agentVNextGeneration as AgentGenerationMetadata), mediaPersisted: true };
  try {
    if (!(await completion.recordHistory(entry))) throw new Error('agent-image-generation-history-not-recorded');
  } catch (error) {
    return { ...out, generationError: kHistoryNotRecorded, generationErrorDetails: messageOf(error), agentVNextGeneration: { ...persisted, historyRecorded: false } };
  }
  return { ...out, generationError: null, generationErrorDetails: null, agentVNextGeneration: { ...persisted, historyRecorded: true } };
}

// ---------------------------------------------------------------------------
// Ports over the canvas and the job commands

export interface ListedNode {
  id: string;
  data: Data;
}

export interface ImageResultPort {
  list(projectId: string, threadId: string): ListedNode[];
  write(projectId: string, nodeId: string, data: Data): void;
  writeIfCurrent(projectId: string, nodeId: string, providerTaskId: string, data: Data): boolean;
  get(providerTaskId: string): Promise<GenerationJobSnapshot>;
}

export interface MediaResultPort {
  list(projectId: string, threadId: string): (ListedNode & { kind: DraftKind })[];
  writeDraft(projectId: string, nodeId: string, data: Data): void;
  writeDraftIfCurrent(projectId: string, nodeId: string, providerTaskId: string, data: Data): boolean;
  isCurrentGeneration?(projectId: string, nodeId: string, providerTaskId: string): boolean;
  findResult(projectId: string, draftId: string, metadata: AgentGenerationMetadata): { id: string; node: ZezazeNode } | undefined;
  createConnectedResult(projectId: string, draftId: string, kind: DraftKind, data: Data): string | undefined;
  readNode(projectId: string, nodeId: string): ZezazeNode | undefined;
  get(kind: DraftKind, providerTaskId: string): Promise<GenerationJobSnapshot>;
}

function activeNodes(projectId: string): ZezazeNode[] {
  if (useProjectStore.getState().currentProjectId !== projectId) throw new Error('inactive-project');
  return useZezazeStore.getState().nodes;
}

const imageTypes = new Set(['imageNode', 'exportImageNode']);
const draftTypeKinds: Record<string, DraftKind> = { videoGenNode: 'video', musicGenNode: 'music', ttsGenNode: 'tts' };
const resultTypeOf: Record<DraftKind, NodeTypeString> = { video: 'exportVideoNode', music: 'exportMusicNode', tts: 'exportTtsNode' };

function isCurrent(node: ZezazeNode | undefined, types: (type: string) => boolean, providerTaskId: string): boolean {
  if (!node || !types(node.type ?? '')) return false;
  return normalizeAgentGeneration(node.data?.agentVNextGeneration)?.providerTaskId === providerTaskId && node.data?.generationExternalTaskId === providerTaskId;
}

function imageNeedsWork(data: Data, metadata: AgentGenerationMetadata): boolean {
  if (data.isGenerating === true) return true;
  const receipt = nodeReceiptOf(data);
  if (!receipt) return false;
  if (metadata.receiptPersisted !== true) return true;
  return receipt.status === 'succeeded' && receipt.media?.kind === 'image' && (metadata.mediaPersisted !== true || metadata.historyRecorded !== true);
}

export const imageResultPort: ImageResultPort = {
  list(projectId, threadId) {
    return activeNodes(projectId).flatMap((node) => {
      const metadata = imageTypes.has(node.type ?? '') ? normalizeAgentGeneration(node.data?.agentVNextGeneration) : undefined;
      return metadata && metadata.threadId === threadId && imageNeedsWork(node.data ?? {}, metadata) ? [{ id: node.id, data: node.data ?? {} }] : [];
    });
  },
  write(projectId, nodeId, data) {
    activeNodes(projectId);
    useZezazeStore.getState().updateNodeData(nodeId, data);
  },
  writeIfCurrent(projectId, nodeId, providerTaskId, data) {
    const node = activeNodes(projectId).find((n) => n.id === nodeId);
    if (!isCurrent(node, (t) => imageTypes.has(t), providerTaskId)) return false;
    useZezazeStore.getState().updateNodeData(nodeId, data);
    return true;
  },
  get: (providerTaskId) => getGenerationJob('image', providerTaskId),
};

const jobReaders: Record<DraftKind, (id: string) => Promise<GenerationJobSnapshot>> = {
  video: (id) => getGenerationJob('video', id),
  music: (id) => getGenerationJob('music', id),
  tts: (id) => getGenerationJob('tts', id),
};

export const mediaResultPort: MediaResultPort = {
  list(projectId, threadId) {
    return activeNodes(projectId).flatMap((node) => {
      const kind = draftTypeKinds[node.type ?? ''];
      const metadata = kind ? normalizeAgentGeneration(node.data?.agentVNextGeneration) : undefined;
      if (!kind || !metadata || metadata.threadId !== threadId || metadata.mediaKind !== kind) return [];
      const data = node.data ?? {};
      const open = data.isGenerating === true || (nodeReceiptOf(data) !== undefined && metadata.receiptPersisted !== true);
      return open ? [{ id: node.id, kind, data }] : [];
    });
  },
  writeDraft(projectId, nodeId, data) {
    activeNodes(projectId);
    useZezazeStore.getState().updateNodeData(nodeId, data);
  },
  writeDraftIfCurrent(projectId, nodeId, providerTaskId, data) {
    if (!mediaResultPort.isCurrentGeneration!(projectId, nodeId, providerTaskId)) return false;
    useZezazeStore.getState().updateNodeData(nodeId, data);
    return true;
  },
  isCurrentGeneration(projectId, nodeId, providerTaskId) {
    return isCurrent(
      activeNodes(projectId).find((n) => n.id === nodeId),
      (t) => t in draftTypeKinds,
      providerTaskId,
    );
  },
  findResult(projectId, draftId, metadata) {
    const nodes = activeNodes(projectId);
    const targets = new Set(useZezazeStore.getState().edges.filter((e) => e.source === draftId).map((e) => e.target));
    const node = nodes.find((n) => {
      const m = normalizeAgentGeneration(n.data?.agentVNextGeneration);
      return targets.has(n.id) && m?.providerTaskId === metadata.providerTaskId && m.mediaKind === metadata.mediaKind;
    });
    return node ? { id: node.id, node } : undefined;
  },
  createConnectedResult(projectId, draftId, kind, data) {
    activeNodes(projectId);
    const store = useZezazeStore.getState();
    const id = store.addConnectedNode(draftId, resultTypeOf[kind], undefined, data);
    if (!id) return undefined;
    if (useZezazeStore.getState().edges.some((e) => e.source === draftId && e.target === id)) return id;
    useZezazeStore.getState().deleteNode(id);
    return undefined;
  },
  readNode: (projectId, nodeId) => activeNodes(projectId).find((n) => n.id === nodeId),
  get: (kind, providerTaskId) => jobReaders[kind](providerTaskId),
};

// ---------------------------------------------------------------------------
// Monitors

export interface MonitorResult {
  pending: number;
  finalized: number;
}

type ReceiptStore = Pick<ExternalReceiptStore, 'save' | 'listUndelivered' | 'listDelivered'>;

/**
 * Saves the receipt; when the host already holds different content under its
 * id (an overlapping pass or another window got there first), the stored
 * receipt stands and is answered, so the node can adopt it instead of failing
 * every later pass.
 */
export async function saveOrAdoptReceipt(store: ReceiptStore, receipt: ExternalReceipt): Promise<ExternalReceipt> {
  try {
    await store.save(receipt);
    return receipt;
  } catch (error) {
    if (!(error instanceof AgentPersistenceCommandError) || error.code !== 'CONFLICT') throw error;
    const lists = await Promise.all([store.listUndelivered(receipt.projectId, receipt.threadId), store.listDelivered(receipt.projectId, receipt.threadId)]);
    const stored = lists.flat().find((r) => r.receiptId === receipt.receiptId);
    if (!stored || !is_valid_external_receipt(stored)) throw error;
    return stored;
  }
}

/** The listed nodes a pass handles (one, when a node id is given), each with its valid metadata. */
function* ownNodes<T extends ListedNode>(listed: readonly T[], nodeId: string | undefined) {
  for (const node of listed) {
    if (nodeId !== undefined && node.id !== nodeId) continue;
    const metadata = normalizeAgentGeneration(node.data.agentVNextGeneration);
    if (metadata) yield { listed: node, metadata };
  }
}

/** True for a task still on its way; its observation is written only when the task's state changed. */
function observeRunning(data: Data, metadata: AgentGenerationMetadata, snapshot: GenerationJobSnapshot, now: number, write: (patch: Data) => void): boolean {
  if (snapshot.status !== 'queued' && snapshot.status !== 'running') return false;
  const seen: ProviderTaskObservation = {
    schemaVersion: 1,
    actionId: metadata.actionId,
    threadId: metadata.threadId,
    providerTaskId: metadata.providerTaskId,
    state: snapshot.status,
    observedAt: now,
  };
  if (providerObservationChanged(data.agentVNextSyncObservation, seen)) write({ agentVNextSyncObservation: seen });
  return true;
}

const withPersisted = (data: Data): Data => ({
  ...data,
  agentVNextGeneration: { ...(normalizeAgentGeneration(data.agentVNextGeneration) ?? (data.agentVNextGeneration as Data)), receiptPersisted: true },
});

export class ImageResultMonitor {
  constructor(
    private readonly port: ImageResultPort,
    private readonly receipts: ReceiptStore,
    private readonly clock: () => number,
    private readonly completion: ImageResultCompletion,
  ) {}

  private async complete(projectId: string, nodeId: string, data: Data, receipt: ExternalReceipt): Promise<Data> {
    try {
      return await completeImageResult(projectId, nodeId, data, receipt, this.clock(), this.completion);
    } catch (error) {
      return { ...data, isGenerating: false, generationError: kMediaNotSaved, generationErrorDetails: messageOf(error) };
    }
  }

  async reconcile(projectId: string, threadId: string, nodeId?: string): Promise<MonitorResult> {
    const result: MonitorResult = { pending: 0, finalized: 0 };
    for (const { listed, metadata } of ownNodes(this.port.list(projectId, threadId), nodeId)) {
      const taskId = metadata.providerTaskId;
      const held = nodeReceiptOf(listed.data);
      if (held) {
        let receipt = held;
        if (metadata.receiptPersisted !== true) receipt = await saveOrAdoptReceipt(this.receipts, held);
        const base = receipt === held ? listed.data : applyTerminalImageReceipt(listed.data, receipt, this.clock());
        const completed = await this.complete(projectId, listed.id, base, receipt);
        this.port.writeIfCurrent(projectId, listed.id, taskId, withPersisted(completed));
        result.finalized += 1;
        continue;
      }
      if (listed.data.isGenerating !== true) continue;
      const snapshot = await this.port.get(taskId);
      if (observeRunning(listed.data, metadata, snapshot, this.clock(), (patch) => this.port.writeIfCurrent(projectId, listed.id, taskId, patch))) {
        result.pending += 1;
        continue;
      }
      const now = this.clock();
      const receipt = terminalImageReceipt({ projectId, nodeId: listed.id, metadata, snapshot, now });
      const after = await this.complete(projectId, listed.id, applyTerminalImageReceipt(listed.data, receipt, now), receipt);
      const written = this.port.writeIfCurrent(projectId, listed.id, taskId, after);
      const stored = await saveOrAdoptReceipt(this.receipts, receipt);
      if (written) {
        const data = listed.data;
        const settlement = receipt.settlement;
        const prompt = text(data.generationPrompt);
        recordGenerationConsumption({
          taskId,
          mediaType: 'image',
          modelId: text(data.generationModelId) ?? text(data.model) ?? `${receipt.providerId ?? metadata.providerId ?? 'unknown'}/unknown`,
          modelDisplayName: text(data.generationModelDisplayName) ?? 'unknown',
          providerId: receipt.providerId ?? metadata.providerId ?? 'unknown',
          cost: settlement?.actualCost ?? null,
          ...(settlement?.channelGroup !== undefined ? { channelGroup: settlement.channelGroup } : {}),
          ...(settlement?.providerDurationSeconds !== undefined ? { providerDurationSeconds: settlement.providerDurationSeconds } : {}),
          ...(settlement?.refunded !== undefined ? { refunded: settlement.refunded } : {}),
          ...(settlement?.refundedAmount !== undefined ? { refundedAmount: settlement.refundedAmount } : {}),
          resolution: text(data.generationResolution) ?? text(data.size) ?? '',
          nodeId: listed.id,
          source: 'agent',
          projectId,
          conversationId: metadata.threadId,
          startedAt: typeof data.generationStartedAt === 'number' ? data.generationStartedAt : now,
          success: receipt.status === 'succeeded',
          ...(receipt.status === 'succeeded' ? {} : { errorCategory: 'provider-terminal-failure' }),
          ...(prompt ? { promptPreview: prompt.slice(0, 50) } : {}),
        });
        const final = stored === receipt ? after : await this.complete(projectId, listed.id, applyTerminalImageReceipt(listed.data, stored, now), stored);
        this.port.writeIfCurrent(projectId, listed.id, taskId, withPersisted(final));
      }
      result.finalized += 1;
    }
    return result;
  }
}

export class MediaResultMonitor {
  constructor(
    private readonly port: MediaResultPort,
    private readonly receipts: ReceiptStore,
    private readonly clock: () => number,
  ) {}

  async reconcile(projectId: string, threadId: string, nodeId?: string): Promise<MonitorResult> {
    const result: MonitorResult = { pending: 0, finalized: 0 };
    for (const { listed, metadata } of ownNodes(this.port.list(projectId, threadId), nodeId)) {
      const taskId = metadata.providerTaskId;
      const held = nodeReceiptOf(listed.data);
      if (held) {
        if (metadata.receiptPersisted !== true) {
          const stored = await saveOrAdoptReceipt(this.receipts, held);
          const data = stored === held ? listed.data : applyTerminalMediaReceipt(listed.data, stored, this.clock());
          this.port.writeDraftIfCurrent(projectId, listed.id, taskId, withPersisted(data));
          result.finalized += 1;
        }
        continue;
      }
      if (listed.data.isGenerating !== true) continue;
      const snapshot = await this.port.get(listed.kind, taskId);
      if (observeRunning(listed.data, metadata, snapshot, this.clock(), (patch) => this.port.writeDraftIfCurrent(projectId, listed.id, taskId, patch))) {
        result.pending += 1;
        continue;
      }
      const now = this.clock();
      const current = this.port.isCurrentGeneration ? this.port.isCurrentGeneration(projectId, listed.id, taskId) : true;
      const url = succeededUrl(snapshot);
      let targetId = listed.id;
      if (url !== '' && current) targetId = this.resultNode(projectId, listed, metadata, url, snapshot, now);
      const receipt = terminalReceipt({ projectId, nodeId: listed.id, metadata, snapshot, now }, listed.kind, targetId, url);
      const after = applyTerminalMediaReceipt(listed.data, receipt, now);
      const written = current && this.port.writeDraftIfCurrent(projectId, listed.id, taskId, after);
      const stored = await saveOrAdoptReceipt(this.receipts, receipt);
      if (written) {
        const final = stored === receipt ? after : applyTerminalMediaReceipt(listed.data, stored, now);
        this.port.writeDraftIfCurrent(projectId, listed.id, taskId, withPersisted(final));
      }
      result.finalized += 1;
    }
    return result;
  }

  private resultNode(projectId: string, listed: ListedNode & { kind: DraftKind }, metadata: AgentGenerationMetadata, url: string, snapshot: GenerationJobSnapshot, now: number): string {
    const resultType = resultTypeOf[listed.kind];
    const urlKey = listed.kind === 'video' ? 'videoUrl' : 'audioUrl';
    const existing = this.port.findResult(projectId, listed.id, metadata);
    if (existing) {
      if (existing.node.type !== resultType || existing.node.data?.[urlKey] !== url) throw new Error('existing-media-result-does-not-match-provider-receipt');
      return existing.id;
    }
    const draftReceipt = terminalReceipt({ projectId, nodeId: listed.id, metadata, snapshot, now }, listed.kind, listed.id, url);
    const id = this.port.createConnectedResult(projectId, listed.id, listed.kind, mediaResultNodeData(listed.data, listed.kind, metadata, url, draftReceipt, now));
    const made = id ? this.port.readNode(projectId, id) : undefined;
    if (!id || !made || made.type !== resultType || made.data?.[urlKey] !== url) throw new Error('media-result-create-not-verified');
    return id;
  }
}

/**
 * Both monitors of a thread, at the same time. Passes of one project and
 * thread never overlap: a pass asked for while one runs waits for it, so the
 * panel's poll and the executor cannot both finalise one task.
 */
export class MediaTaskSyncReconciler {
  readonly capabilityId = 'media.task.sync';
  private readonly tails = new Map<string, Promise<unknown>>();

  constructor(
    private readonly image: Pick<ImageResultMonitor, 'reconcile'>,
    private readonly media: Pick<MediaResultMonitor, 'reconcile'>,
  ) {}

  reconcile(projectId: string, threadId: string, nodeId?: string): Promise<{ image: MonitorResult; media: MonitorResult }> {
    const key = JSON.stringify([projectId, threadId]);
    const before = this.tails.get(key) ?? Promise.resolve();
    const pass = before.then(async () => {
      const [image, media] = await Promise.all([this.image.reconcile(projectId, threadId, nodeId), this.media.reconcile(projectId, threadId, nodeId)]);
      return { image, media };
    });
    const tail = pass.catch(ignore('the pass reports to its own caller'));
    this.tails.set(key, tail);
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return pass;
  }
}

export const mediaTaskSyncReconciler = new MediaTaskSyncReconciler(
  new ImageResultMonitor(imageResultPort, externalReceiptStore, Date.now, imageResultCompletion),
  new MediaResultMonitor(mediaResultPort, externalReceiptStore, Date.now),
);
