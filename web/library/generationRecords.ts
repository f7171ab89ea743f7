// Stand-in for the history web side's generation records until it lands: cost
// normalising, the per-task status list, consumption counted once per task,
// the history record sent to the host and the error report's text.
import { buildImagePlaceholders, getRuntimeEnvironment } from '../shell/errors';
import { invoke } from '../shell/host';

export interface NormalisedCost {
  cost: number | null;
  status: 'actual' | 'unavailable';
}

export function normaliseCost(value: unknown): NormalisedCost {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 0 ? { cost: n, status: 'actual' } : { cost: null, status: 'unavailable' };
}

export interface ProviderTask {
  externalTaskId: string;
  status: 'submitted' | 'running' | 'succeeded' | 'failed';
  cost: number | null;
  costKnown: boolean;
  refunded?: boolean;
  refundedAmount?: number;
  channelGroup?: string;
  providerDurationSeconds?: number;
  resultAvailable: boolean;
  error?: string;
}

interface TaskSnapshot {
  status: string;
  result?: string | null;
  error?: string | null;
  cost?: unknown;
  refunded?: unknown;
  refunded_amount?: unknown;
  channel_group?: unknown;
  duration_seconds?: unknown;
}

const taskStatus = (status: string): ProviderTask['status'] =>
  status === 'succeeded' ? 'succeeded' : status === 'failed' || status === 'not_found' ? 'failed' : status === 'running' ? 'running' : 'submitted';

export function readProviderTaskList(value: unknown): ProviderTask[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (e): e is ProviderTask => typeof e === 'object' && e !== null && typeof (e as ProviderTask).externalTaskId === 'string' && typeof (e as ProviderTask).status === 'string',
  );
}

export function buildProviderTaskList(ids: string[], snapshots: (TaskSnapshot | undefined)[], previous: ProviderTask[]): ProviderTask[] {
  return ids.map((id, i) => {
    const snapshot = snapshots[i];
    if (!snapshot) return previous.find((p) => p.externalTaskId === id) ?? { externalTaskId: id, status: 'submitted', cost: null, costKnown: false, resultAvailable: false };
    const status = taskStatus(snapshot.status);
    const cost = normaliseCost(snapshot.cost);
    const entry: ProviderTask = { externalTaskId: id, status, cost: cost.cost, costKnown: cost.status === 'actual', resultAvailable: typeof snapshot.result === 'string' && snapshot.result.trim() !== '' };
    if (typeof snapshot.refunded === 'boolean') entry.refunded = snapshot.refunded;
    if (typeof snapshot.refunded_amount === 'number') entry.refundedAmount = snapshot.refunded_amount;
    if (typeof snapshot.channel_group === 'string' && snapshot.channel_group.trim()) entry.channelGroup = snapshot.channel_group.trim();
    if (typeof snapshot.duration_seconds === 'number') entry.providerDurationSeconds = snapshot.duration_seconds;
    if (status === 'failed') entry.error = snapshot.error || (snapshot.status === 'not_found' ? 'generation job not found' : 'generation failed');
    return entry;
  });
}

export interface ConsumptionEntry {
  taskId: string;
  completionAttempt?: number;
  mediaType: string;
  modelId: string;
  modelDisplayName: string;
  providerId: string;
  cost: number | null;
  channelGroup?: string;
  providerDurationSeconds?: number;
  refunded?: boolean;
  refundedAmount?: number;
  resolution?: string;
  nodeId: string;
  source: 'zezaze' | 'agent';
  conversationId?: string;
  runId?: string;
  stepId?: string;
  startedAt: number;
  completedAt?: number;
  success: boolean;
  errorCategory?: string;
  promptPreview?: string;
}

const countedKey = 'generation-consumption-counted';
const countedLimit = 2_000;

/** Counts a task's completion once; false when its key was counted before. */
export function recordConsumption(entry: ConsumptionEntry): boolean {
  const key = `${entry.taskId}:${entry.completionAttempt ?? 1}`;
  let counted: string[] = [];
  try {
    const stored = JSON.parse(window.localStorage.getItem(countedKey) ?? '[]') as unknown;
    if (Array.isArray(stored)) counted = stored.filter((k): k is string => typeof k === 'string');
  } catch {
    counted = [];
  }
  if (counted.includes(key)) return false;
  counted.push(key);
  window.localStorage.setItem(countedKey, JSON.stringify(counted.slice(-countedLimit)));
  return true;
}

export interface GenerationHistoryRecord {
  mediaType: string;
  filePath: string;
  previewPath?: string;
  fileSize: number;
  mimeType: string;
  generationModel: string;
  generationProvider: string;
  generationPrompt: string;
  generationParamsJson?: string;
  generationCost?: number;
  generationCostStatus?: string;
  generationDurationMs?: number;
  sourceNodeId?: string;
  assetId?: string;
  sourceProjectId?: string;
  sourceProjectName?: string;
}

/** Records a generation in the history; a failure is logged, not reported. */
export async function recordGenerationHistory(record: GenerationHistoryRecord): Promise<void> {
  try {
    await invoke('record_generation', JSON.parse(JSON.stringify({ generationCost: 0, generationDurationMs: 0, ...record })) as Record<string, unknown>);
  } catch (error) {
    console.warn('[GenerationHistory] record_generation failed:', error);
  }
}

export interface GenerationDebugContext {
  sourceType?: string;
  providerId?: string;
  model?: string;
  size?: string;
  aspectRatio?: string;
  referenceImageCount?: number;
  prompt?: string;
  extraParams?: unknown;
}

/** The Markdown report the error dialog copies. */
export async function buildGenerationErrorReport({ errorMessage, errorDetails, context }: { errorMessage: string; errorDetails?: string; context?: GenerationDebugContext }): Promise<string> {
  const env = await getRuntimeEnvironment();
  const lines = ['# Generation Error Report', `- Error: ${errorMessage}`];
  if (errorDetails) lines.push(`- Details: ${errorDetails}`);
  lines.push(`- App Version: ${env.appVersion}`, `- OS: ${env.osName} ${env.osVersion}`.trimEnd(), `- OS Build: ${env.osBuild}`);
  lines.push('', '## Request Context', `- Source: ${context?.sourceType || 'unknown'}`);
  if (context?.providerId) lines.push(`- Provider: ${context.providerId}`);
  if (context?.model) lines.push(`- Model: ${context.model}`);
  if (context?.size) lines.push(`- Size: ${context.size}`);
  if (context?.aspectRatio) lines.push(`- Aspect Ratio: ${context.aspectRatio}`);
  const count = context?.referenceImageCount ?? 0;
  lines.push(`- Reference Images: ${count}${count > 0 ? ` (${buildImagePlaceholders(count).join(', ')})` : ''}`);
  lines.push('', '## Prompt', context?.prompt?.trim() ? context.prompt : '(empty)');
  lines.push('', '## Extra Params', context?.extraParams ? JSON.stringify(context.extraParams, null, 2) : '{}');
  if (env.userAgent) lines.push('', '## User Agent', env.userAgent);
  return lines.join('\n');
}
