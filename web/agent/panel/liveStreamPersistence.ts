// Keeps the live-stream process of every turn in projects.db, so that earlier
// turns still show it after a restart: changes are written a second after the
// last one, in one upsert plus one delete per project; a failed batch is kept
// and tried again (twice on its own, then with the next change).
import { liveStreamCommands, type LiveStreamTurnRow } from '../../shell/host';
import type { LiveStreamTurnState } from './liveStreamState';
import { liveStreamStore, turnKeyOf as keyOf, type LiveStreamChanges, type LiveStreamStore } from './liveStreamStore';

export const liveStreamTiming = { debounceMs: 1000, retryMs: 2000, retriesAfterFailure: 2 };

type Commands = typeof liveStreamCommands;

interface Batch {
  rows: Map<string, LiveStreamTurnRow>;
  removals: Map<string, { projectId: string; turnId: string }>;
}

export interface LiveStreamPersistenceOptions {
  store?: LiveStreamStore;
  commands?: Commands;
  now?: () => number;
  warn?: (message: string, error: unknown) => void;
}

/** Starts writing the store's changes; answers the function that stops it. */
export function startLiveStreamPersistence(options: LiveStreamPersistenceOptions = {}): () => void {
  const store = options.store ?? liveStreamStore;
  const commands = options.commands ?? liveStreamCommands;
  const now = options.now ?? Date.now;
  const warn = options.warn ?? ((message, error) => console.warn(message, error));

  let leftover: Batch | undefined;
  let failures = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let chain: Promise<void> = Promise.resolve();

  const batchOf = (changes: LiveStreamChanges): Batch => {
    const batch: Batch = { rows: new Map(leftover?.rows), removals: new Map(leftover?.removals) };
    for (const change of changes.upserts) {
      batch.rows.set(keyOf(change.projectId, change.turnId), {
        projectId: change.projectId,
        turnId: change.turnId,
        threadId: change.threadId,
        stateJson: JSON.stringify(change.state),
        updatedAt: now(),
      });
    }
    for (const removal of changes.removals) batch.removals.set(keyOf(removal.projectId, removal.turnId), removal);
    for (const key of batch.removals.keys()) batch.rows.delete(key);
    return batch;
  };

  const write = async (changes: LiveStreamChanges) => {
    const batch = batchOf(changes);
    if (batch.rows.size === 0 && batch.removals.size === 0) {
      leftover = undefined;
      failures = 0;
      return;
    }
    try {
      if (batch.rows.size > 0) await commands.upsertLiveStreamTurns([...batch.rows.values()]);
      const byProject = new Map<string, string[]>();
      for (const { projectId, turnId } of batch.removals.values()) byProject.set(projectId, [...(byProject.get(projectId) ?? []), turnId]);
      for (const [projectId, turnIds] of byProject) await commands.deleteLiveStreamTurns(projectId, turnIds);
      leftover = undefined;
      failures = 0;
    } catch (error) {
      warn(' 写入失败，稍后重试', error);
      leftover = batch;
      failures++;
      if (failures <= liveStreamTiming.retriesAfterFailure) schedule(liveStreamTiming.retryMs);
    }
  };

  /** A flush in the chain; the changes are taken when its turn comes unless given now. */
  const enqueue = (changes?: LiveStreamChanges) => {
    chain = chain.then(() => write(changes ?? store.pollPersistenceChanges()));
    return chain;
  };

  function schedule(delayMs: number) {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void enqueue();
    }, delayMs);
  }

  const stopListening = store.subscribe(() => schedule(liveStreamTiming.debounceMs));
  const stopClearHand = store.onBeforeClear((changes) => void enqueue(changes));
  const onBeforeUnload = () => void write(store.pollPersistenceChanges());
  if (typeof window !== 'undefined') window.addEventListener('beforeunload', onBeforeUnload);

  return () => {
    stopListening();
    stopClearHand();
    if (timer !== undefined) clearTimeout(timer);
    if (typeof window !== 'undefined') window.removeEventListener('beforeunload', onBeforeUnload);
  };
}

let installed = false;

/** Writes the page's store from now on (once per page). */
export function installLiveStreamPersistence(): void {
  if (installed) return;
  installed = true;
  startLiveStreamPersistence();
}

const hydrating = new Set<string>();

/** Adds the project's stored turns to the store (a turn that never ended shows as interrupted). */
export async function hydrateLiveStreamTurns(
  projectId: string,
  options: { store?: LiveStreamStore; commands?: Commands; warn?: (message: string, error: unknown) => void } = {},
): Promise<void> {
  const store = options.store ?? liveStreamStore;
  const commands = options.commands ?? liveStreamCommands;
  const warn = options.warn ?? ((message, error) => console.warn(message, error));
  if (hydrating.has(projectId)) return;
  hydrating.add(projectId);
  try {
    const rows = await commands.loadLiveStreamTurns(projectId);
    const parsed = rows.map((row) => ({ turnId: row.turnId, threadId: row.threadId, state: JSON.parse(row.stateJson) as LiveStreamTurnState }));
    store.mergeHydrated(projectId, parsed);
  } catch (error) {
    warn(' 恢复流式过程失败', error);
  } finally {
    hydrating.delete(projectId);
  }
}
