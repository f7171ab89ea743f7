// The page's ledger of what generations and chats cost ("storyboard-consumption-store",
// one year, at most 5,000 entries), the once-per-task recording with its
// idempotency list, and the statistics and budget figures the usage panel draws.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { persistedStorage, readText, writeText } from '../../shell/storage/localStore';
import { useProjectStore } from '../../zezaze';
import { useBalanceStore } from './balanceStore';

export const consumptionStorageKey = 'storyboard-consumption-store';
export const idempotencyStorageKey = 'generation-consumption-idempotency-v1';
export const maxConsumptionRecords = 5_000;
export const maxIdempotencyKeys = 2_000;
export const consumptionRetentionMs = 365 * 24 * 60 * 60 * 1000;
const dayMs = 86_400_000;

export interface ConsumptionRecord {
  id: string;
  timestamp: number;
  mediaType: string;
  modelId: string;
  providerId: string;
  cost: number;
  costStatus: 'actual' | 'unavailable';
  currency: 'CNY';
  channelGroup?: string;
  processingDurationMs: number;
  providerProcessingDurationMs?: number;
  refunded?: boolean;
  refundedAmount?: number;
  dimensions: { resolution?: string; duration?: number; inputTokens?: number; outputTokens?: number };
  nodeId?: string;
  projectId?: string;
  promptPreview?: string;
  source: string;
  taskThreadId?: string;
  taskPlanId?: string;
  taskStepId?: string;
  externalTaskId?: string;
  outcomeStatus?: 'succeeded' | 'failed';
  errorCategory?: string;
}

export interface BudgetConfig {
  dailyLimit: number | null;
  monthlyLimit: number | null;
  enableWarning: boolean;
  enableHardStop: boolean;
  warningThreshold: number;
}

export const defaultBudgetConfig: BudgetConfig = { dailyLimit: null, monthlyLimit: null, enableWarning: true, enableHardStop: false, warningThreshold: 80 };

export interface ConsumptionState {
  records: ConsumptionRecord[];
  budgetConfig: BudgetConfig;
  addRecord: (record: Omit<ConsumptionRecord, 'id' | 'timestamp'>) => void;
  updateBudgetConfig: (patch: Partial<BudgetConfig>) => void;
}

export const useConsumptionStore = create<ConsumptionState>()(
  persist(
    (set) => ({
      records: [],
      budgetConfig: defaultBudgetConfig,
      addRecord: (record) =>
        set((s) => {
          const now = Date.now();
          const fresh: ConsumptionRecord = { ...record, id: crypto.randomUUID(), timestamp: now };
          const kept = [fresh, ...s.records].filter((r) => r.timestamp >= now - consumptionRetentionMs);
          return { records: kept.slice(0, maxConsumptionRecords) };
        }),
      updateBudgetConfig: (patch) => set((s) => ({ budgetConfig: { ...s.budgetConfig, ...patch } })),
    }),
    { name: consumptionStorageKey, storage: persistedStorage, partialize: (s) => ({ records: s.records, budgetConfig: s.budgetConfig }) },
  ),
);

export const consumptionService = {
  addRecord: (record: Omit<ConsumptionRecord, 'id' | 'timestamp'>) => useConsumptionStore.getState().addRecord(record),
  updateBudgetConfig: (patch: Partial<BudgetConfig>) => useConsumptionStore.getState().updateBudgetConfig(patch),
};

export interface GenerationConsumptionInput {
  taskId: string;
  completionAttempt?: number;
  mediaType: string;
  modelId: string;
  modelDisplayName?: string;
  providerId: string;
  cost?: number | null;
  channelGroup?: string;
  providerDurationSeconds?: number;
  refunded?: boolean;
  refundedAmount?: number;
  resolution?: string;
  durationSeconds?: number;
  nodeId?: string;
  projectId?: string;
  source?: string;
  conversationId?: string;
  runId?: string;
  stepId?: string;
  startedAt?: number;
  completedAt?: number;
  success?: boolean;
  errorCategory?: string;
  promptPreview?: string;
}

/** Claims the key in the idempotency list; false when it was claimed before. A broken list claims anyway. */
function claimTask(key: string): boolean {
  try {
    const text = readText(idempotencyStorageKey);
    const parsed: unknown = text ? JSON.parse(text) : [];
    const keys = Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === 'string') : [];
    if (keys.includes(key)) return false;
    keys.push(key);
    writeText(idempotencyStorageKey, JSON.stringify(keys.slice(-maxIdempotencyKeys)));
  } catch {
    // recording goes on
  }
  return true;
}

const finiteNonNegative = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

/** Enters a finished generation once per task and attempt; answers whether it was entered. */
export function recordGenerationConsumption(input: GenerationConsumptionInput): boolean {
  if (!claimTask(`${input.taskId}:${input.completionAttempt ?? 1}`)) return false;
  const end = input.completedAt ?? Date.now();
  const projectId = input.projectId || useProjectStore.getState().currentProjectId || undefined;
  const unavailable = input.cost === null || input.cost === undefined;
  const cost = unavailable ? 0 : input.cost!;
  const costStatus = unavailable ? 'unavailable' : 'actual';
  const source = input.source ?? 'zezaze';
  useBalanceStore.getState().addConsumptionRecord({
    cost,
    costStatus,
    model: input.modelDisplayName ?? input.modelId,
    resolution: input.resolution || (input.durationSeconds ? `${input.durationSeconds}s` : ''),
    mode: input.mediaType,
    timestamp: end,
    source,
    ...(input.conversationId ? { taskThreadId: input.conversationId } : {}),
  });
  consumptionService.addRecord({
    mediaType: input.mediaType,
    modelId: input.modelId,
    providerId: input.providerId,
    cost,
    costStatus,
    currency: 'CNY',
    ...(input.channelGroup ? { channelGroup: input.channelGroup } : {}),
    processingDurationMs: Math.max(0, end - (input.startedAt ?? end)),
    ...(finiteNonNegative(input.providerDurationSeconds) ? { providerProcessingDurationMs: Math.round(input.providerDurationSeconds * 1000) } : {}),
    ...(typeof input.refunded === 'boolean' ? { refunded: input.refunded } : {}),
    ...(finiteNonNegative(input.refundedAmount) ? { refundedAmount: input.refundedAmount } : {}),
    dimensions: { resolution: input.resolution, duration: input.durationSeconds },
    ...(input.nodeId ? { nodeId: input.nodeId } : {}),
    ...(projectId ? { projectId } : {}),
    ...(input.promptPreview ? { promptPreview: input.promptPreview } : {}),
    source,
    ...(input.conversationId ? { taskThreadId: input.conversationId } : {}),
    ...(input.runId ? { taskPlanId: input.runId } : {}),
    ...(input.stepId ? { taskStepId: input.stepId } : {}),
    externalTaskId: input.taskId,
    outcomeStatus: input.success ? 'succeeded' : 'failed',
    ...(input.success ? {} : { errorCategory: input.errorCategory || 'unknown' }),
  });
  void useBalanceStore.getState().refreshBalance(true);
  return true;
}

export const recordCost = (r: Pick<ConsumptionRecord, 'cost' | 'costStatus'>): number => (r.costStatus === 'unavailable' ? 0 : r.cost);

/** A catalogue the type inference may consult: the entry an id names (none for an id it does not know) and the list of entries. */
export interface ModelCatalogue {
  kind: 'image' | 'video' | 'music' | 'tts' | 'chat';
  lookup: (id: string) => { id: string } | undefined;
  entries: () => readonly { id: string; displayName?: string }[];
}

const catalogues: ModelCatalogue[] = [];
/** The app registers the generation feature's model catalogues here at start, in the order image, video, music, speech, chat. */
export function registerModelCatalogue(catalogue: ModelCatalogue): void {
  catalogues.push(catalogue);
}

export type InferredMediaType = 'image' | 'video' | 'music' | 'tts' | 'chat';

export function inferMediaTypeFromModel(modelId: string): InferredMediaType {
  for (const c of catalogues) {
    try {
      if (c.lookup(modelId)) return c.kind;
    } catch {
      // a failing lookup is no answer
    }
  }
  const name = modelId.includes('/') ? modelId.slice(modelId.lastIndexOf('/') + 1) : modelId;
  if (name && name !== 'unknown') {
    for (const c of catalogues) {
      const hit = c.entries().some((e) => e.displayName === name || e.id.endsWith(`/${name}`) || (!!e.displayName && name.includes(e.displayName)));
      if (hit) return c.kind;
    }
  }
  const lower = modelId.toLowerCase();
  if (/video|grok.*video|sora|runway|pika|kling|wanx.*video|vidu|wan\d|jimeng/.test(lower) || modelId.includes('视频')) return 'video';
  if (/tts|speech|whisper|doubao-tts|audio|edge-tts|语音|语音合成/.test(modelId)) return 'tts';
  if (/music|suno|udio|hailuo.*music/.test(lower) || modelId.includes('音乐') || modelId.includes('歌曲')) return 'music';
  if (
    /(?:^|[/])chat|(?:gpt|claude|deepseek)(?!.*(?:image|tts|music|video))/.test(lower) ||
    /gemini(?!.*(?:image|tts|music|video))/.test(lower) ||
    modelId.includes('对话') ||
    modelId.includes('聊天')
  )
    return 'chat';
  return 'image';
}

export type Period = 'today' | 'week' | 'month' | { days: number };

const startOfDay = (ms: number) => {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};
const daysBefore = (ms: number, days: number) => {
  const d = new Date(ms);
  d.setDate(d.getDate() - days);
  return d.getTime();
};

export function periodRange(period: Period, now = Date.now()): { start: number; end: number } {
  const today = startOfDay(now);
  if (period === 'today') return { start: today, end: now };
  if (period === 'week') return { start: today - 7 * dayMs, end: now };
  if (period === 'month') {
    const d = new Date(now);
    return { start: new Date(d.getFullYear(), d.getMonth(), 1).getTime(), end: now };
  }
  const n = period.days > 0 ? period.days : 1;
  return { start: daysBefore(today, n - 1), end: now };
}

const typeKey = (mediaType: string) => (mediaType === 'audio' ? 'tts' : mediaType);

export interface ConsumptionSummary {
  period: { start: number; end: number };
  totalCost: number;
  totalCount: number;
  uniqueModels: number;
  byType: Record<string, { count: number; cost: number }>;
  averageCostPerGeneration: number;
  mostUsedModel: string | null;
  totalProcessingTime: number;
}

export function summarizeConsumption(records: readonly ConsumptionRecord[], period: Period, now = Date.now()): ConsumptionSummary {
  const range = periodRange(period, now);
  const inRange = records.filter((r) => r.timestamp >= range.start && r.timestamp <= range.end);
  const byType: ConsumptionSummary['byType'] = {};
  const modelCounts = new Map<string, number>();
  let totalCost = 0;
  let processing = 0;
  for (const r of inRange) {
    const cost = recordCost(r);
    totalCost += cost;
    processing += r.processingDurationMs ?? 0;
    const t = (byType[typeKey(r.mediaType)] ??= { count: 0, cost: 0 });
    t.count += 1;
    t.cost += cost;
    modelCounts.set(r.modelId, (modelCounts.get(r.modelId) ?? 0) + 1);
  }
  let mostUsedModel: string | null = null;
  let best = 0;
  for (const [model, count] of modelCounts) {
    if (count > best) {
      best = count;
      mostUsedModel = model;
    }
  }
  return {
    period: range,
    totalCost,
    totalCount: inRange.length,
    uniqueModels: modelCounts.size,
    byType,
    averageCostPerGeneration: inRange.length ? totalCost / inRange.length : 0,
    mostUsedModel,
    totalProcessingTime: processing / 1000,
  };
}

function countedBy<K extends string>(records: readonly ConsumptionRecord[], key: (r: ConsumptionRecord) => K) {
  const groups = new Map<K, { count: number; totalCost: number }>();
  for (const r of records) {
    const g = groups.get(key(r)) ?? { count: 0, totalCost: 0 };
    g.count += 1;
    g.totalCost += recordCost(r);
    groups.set(key(r), g);
  }
  // Map keeps first-appearance order; the sort is stable.
  return [...groups.entries()].sort((a, b) => b[1].count - a[1].count);
}

export function consumptionModelBreakdown(records: readonly ConsumptionRecord[]) {
  return countedBy(records, (r) => r.modelId).map(([modelId, g]) => ({
    modelId,
    count: g.count,
    totalCost: g.totalCost,
    percentage: (g.count / records.length) * 100,
    primaryMediaType: inferMediaTypeFromModel(modelId),
  }));
}

export function consumptionTypeDistribution(records: readonly ConsumptionRecord[]) {
  return countedBy(records, (r) => inferMediaTypeFromModel(r.modelId)).map(([type, g]) => ({
    type,
    count: g.count,
    totalCost: g.totalCost,
    percentage: (g.count / records.length) * 100,
  }));
}

const two = (n: number) => String(n).padStart(2, '0');
export const localDate = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
};

export interface TrendBucket {
  date: string;
  count: number;
  cost: number;
  byType: Record<string, number>;
  byTypeCost: Record<string, number>;
}

export function consumptionDailyTrend(records: readonly ConsumptionRecord[], days = 7, now = Date.now()): TrendBucket[] {
  const n = Math.max(1, days);
  const buckets: TrendBucket[] = Array.from({ length: n }, (_, i) => ({ date: localDate(daysBefore(now, n - 1 - i)), count: 0, cost: 0, byType: {}, byTypeCost: {} }));
  const byDate = new Map(buckets.map((b) => [b.date, b]));
  for (const r of records) {
    const b = byDate.get(localDate(r.timestamp));
    if (!b) continue;
    const type = inferMediaTypeFromModel(r.modelId);
    const cost = recordCost(r);
    b.count += 1;
    b.cost += cost;
    b.byType[type] = (b.byType[type] ?? 0) + 1;
    b.byTypeCost[type] = (b.byTypeCost[type] ?? 0) + cost;
  }
  return buckets;
}

export interface BudgetLine {
  used: number;
  limit: number | null;
  percentage: number;
  isOverLimit: boolean;
  shouldWarn: boolean;
}

function budgetLine(used: number, limit: number | null, threshold: number): BudgetLine {
  if (limit === null || !(limit > 0)) return { used, limit: null, percentage: 0, isOverLimit: false, shouldWarn: false };
  const percentage = Math.min(100, (used / limit) * 100);
  const isOverLimit = used >= limit;
  return { used, limit, percentage, isOverLimit, shouldWarn: !isOverLimit && percentage >= threshold };
}

export function consumptionBudgetStatus(records: readonly ConsumptionRecord[], config: BudgetConfig, now = Date.now()) {
  const dayStart = startOfDay(now);
  const d = new Date(now);
  const monthStart = new Date(d.getFullYear(), d.getMonth(), 1).getTime();
  const monthEnd = new Date(d.getFullYear(), d.getMonth() + 1, 1).getTime() - 1;
  let daily = 0;
  let monthly = 0;
  for (const r of records) {
    const cost = recordCost(r);
    if (r.timestamp >= dayStart && r.timestamp <= dayStart + dayMs - 1) daily += cost;
    if (r.timestamp >= monthStart && r.timestamp <= monthEnd) monthly += cost;
  }
  const dailyLine = budgetLine(daily, config.dailyLimit, config.warningThreshold);
  const monthlyLine = budgetLine(monthly, config.monthlyLimit, config.warningThreshold);
  return { daily: dailyLine, monthly: monthlyLine, isOverBudget: dailyLine.isOverLimit || monthlyLine.isOverLimit };
}

/** The last 7 days' spending against the 7 before, in percent; null when the earlier week cost nothing. */
export function weekOverWeekChange(records: readonly ConsumptionRecord[], now = Date.now()): number | null {
  let recent = 0;
  let earlier = 0;
  for (const r of records) {
    const age = now - r.timestamp;
    if (age < 0) continue;
    if (age < 7 * dayMs) recent += recordCost(r);
    else if (age < 14 * dayMs) earlier += recordCost(r);
  }
  return earlier > 0 ? ((recent - earlier) / earlier) * 100 : null;
}
