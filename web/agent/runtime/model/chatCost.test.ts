// The cost of an agent model call: one unclaimed usage record in the window,
// a second look after 350 ms, other providers unpriced, both records written.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { BalanceConsumptionRecord, ConsumptionRecord } from '../../../library';
import { AgentChatCostRecorder, type ChatCostPorts } from './chatCost';

const T0 = Date.parse('2026-12-15T10:00:00Z');
const usage = (taskId: string, at: number, cost = 0.02) => ({ task_id: taskId, created_at: new Date(at).toISOString(), cost });

function recorder(answers: unknown[][], providerId = 'quorin') {
  const records = { balance: [] as Omit<BalanceConsumptionRecord, 'id'>[], consumption: [] as Omit<ConsumptionRecord, 'id' | 'timestamp'>[] };
  const fetchChatUsage = vi.fn(async () => JSON.stringify({ records: answers.shift() ?? [] }));
  const refreshBalance = vi.fn(async () => undefined);
  const ports: ChatCostPorts = {
    findModel: (id) => ({ id, providerId, displayName: 'Platform Chat' }),
    resolveRequestModel: (id) => `${id}-request`,
    platformApiKey: () => 'platform-key',
    fetchChatUsage,
    addBalanceEntry: (entry) => records.balance.unshift(entry),
    addConsumptionRecord: (record) => records.consumption.unshift(record),
    refreshBalance,
    now: () => T0 + 500,
  };
  return { cost: new AgentChatCostRecorder(ports), records, fetchChatUsage, refreshBalance };
}
const context = { projectId: 'p', taskThreadId: 't', taskPlanId: 'turn' };
const tokens = { promptTokens: 10, completionTokens: 5, totalTokens: 15 };

describe('record_agent_chat_cost', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('takes the one unclaimed record of the window, and a second call does not claim it again', async () => {
    const f = recorder([[usage('old', T0 - 5_000), usage('mine', T0 + 100)], [usage('mine', T0 + 100)], []]);
    await expect(f.cost.record_agent_chat_cost('m', tokens, T0, 'hi', undefined, context, undefined)).resolves.toBe(0.02);
    expect(f.fetchChatUsage).toHaveBeenCalledWith('platform-key', { detail: 1, limit: 5, model: 'm-request' });
    expect(f.records.consumption[0]).toMatchObject({ costStatus: 'actual', externalTaskId: 'mine', dimensions: { inputTokens: 10, outputTokens: 5 }, processingDurationMs: 500 });
    expect(f.records.balance[0]).toMatchObject({ cost: 0.02, costStatus: 'actual', model: 'Platform Chat', mode: 'chat', source: 'agent', taskThreadId: 't' });
    expect(f.refreshBalance).toHaveBeenCalledWith(true);
    const second = f.cost.record_agent_chat_cost('m', tokens, T0, 'hi', undefined, context, undefined);
    await vi.advanceTimersByTimeAsync(350);
    await expect(second).resolves.toBeNull();
    expect(f.fetchChatUsage).toHaveBeenCalledTimes(3);
    expect(f.records.consumption[0]).toMatchObject({ cost: 0, costStatus: 'unavailable' });
  });

  it('prices only platform models and ends at a failed lookup', async () => {
    const other = recorder([], 'deepseek');
    await expect(other.cost.record_agent_chat_cost('m', tokens, T0, 'hi', undefined, context, undefined)).resolves.toBeNull();
    expect(other.records.consumption).toEqual([]);
    const failing = recorder([]);
    failing.fetchChatUsage.mockRejectedValueOnce(new Error('Usage API error 500'));
    await expect(failing.cost.record_agent_chat_cost('m', tokens, T0, 'hi', undefined, context, T0 + 50)).resolves.toBeNull();
    expect(failing.fetchChatUsage).toHaveBeenCalledTimes(1);
    expect(failing.records.consumption[0]?.costStatus).toBe('unavailable');
  });
});
