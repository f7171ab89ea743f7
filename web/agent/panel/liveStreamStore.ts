// The page's one store of live agent output: a state per project and turn,
// fed by the live delta bus for the turn the panel marked active. Answer and
// reasoning text arrive many times a frame, so they are buffered per turn and
// applied once per animation frame; every other event applies at once, after
// the text that arrived before it.
import { liveDeltaBus, type LiveDeltaBus } from '../runtime/model/liveDeltas';
import { createLiveStreamTurnState, markInterrupted, reduceLiveStreamTurn, type LiveStreamEvent, type LiveStreamTurnState } from './liveStreamState';

export interface LiveStreamSnapshot {
  projects: Readonly<Record<string, Readonly<Record<string, LiveStreamTurnState>>>>;
}

export interface LiveStreamContext {
  projectId: string;
  turnId: string;
  threadId: string;
}

export interface LiveStreamChanges {
  upserts: { projectId: string; turnId: string; threadId: string; state: LiveStreamTurnState }[];
  removals: { projectId: string; turnId: string }[];
}

export interface LiveStreamStore {
  subscribe: (listener: () => void) => () => void;
  getSnapshot: () => LiveStreamSnapshot;
  setActiveContext: (context: LiveStreamContext | null) => void;
  getActiveContext: () => LiveStreamContext | null;
  pruneThread: (projectId: string, threadId: string) => void;
  clearAll: () => void;
  mergeHydrated: (projectId: string, rows: { turnId: string; threadId: string; state: LiveStreamTurnState }[]) => void;
  pollPersistenceChanges: () => LiveStreamChanges;
  /** Runs just before `clearAll` forgets anything, with the changes still to be written. */
  onBeforeClear: (hand: (changes: LiveStreamChanges) => void) => () => void;
}

export interface LiveStreamStoreOptions {
  bus?: LiveDeltaBus;
  frame?: (run: () => void) => number;
  cancelFrame?: (handle: number) => void;
}

type BufferedKind = 'text-delta' | 'reasoning-delta';

interface Buffered {
  projectId: string;
  turnId: string;
  text: string;
  /** When its first delta arrived, to apply the two kinds of a turn in arrival order. */
  arrival: number;
}

/** A turn's key in the change sets and buffers. */
export const turnKeyOf = (projectId: string, turnId: string) => `${projectId}::${turnId}`;
const keyOf = turnKeyOf;

interface DeltaBufferPorts {
  frame: (run: () => void) => number;
  cancelFrame: (handle: number) => void;
  /** Applies one buffered text to the snapshot (no notification). */
  apply: (kind: BufferedKind, entry: Buffered) => void;
  notify: () => void;
}

/** The text deltas of each kind, joined per turn and applied once a frame or when the turn's next other event comes. */
function createDeltaBuffers(ports: DeltaBufferPorts) {
  const buffers: Record<BufferedKind, Map<string, Buffered>> = { 'text-delta': new Map(), 'reasoning-delta': new Map() };
  const frameRequests: Partial<Record<BufferedKind, number>> = {};
  let arrivals = 0;

  const runFrame = (kind: BufferedKind) => {
    delete frameRequests[kind];
    const entries = [...buffers[kind].values()];
    buffers[kind].clear();
    entries.forEach((entry) => ports.apply(kind, entry));
    if (entries.length > 0) ports.notify();
  };

  /** Applies what is still buffered for one turn, in arrival order. */
  const drainTurn = (key: string) => {
    const waiting = (['text-delta', 'reasoning-delta'] as const)
      .map((kind) => ({ kind, entry: buffers[kind].get(key) }))
      .filter((w): w is { kind: BufferedKind; entry: Buffered } => w.entry !== undefined)
      .sort((a, b) => a.entry.arrival - b.entry.arrival);
    for (const { kind, entry } of waiting) {
      buffers[kind].delete(key);
      ports.apply(kind, entry);
    }
  };

  return {
    push: (kind: BufferedKind, key: string, delta: Omit<Buffered, 'arrival'>) => {
      const entry = buffers[kind].get(key);
      if (entry) entry.text += delta.text;
      else buffers[kind].set(key, { ...delta, arrival: arrivals++ });
      if (frameRequests[kind] === undefined) frameRequests[kind] = ports.frame(() => runFrame(kind));
    },
    drainTurn,
    /** Applies everything still buffered, with no frame left pending. */
    drainAll: () => {
      for (const kind of ['text-delta', 'reasoning-delta'] as const) {
        const handle = frameRequests[kind];
        if (handle !== undefined) ports.cancelFrame(handle);
        delete frameRequests[kind];
      }
      const waiting = [...buffers['text-delta'].keys(), ...buffers['reasoning-delta'].keys()];
      new Set(waiting).forEach(drainTurn);
    },
    drop: (key?: string) => {
      for (const buffer of Object.values(buffers)) {
        if (key === undefined) buffer.clear();
        else buffer.delete(key);
      }
    },
  };
}

export function createLiveStreamStore(options: LiveStreamStoreOptions = {}): LiveStreamStore {
  const bus = options.bus ?? liveDeltaBus;
  const frame = options.frame ?? ((run) => requestAnimationFrame(run));
  const cancelFrame = options.cancelFrame ?? ((handle) => cancelAnimationFrame(handle));

  let snapshot: LiveStreamSnapshot = { projects: {} };
  const listeners = new Set<() => void>();
  const clearHands = new Set<(changes: LiveStreamChanges) => void>();
  const threadOf = new Map<string, string>();
  let active: LiveStreamContext | null = null;
  let subscribedToBus = false;
  let changed = new Set<string>();
  let removed = new Map<string, { projectId: string; turnId: string }>();

  const notify = () => [...listeners].forEach((listener) => listener());

  /** Applies one event to the snapshot (no notification). */
  const apply = (projectId: string, event: LiveStreamEvent) => {
    const turns = snapshot.projects[projectId] ?? {};
    const state = turns[event.turnId] ?? createLiveStreamTurnState(event.turnId);
    snapshot = { projects: { ...snapshot.projects, [projectId]: { ...turns, [event.turnId]: reduceLiveStreamTurn(state, event) } } };
    const key = keyOf(projectId, event.turnId);
    changed.add(key);
    removed.delete(key);
  };

  const buffers = createDeltaBuffers({
    frame,
    cancelFrame,
    apply: (kind, entry) => apply(entry.projectId, { kind, turnId: entry.turnId, attemptSeq: 0, text: entry.text }),
    notify,
  });

  const accept = (event: LiveStreamEvent) => {
    if (!active || event.turnId !== active.turnId) return;
    const { projectId } = active;
    const key = keyOf(projectId, event.turnId);
    threadOf.set(key, active.threadId);
    if (event.kind === 'text-delta' || event.kind === 'reasoning-delta') {
      buffers.push(event.kind, key, { projectId, turnId: event.turnId, text: event.text });
      return;
    }
    buffers.drainTurn(key);
    apply(projectId, event);
    notify();
  };

  const pollPersistenceChanges = (): LiveStreamChanges => {
    const upserts: LiveStreamChanges['upserts'] = [];
    for (const key of changed) {
      const at = key.indexOf('::');
      const projectId = key.slice(0, at);
      const turnId = key.slice(at + 2);
      const state = snapshot.projects[projectId]?.[turnId];
      if (state) upserts.push({ projectId, turnId, threadId: threadOf.get(key) ?? '', state });
    }
    const removals = [...removed.values()];
    changed = new Set();
    removed = new Map();
    return { upserts, removals };
  };

  return {
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: () => snapshot,
    setActiveContext: (context) => {
      active = context;
      if (context && !subscribedToBus) {
        subscribedToBus = true;
        bus.subscribe(accept);
      }
    },
    getActiveContext: () => active,
    pruneThread: (projectId, threadId) => {
      const turns = snapshot.projects[projectId];
      if (!turns) return;
      const kept: Record<string, LiveStreamTurnState> = {};
      let any = false;
      for (const [turnId, state] of Object.entries(turns)) {
        const key = keyOf(projectId, turnId);
        if (threadOf.get(key) !== threadId) {
          kept[turnId] = state;
          continue;
        }
        any = true;
        threadOf.delete(key);
        changed.delete(key);
        removed.set(key, { projectId, turnId });
        buffers.drop(key);
      }
      if (!any) return;
      const projects = { ...snapshot.projects };
      if (Object.keys(kept).length > 0) projects[projectId] = kept;
      else delete projects[projectId];
      snapshot = { projects };
      notify();
    },
    clearAll: () => {
      // What arrived last (the turn's end, often) is written before it is forgotten.
      buffers.drainAll();
      if (clearHands.size > 0) {
        const changes = pollPersistenceChanges();
        if (changes.upserts.length > 0 || changes.removals.length > 0) clearHands.forEach((hand) => hand(changes));
      }
      buffers.drop();
      snapshot = { projects: {} };
      threadOf.clear();
      active = null;
      changed = new Set();
      removed = new Map();
      notify();
    },
    mergeHydrated: (projectId, rows) => {
      if (rows.length === 0) return;
      const turns = { ...(snapshot.projects[projectId] ?? {}) };
      let added = false;
      for (const row of rows) {
        if (turns[row.turnId]) continue;
        turns[row.turnId] = markInterrupted(row.state);
        threadOf.set(keyOf(projectId, row.turnId), row.threadId);
        added = true;
      }
      if (!added) return;
      snapshot = { projects: { ...snapshot.projects, [projectId]: turns } };
      notify();
    },
    pollPersistenceChanges,
    onBeforeClear: (hand) => {
      clearHands.add(hand);
      return () => {
        clearHands.delete(hand);
      };
    },
  };
}

/** The page's store. */
export const liveStreamStore = createLiveStreamStore();
