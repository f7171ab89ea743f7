// The panel's external media poll: at once and every 3 s, never two runs at a
// time, none while a turn runs, and a failed run is only a missed tick.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startExternalMediaPoll } from './externalMediaPoll';

describe('startExternalMediaPoll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs at once and every 3 s, skipping ticks while a run or a turn is going, and stops', async () => {
    const runs: ((value: { reconciliation: unknown; delivered: number }) => void)[] = [];
    const failures: ((error: Error) => void)[] = [];
    const sync = {
      synchronizeExternalMediaAndDeliverReceipts: vi.fn(
        () =>
          new Promise<{ reconciliation: unknown; delivered: number }>((resolve, reject) => {
            runs.push(resolve);
            failures.push(reject);
          }),
      ),
    };
    let busy = false;
    const delivered: number[] = [];
    const stop = startExternalMediaPoll({ sync, scope: { projectId: 'p', threadId: 't', modelId: 'm' }, isBusy: () => busy, onDelivered: (n) => delivered.push(n) });
    expect(sync.synchronizeExternalMediaAndDeliverReceipts).toHaveBeenCalledTimes(1);
    expect(sync.synchronizeExternalMediaAndDeliverReceipts).toHaveBeenCalledWith({ projectId: 'p', threadId: 't', modelId: 'm' }, undefined);

    await vi.advanceTimersByTimeAsync(3_000); // the first run is still going
    expect(sync.synchronizeExternalMediaAndDeliverReceipts).toHaveBeenCalledTimes(1);
    runs[0]!({ reconciliation: null, delivered: 0 });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(sync.synchronizeExternalMediaAndDeliverReceipts).toHaveBeenCalledTimes(2);
    failures[1]!(new Error('host gone'));

    busy = true;
    await vi.advanceTimersByTimeAsync(3_000);
    expect(sync.synchronizeExternalMediaAndDeliverReceipts).toHaveBeenCalledTimes(2);
    busy = false;
    await vi.advanceTimersByTimeAsync(3_000);
    runs[2]!({ reconciliation: null, delivered: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(delivered).toEqual([2]);

    stop();
    await vi.advanceTimersByTimeAsync(9_000);
    expect(sync.synchronizeExternalMediaAndDeliverReceipts).toHaveBeenCalledTimes(3);
  });
});
