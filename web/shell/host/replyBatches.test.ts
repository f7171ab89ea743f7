import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createReplyBatcher } from './replyBatches';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the worker batches its replies', () => {
  it('delivers the replies of requests sent together once the last is in', () => {
    const delivered: number[][] = [];
    const batcher = createReplyBatcher<number>((replies) => delivered.push(replies), 50);
    for (let i = 0; i < 3; i++) batcher.sent();
    batcher.answered(1);
    batcher.answered(2);
    expect(delivered).toEqual([]);
    batcher.answered(3);
    expect(delivered).toEqual([[1, 2, 3]]);
    // Nothing left over for the hold timer to send again.
    vi.advanceTimersByTime(100);
    expect(delivered).toEqual([[1, 2, 3]]);
  });

  it('does not let a slow request hold the others longer than the hold', () => {
    const delivered: string[][] = [];
    const batcher = createReplyBatcher<string>((replies) => delivered.push(replies), 50);
    batcher.sent();
    batcher.sent();
    batcher.answered('quick');
    vi.advanceTimersByTime(49);
    expect(delivered).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(delivered).toEqual([['quick']]);
    batcher.answered('slow');
    expect(delivered).toEqual([['quick'], ['slow']]);
  });
});
