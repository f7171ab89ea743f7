// Clean-up of the media of deleted nodes: the ids wait while an undo could
// bring them back; 30 s after the last deletion, what no graph, undo step or
// agent change still references is deleted through the host, when idle.
import { assetCommands } from '../../shell/host';
import { whenIdle } from '../idle';
import { mediaReferences } from './graphRules';
import { commit } from './history';
import type { ActionSlice, GetState } from './state';
import { ignore } from '../../shell/errors';

/** Media of deleted nodes is deleted this long after the last deletion, unless an undo brings it back. */
export const assetCleanupDelayMs = 30_000;

let cleanupTimer: ReturnType<typeof setTimeout> | undefined;

export function restartCleanupTimer(get: GetState) {
  if (cleanupTimer !== undefined) clearTimeout(cleanupTimer);
  cleanupTimer = setTimeout(() => {
    cleanupTimer = undefined;
    get().flushPendingAssetCleanup();
  }, assetCleanupDelayMs);
}

export function cancelCleanupTimer() {
  if (cleanupTimer !== undefined) clearTimeout(cleanupTimer);
  cleanupTimer = undefined;
}

export const assetCleanupActions: ActionSlice<'flushPendingAssetCleanup'> = (get, set) => ({
  flushPendingAssetCleanup: () => {
    const s = get();
    if (s.pendingAssetCleanup.length === 0) return;
    const referenced = mediaReferences([
      ...s.nodes,
      ...s.history.past.flatMap((snap) => snap.nodes),
      ...s.history.future.flatMap((snap) => snap.nodes),
      ...(s.agentZezazeChange ? [...s.agentZezazeChange.before.nodes, ...s.agentZezazeChange.after.nodes] : []),
    ]);
    const stay = s.pendingAssetCleanup.filter((id) => referenced.has(id));
    const gone = s.pendingAssetCleanup.filter((id) => !referenced.has(id));
    set(commit(s, { pendingAssetCleanup: stay }));
    if (gone.length > 0) {
      whenIdle(
        () => {
          for (const id of gone) assetCommands.safeDeleteMediaAsset(id).catch(ignore('an unused file stays until the next clean-up'));
        },
        { fallbackMs: 0 },
      );
    }
  },
});
