// The open project's media polls follow its thread list: a thread made later
// is polled from the next period on, an archived or deleted one stops, and
// stopping ends every poll, also one whose list was still being read.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startProjectMediaPolls, type ProjectMediaPollParts } from './mediaPoll';
import type { StoredThread } from './runtime/threadContext';

const thread = (id: string, archivedAt: number | null = null): StoredThread => ({
  revision: 1,
  thread: { schemaVersion: 1, id, projectId: 'p', title: id, model: `model-${id}`, deepThinking: false, webSearchAllowed: false, isPinned: false, archivedAt, createdAt: 1, updatedAt: 1 },
});

function fixture(initial: StoredThread[]) {
  let threads = initial;
  const synced: string[] = [];
  const parts: ProjectMediaPollParts = {
    threads: { list: async () => threads },
    sync: {
      synchronizeExternalMediaAndDeliverReceipts: async (scope) => {
        synced.push(`${scope.threadId}:${scope.modelId}`);
        return { reconciliation: null, delivered: 0 };
      },
    },
    intervalMs: 100,
  };
  return { parts, synced, setThreads: (next: StoredThread[]) => (threads = next) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the project media polls', () => {
  it('poll each unarchived thread with its model and follow the list as it changes', async () => {
    const { parts, synced, setThreads } = fixture([thread('a'), thread('old', 5)]);
    const stop = startProjectMediaPolls('p', parts);
    await vi.advanceTimersByTimeAsync(0);
    expect(synced).toEqual(['a:model-a']);

    setThreads([thread('a'), thread('b')]);
    synced.length = 0;
    await vi.advanceTimersByTimeAsync(100);
    expect(synced.sort()).toEqual(['a:model-a', 'b:model-b']);

    setThreads([thread('b'), thread('a', 9)]);
    await vi.advanceTimersByTimeAsync(100);
    synced.length = 0;
    await vi.advanceTimersByTimeAsync(100);
    expect(synced).toEqual(['b:model-b']);

    stop();
    synced.length = 0;
    await vi.advanceTimersByTimeAsync(500);
    expect(synced).toEqual([]);
  });

  it('start nothing when stopped while the thread list is read', async () => {
    const { parts, synced } = fixture([thread('a')]);
    let answer: (threads: StoredThread[]) => void = () => {};
    parts.threads.list = () => new Promise((done) => (answer = done));
    const stop = startProjectMediaPolls('p', parts);
    stop();
    answer([thread('a')]);
    await vi.advanceTimersByTimeAsync(500);
    expect(synced).toEqual([]);
  });

  it('keep polling after the thread list fails once', async () => {
    const { parts, synced } = fixture([thread('a')]);
    const list = parts.threads.list;
    let calls = 0;
    parts.threads.list = (projectId) => (++calls === 1 ? Promise.reject(new Error('host busy')) : list(projectId));
    const stop = startProjectMediaPolls('p', parts);
    await vi.advanceTimersByTimeAsync(100);
    stop();
    expect(synced).toEqual(['a:model-a']);
  });
});
