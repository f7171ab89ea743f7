// Live-stream turns: the reducer, the per-frame buffering of the store, the
// restore of stored turns and the debounced, retried writes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { flush, installFakeHost, type FakeHost } from '../../zezaze/test/fakeHost';
import { LiveDeltaBus, type LiveModelDelta } from '../runtime/model/liveDeltas';
import { hydrateLiveStreamTurns, startLiveStreamPersistence } from './liveStreamPersistence';
import { createLiveStreamTurnState, reduceLiveStreamTurn, type LiveStreamTurnState } from './liveStreamState';
import { createLiveStreamStore } from './liveStreamStore';

type Ev = LiveModelDelta extends infer E ? (E extends { kind: infer K } ? Omit<E, 'turnId' | 'attemptSeq'> & { kind: K } : never) : never;

const ev = (e: Ev, attemptSeq = 0): LiveModelDelta => ({ turnId: 't', attemptSeq, ...e }) as LiveModelDelta;
const run = (events: Ev[]) => events.reduce((s, e) => reduceLiveStreamTurn(s, ev(e)), createLiveStreamTurnState('t'));

describe('reduceLiveStreamTurn', () => {
  it.each<[string, Ev[], Partial<LiveStreamTurnState>]>([
    [
      'reasoning grows the thinking item, the answer its own item',
      [{ kind: 'thinking' }, { kind: 'reasoning-delta', text: 'a' }, { kind: 'reasoning-delta', text: 'b' }, { kind: 'text-delta', text: 'Hi' }],
      { text: 'Hi', thinking: false, process: [{ kind: 'thinking', text: 'ab' }, { kind: 'text', text: 'Hi' }] },
    ],
    [
      'an answer after a completed attempt starts a new one',
      [{ kind: 'text-delta', text: 'one' }, { kind: 'stream-ended', reason: 'completed' }, { kind: 'text-delta', text: 'two' }],
      { text: 'two', attemptEnded: false, endedReason: null, process: [{ kind: 'text', text: 'one' }, { kind: 'text', text: 'two' }] },
    ],
    [
      'thinking after an end starts a new attempt with an empty thinking item',
      [{ kind: 'stream-ended', reason: 'failed' }, { kind: 'thinking' }],
      { thinking: true, attemptEnded: false, endedReason: null, process: [{ kind: 'ended', reason: 'failed' }, { kind: 'thinking', text: '' }] },
    ],
    ['a superseded attempt ends without an ended item', [{ kind: 'stream-ended', reason: 'superseded' }], { attemptEnded: true, endedReason: null, process: [] }],
    [
      'a failed attempt ends with its reason',
      [{ kind: 'stream-ended', reason: 'failed' }],
      { attemptEnded: true, endedReason: 'failed', process: [{ kind: 'ended', reason: 'failed' }] },
    ],
    [
      'any other end reads as interrupted',
      [{ kind: 'stream-ended', reason: 'interrupted' }],
      { endedReason: 'interrupted', process: [{ kind: 'ended', reason: 'interrupted' }] },
    ],
    [
      'a finalised call keeps its name when the final one is empty, and takes the arguments',
      [
        { kind: 'tool-call-started', toolCallId: 'c1', name: 'move', summary: '{"x"' },
        { kind: 'tool-call-finalized', toolCallId: 'c1', name: '', argumentsJson: '{"x":1}' },
      ],
      { toolCallName: 'move', process: [{ kind: 'tool', toolCallId: 'c1', name: 'move', summary: '{"x"', attemptSeq: 0, argumentsJson: '{"x":1}' }] },
    ],
    [
      // Services that number calls per answer send "call_0" again in the next answer of the turn.
      'a finalised call fills only the latest call of its id',
      [
        { kind: 'tool-call-started', toolCallId: 'call_0', name: 'write', summary: '' },
        { kind: 'tool-call-finalized', toolCallId: 'call_0', name: 'write', argumentsJson: '{"n":1}' },
        { kind: 'tool-call-started', toolCallId: 'call_0', name: 'write', summary: '' },
        { kind: 'tool-call-finalized', toolCallId: 'call_0', name: 'write', argumentsJson: '{"n":2}' },
      ],
      {
        process: [
          { kind: 'tool', toolCallId: 'call_0', name: 'write', summary: '', attemptSeq: 0, argumentsJson: '{"n":1}' },
          { kind: 'tool', toolCallId: 'call_0', name: 'write', summary: '', attemptSeq: 0, argumentsJson: '{"n":2}' },
        ],
      },
    ],
  ])('%s', (_, events, expected) => {
    expect(run(events)).toMatchObject(expected);
  });

  it('counts what it applied by kind and keeps the last attempt number', () => {
    const state = [ev({ kind: 'thinking' }, 0), ev({ kind: 'tool-call-started', toolCallId: 'c', name: 'n', summary: '' }, 1), ev({ kind: 'tool-call-finalized', toolCallId: 'c', name: 'n', argumentsJson: '{}' }, 1)].reduce(
      reduceLiveStreamTurn,
      createLiveStreamTurnState('t'),
    );
    expect(state.received).toEqual({ thinking: 1, reasoning: 0, text: 0, tool: 2, ended: 0 });
    expect(state.currentAttemptSeq).toBe(1);
  });
});

/** A store on its own bus whose animation frames run when the test says. */
function storeWithFrames() {
  const bus = new LiveDeltaBus();
  let frames: (() => void)[] = [];
  const store = createLiveStreamStore({ bus, frame: (run) => frames.push(run), cancelFrame: () => undefined });
  const runFrames = () => {
    const due = frames;
    frames = [];
    due.forEach((run) => run());
  };
  let notified = 0;
  store.subscribe(() => notified++);
  store.setActiveContext({ projectId: 'p', turnId: 't', threadId: 'th' });
  return { bus, store, runFrames, notified: () => notified, turn: () => store.getSnapshot().projects.p?.t };
}

describe('liveStreamStore', () => {
  it('applies the answer text of one frame as one delta and one notification', () => {
    const { bus, runFrames, notified, turn } = storeWithFrames();
    bus.publish(ev({ kind: 'text-delta', text: 'Hel' }));
    bus.publish(ev({ kind: 'text-delta', text: 'lo' }));
    expect(turn()).toBeUndefined();
    runFrames();
    expect(turn()).toMatchObject({ text: 'Hello', received: { text: 1 } });
    expect(notified()).toBe(1);
  });

  it('applies buffered text, in arrival order, before the event that follows it', () => {
    const { bus, runFrames, turn } = storeWithFrames();
    bus.publish(ev({ kind: 'reasoning-delta', text: 'hmm' }));
    bus.publish(ev({ kind: 'text-delta', text: 'Done' }));
    bus.publish(ev({ kind: 'stream-ended', reason: 'cancelled' }));
    expect(turn()?.process).toEqual([{ kind: 'thinking', text: 'hmm' }, { kind: 'text', text: 'Done' }, { kind: 'ended', reason: 'cancelled' }]);
    runFrames();
    expect(turn()?.attemptEnded).toBe(true);
  });

  it('ignores events of another turn and events with no active turn', () => {
    const { bus, store, turn } = storeWithFrames();
    bus.publish({ ...ev({ kind: 'thinking' }), turnId: 'other' });
    store.setActiveContext(null);
    bus.publish(ev({ kind: 'thinking' }));
    expect(store.getSnapshot().projects).toEqual({});
    expect(turn()).toBeUndefined();
  });

  it('restores stored turns: an unfinished one as interrupted, a finished one as it was, a live one untouched', () => {
    const { bus, store } = storeWithFrames();
    bus.publish(ev({ kind: 'thinking' }));
    const finished = run([{ kind: 'text-delta', text: 'ok' }, { kind: 'stream-ended', reason: 'completed' }]);
    store.mergeHydrated('p', [
      { turnId: 'open', threadId: 'th', state: { ...createLiveStreamTurnState('open'), text: 'half' } },
      { turnId: 'done', threadId: 'th', state: { ...finished, turnId: 'done' } },
      { turnId: 't', threadId: 'th', state: finished },
    ]);
    const turns = store.getSnapshot().projects.p!;
    expect(turns.open).toMatchObject({ attemptEnded: true, endedReason: 'interrupted', thinking: false, process: [{ kind: 'ended', reason: 'interrupted' }] });
    expect(turns.done).toEqual({ ...finished, turnId: 'done' });
    expect(turns.t).toMatchObject({ attemptEnded: false, thinking: true });
    // Restored turns are not written back by themselves.
    expect(store.pollPersistenceChanges().upserts.map((u) => u.turnId)).toEqual(['t']);
  });
});

describe('live-stream persistence', () => {
  let host: FakeHost;
  let upserts: { turnId: string; threadId: string; stateJson: string }[][];
  let deletes: { projectId: string; turnIds: string[] }[];
  let failing: number;

  beforeEach(() => {
    vi.useFakeTimers();
    host = installFakeHost();
    upserts = [];
    deletes = [];
    failing = 0;
    host.on('upsert_live_stream_turns', (args) => {
      if (failing > 0) {
        failing--;
        throw new Error('Failed to upsert live stream turn: disk I/O error');
      }
      upserts.push(args.rows as never);
      return null;
    });
    host.on('delete_live_stream_turns', (args) => {
      deletes.push(args as never);
      return null;
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const settle = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
    await flush();
  };

  it('writes a second after the last change, one row per turn with its thread', async () => {
    const { bus, store, runFrames } = storeWithFrames();
    startLiveStreamPersistence({ store, warn: () => undefined });
    bus.publish(ev({ kind: 'thinking' }));
    await settle(600);
    bus.publish(ev({ kind: 'text-delta', text: 'a' }));
    runFrames();
    await settle(999);
    expect(upserts).toEqual([]);
    await settle(1);
    expect(upserts).toHaveLength(1);
    expect(upserts[0]!.map((r) => [r.turnId, r.threadId, JSON.parse(r.stateJson).text])).toEqual([['t', 'th', 'a']]);
  });

  it('retries a failed batch twice on its own, then with the next change', async () => {
    const { bus, store } = storeWithFrames();
    const warnings: string[] = [];
    startLiveStreamPersistence({ store, warn: (message) => warnings.push(message) });
    failing = 3;
    bus.publish(ev({ kind: 'thinking' }));
    await settle(1000);
    await settle(2000);
    await settle(2000);
    expect(warnings).toEqual([' 写入失败，稍后重试', ' 写入失败，稍后重试', ' 写入失败，稍后重试']);
    await settle(10_000);
    expect(host.calls.filter((c) => c.cmd === 'upsert_live_stream_turns')).toHaveLength(3);

    bus.publish({ ...ev({ kind: 'thinking' }), turnId: 'later' });
    store.setActiveContext({ projectId: 'p', turnId: 'later', threadId: 'th' });
    bus.publish({ ...ev({ kind: 'thinking' }), turnId: 'later' });
    await settle(1000);
    expect(upserts.map((rows) => rows.map((r) => r.turnId).sort())).toEqual([['later', 't']]);
  });

  it('deletes a pruned turn that was never written and writes no row for it', async () => {
    const { bus, store } = storeWithFrames();
    startLiveStreamPersistence({ store, warn: () => undefined });
    bus.publish(ev({ kind: 'thinking' }));
    store.pruneThread('p', 'th');
    expect(store.getSnapshot().projects).toEqual({});
    await settle(1000);
    expect(upserts).toEqual([]);
    expect(deletes).toEqual([{ projectId: 'p', turnIds: ['t'] }]);
  });

  it("writes a turn's last change even when the project closes within the second", async () => {
    const { bus, store } = storeWithFrames();
    startLiveStreamPersistence({ store, warn: () => undefined });
    bus.publish(ev({ kind: 'text-delta', text: 'last words' }));
    bus.publish(ev({ kind: 'stream-ended', reason: 'completed' }));
    store.clearAll();
    await settle(0);
    expect(upserts).toHaveLength(1);
    expect(JSON.parse(upserts[0]![0]!.stateJson)).toMatchObject({ text: 'last words', attemptEnded: true });
    await settle(5000);
    expect(upserts).toHaveLength(1);
  });

  it('restores stored turns once per load, and keeps what it had when a row is broken', async () => {
    const { store } = storeWithFrames();
    const stored = run([{ kind: 'text-delta', text: 'x' }]);
    let rows = [{ projectId: 'p', turnId: 'a', threadId: 'th', stateJson: JSON.stringify(stored), updatedAt: 1 }];
    host.on('load_live_stream_turns', () => rows);
    await Promise.all([hydrateLiveStreamTurns('p', { store }), hydrateLiveStreamTurns('p', { store })]);
    expect(host.calls.filter((c) => c.cmd === 'load_live_stream_turns')).toHaveLength(1);
    expect(store.getSnapshot().projects.p?.a).toMatchObject({ endedReason: 'interrupted' });

    const warnings: string[] = [];
    rows = [{ ...rows[0]!, turnId: 'b', stateJson: '{broken' }];
    await hydrateLiveStreamTurns('p', { store, warn: (message) => warnings.push(message) });
    expect(warnings).toEqual([' 恢复流式过程失败']);
    expect(Object.keys(store.getSnapshot().projects.p!)).toEqual(['a']);
  });
});
