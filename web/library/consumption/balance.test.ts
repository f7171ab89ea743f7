// The balance store: warning levels, the refresh throttle, the key it asks
// with, and which answer wins.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useSettingsStore } from '../../settingsStore';
import { installTestHost } from '../../test/host';
import { balanceFailureOf, useBalanceStore, warningLevelOf } from './balanceStore';

const initial = useBalanceStore.getState();
const keys = (entries: { id: string; key: string }[], active?: string) =>
  useSettingsStore.setState({ apiKeys: { quorin: entries.map((e) => ({ name: '', ...e })) }, activeApiKeyId: { quorin: active } });

beforeEach(() => useBalanceStore.setState({ ...initial, balance: null, fetchedAt: null, loading: false, error: null, consumptionRecords: [] }));
afterEach(() => vi.unstubAllGlobals());

describe('balance', () => {
  it.each([
    [5, 'critical'],
    [5.0001, 'low'],
    [9.9999, 'low'],
    [10, 'none'],
    [0, 'critical'],
    [-3, 'critical'],
    [null, 'critical'],
  ])('a balance of %s is %s', (b, level) => expect(warningLevelOf(b)).toBe(level));

  it('fetches once within five minutes unless forced, with the active key', async () => {
    keys([{ id: 'k1', key: 'first' }, { id: 'k2', key: 'second' }], 'k2');
    const host = installTestHost({ insideHost: false }).on('fetch_account_balance', () => JSON.stringify({ balance: 12 }));
    const s = useBalanceStore.getState();
    await s.refreshBalance();
    await s.refreshBalance();
    await s.refreshBalance(true);
    expect(host.callsOf('fetch_account_balance')).toEqual([{ apiKey: 'second' }, { apiKey: 'second' }]);
    expect(useBalanceStore.getState()).toMatchObject({ balance: 12, unit: '算力', apiKeyQuota: null, warningLevel: 'none' });
  });

  it('applies only the latest explicit key answer when two race', async () => {
    keys([{ id: 'k1', key: 'old' }]);
    const answers: Record<string, (text: string) => void> = {};
    installTestHost({ insideHost: false }).on('fetch_account_balance', (a) => new Promise<string>((resolve) => (answers[String(a.apiKey)] = resolve)));
    const s = useBalanceStore.getState();
    const first = s.refreshBalance(true, 'old');
    const second = s.refreshBalance(true, 'new');
    await vi.waitFor(() => expect(Object.keys(answers)).toHaveLength(2));
    answers.new!(JSON.stringify({ balance: 2 }));
    await second;
    answers.old!(JSON.stringify({ balance: 99 }));
    await first;
    expect(useBalanceStore.getState()).toMatchObject({ balance: 2, loading: false });
  });

  it('clears balance and quota without an error when the key is gone, keeping the warning level', async () => {
    keys([]);
    installTestHost({ insideHost: false });
    useBalanceStore.setState({ balance: 3, apiKeyQuota: { used: 1 }, warningLevel: 'critical' });
    await useBalanceStore.getState().refreshBalance(true);
    expect(useBalanceStore.getState()).toMatchObject({ balance: null, apiKeyQuota: null, error: null, warningLevel: 'critical' });
  });

  it.each([
    ['Balance API error (403 Forbidden): {"msg":"disabled"}', 'balance.failedKeyRefused', '403 Forbidden'],
    ['Balance API error (502 Bad Gateway): upstream', 'balance.failedOther', 'Balance API error (502 Bad Gateway): upstream'],
    ['Failed to fetch balance: Timeout was reached', 'balance.failedNetwork', 'Timeout was reached'],
  ])('reads the failure %s as %s', (error, key, detail) => expect(balanceFailureOf(error)).toEqual({ key, values: { detail } }));

  it('keeps the 100 newest short entries, newest first', () => {
    const s = useBalanceStore.getState();
    for (let i = 0; i < 101; i++) s.addConsumptionRecord({ cost: i, costStatus: 'actual', model: 'm', resolution: '', mode: 'image', timestamp: i, source: 'zezaze' });
    const list = useBalanceStore.getState().consumptionRecords;
    expect(list).toHaveLength(100);
    expect([list[0]!.cost, list[99]!.cost]).toEqual([100, 1]);
  });
});
