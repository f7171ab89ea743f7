// The consumption ledger: once per task and attempt, its limits, the budget
// figures, the type inference and the period ranges.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installTestHost } from '../../test/host';
import { useBalanceStore } from './balanceStore';
import {
  consumptionBudgetStatus,
  consumptionDailyTrend,
  defaultBudgetConfig,
  idempotencyStorageKey,
  inferMediaTypeFromModel,
  periodRange,
  recordGenerationConsumption,
  summarizeConsumption,
  useConsumptionStore,
  weekOverWeekChange,
  type ConsumptionRecord,
} from './consumption';

const input = (taskId: string, patch: Record<string, unknown> = {}) => ({ taskId, mediaType: 'image', modelId: 'quorin/m', providerId: 'quorin', cost: 0.5, success: true, ...patch });
const record = (timestamp: number, cost: number, patch: Partial<ConsumptionRecord> = {}): ConsumptionRecord => ({
  id: String(timestamp),
  timestamp,
  mediaType: 'image',
  modelId: 'quorin/m',
  providerId: 'quorin',
  cost,
  costStatus: 'actual',
  currency: 'CNY',
  processingDurationMs: 0,
  dimensions: {},
  source: 'zezaze',
  ...patch,
});

beforeEach(() => {
  useConsumptionStore.setState({ records: [], budgetConfig: defaultBudgetConfig });
  useBalanceStore.setState({ consumptionRecords: [] });
  installTestHost({ insideHost: false });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('recording a finished generation', () => {
  it('enters a task once per attempt, in the ledger and the balance list alike', () => {
    expect(recordGenerationConsumption(input('t1'))).toBe(true);
    expect(recordGenerationConsumption(input('t1'))).toBe(false);
    expect(recordGenerationConsumption(input('t1', { completionAttempt: 2 }))).toBe(true);
    expect(useConsumptionStore.getState().records).toHaveLength(2);
    expect(useBalanceStore.getState().consumptionRecords).toHaveLength(2);
  });

  it('forgets the oldest of 2,001 keys, so that task is entered again', () => {
    localStorage.setItem(idempotencyStorageKey, JSON.stringify(Array.from({ length: 2000 }, (_, i) => `t${i}:1`)));
    expect(recordGenerationConsumption(input('t2000'))).toBe(true);
    expect(recordGenerationConsumption(input('t0'))).toBe(true);
    expect(recordGenerationConsumption(input('t2'))).toBe(false);
  });

  it('goes on with a broken idempotency list', () => {
    localStorage.setItem(idempotencyStorageKey, '{broken');
    expect(recordGenerationConsumption(input('t1'))).toBe(true);
  });

  it('enters an unknown cost as 0 "unavailable", and a failure with its category', () => {
    recordGenerationConsumption(input('t1', { cost: null }));
    recordGenerationConsumption(input('t2', { success: false }));
    const [failed, unknown] = useConsumptionStore.getState().records;
    expect(unknown).toMatchObject({ cost: 0, costStatus: 'unavailable', outcomeStatus: 'succeeded' });
    expect(unknown).not.toHaveProperty('errorCategory');
    expect(failed).toMatchObject({ outcomeStatus: 'failed', errorCategory: 'unknown', externalTaskId: 't2' });
  });
});

describe('the ledger', () => {
  it('drops entries older than a year and keeps the 5,000 newest', () => {
    const now = Date.now();
    const old = record(now - 366 * 86_400_000, 1);
    useConsumptionStore.setState({ records: [...Array.from({ length: 4_999 }, (_, i) => record(now - i, 1)), old] });
    useConsumptionStore.getState().addRecord(record(0, 2));
    expect(useConsumptionStore.getState().records).toHaveLength(5_000);
    expect(useConsumptionStore.getState().records).not.toContainEqual(old);
    useConsumptionStore.getState().addRecord(record(0, 3));
    const records = useConsumptionStore.getState().records;
    expect(records).toHaveLength(5_000);
    expect(records[0]!.cost).toBe(3);
  });
});

describe('statistics', () => {
  const now = new Date(2025, 2, 10, 9, 0).getTime(); // a Monday morning
  it.each([
    [7.9, 79, false, false],
    [8, 80, true, false],
    [10, 100, false, true],
    [25, 100, false, true],
  ])('with a daily limit of 10, %s spent gives %s %%', (used, percentage, warn, over) => {
    const status = consumptionBudgetStatus([record(now, used)], { ...defaultBudgetConfig, dailyLimit: 10 }, now);
    expect(status.daily).toMatchObject({ percentage, shouldWarn: warn, isOverLimit: over });
    expect(status.isOverBudget).toBe(over);
  });

  it('takes a limit of 0 as none and an unavailable cost as 0', () => {
    const status = consumptionBudgetStatus([record(now, 5, { costStatus: 'unavailable' })], { ...defaultBudgetConfig, dailyLimit: 0 }, now);
    expect(status.daily).toEqual({ used: 0, limit: null, percentage: 0, isOverLimit: false, shouldWarn: false });
    expect(summarizeConsumption([record(now, 5, { costStatus: 'unavailable' })], 'today', now)).toMatchObject({ totalCost: 0, totalCount: 1 });
  });

  it('starts "week" on a Monday morning at 00:00 of the Monday before', () => {
    expect(periodRange('week', now).start).toBe(new Date(2025, 2, 3).getTime());
  });

  it('draws one bucket per day and ignores older entries', () => {
    const trend = consumptionDailyTrend([record(now - 8 * 86_400_000, 1), record(now, 2)], 7, now);
    expect(trend.map((b) => b.date)).toEqual(['2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07', '2025-03-08', '2025-03-09', '2025-03-10']);
    expect(trend.reduce((s, b) => s + b.count, 0)).toBe(1);
  });

  it('compares the last 7 days with the 7 before, and has nothing to compare with an earlier week of 0', () => {
    expect(weekOverWeekChange([record(now - 86_400_000, 3), record(now - 9 * 86_400_000, 2)], now)).toBeCloseTo(50);
    expect(weekOverWeekChange([record(now - 86_400_000, 3)], now)).toBeNull();
  });

  it.each([
    ['quorin/sora-2', 'video'],
    ['kling/v2', 'video'],
    ['quorin/doubao-tts', 'tts'],
    ['quorin/TTS-big', 'image'],
    ['suno/v4', 'music'],
    ['deepseek/deepseek-chat', 'chat'],
    ['quorin/gpt-image-1', 'image'],
    ['quorin/some-model', 'image'],
  ])('infers %s as %s', (id, type) => expect(inferMediaTypeFromModel(id)).toBe(type));
});
