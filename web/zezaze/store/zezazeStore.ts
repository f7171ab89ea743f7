// The canvas store: the single owner of the open project's graph. Every change
// goes through an action, and every action through commit() (history.ts); a
// change to several records is one action, one undo step and one save. Lists
// are replaced, never changed in place, so an undo snapshot is a reference to
// the lists the store had.
//
// Versions: graphDataVersion (G) tells drawing and relationship health that the
// graph changed; projectDataVersion (P) asks for a save; generationDataVersion
// (Gen) asks generation resumption to look again.
import { create } from 'zustand';

import { defaultNodeSize } from '../model/catalogue';
import { placeNewNode } from '../model/placement';
import type { XY, ZezazeNode } from '../model/types';

import { assetCleanupActions, cancelCleanupTimer } from './assetCleanup';
import { changeIntakeActions } from './changeIntake';
import { edgeActions } from './edgeActions';
import { groupActions } from './groupActions';
import { historyActions } from './history';
import { placeInShownView, viewportNow } from './liveViewport';
import { nodeActions } from './nodeActions';
import { selectionActions } from './selectionActions';
import { initialZezazeState, type ZezazeStore } from './state';

export { historyLimit, pushSnapshot } from './history';
export { assetCleanupDelayMs } from './assetCleanup';
export { initialZezazeState } from './state';
export type * from './state';

export const useZezazeStore = create<ZezazeStore>()((set, get) => ({
  ...initialZezazeState(),
  ...changeIntakeActions(get, set),
  ...nodeActions(get, set),
  ...edgeActions(get, set),
  ...groupActions(get, set),
  ...selectionActions(get, set),
  ...historyActions(get, set),
  ...assetCleanupActions(get, set),
}));

/** Back to an empty canvas, timers included (tests start each case from here). */
export function resetZezazeStore(): void {
  cancelCleanupTimer();
  useZezazeStore.setState(initialZezazeState());
}

/**
 * A position moved, when a node of the type would not be seen whole there, to the nearest free place in the part of
 * the canvas the user sees (what covers it left out); as it is when the view has no room. The view does not move.
 */
export function keepInVisibleCanvas(position: XY, nodeType: string, nodes: readonly ZezazeNode[] = useZezazeStore.getState().nodes): XY {
  return placeInShownView(position, [defaultNodeSize(nodeType)], nodes, viewportNow(useZezazeStore.getState()))?.[0] ?? position;
}

/** Where a node goes that the canvas places itself: the free place nearest the visible centre, kept in view. */
export function placeInVisibleCanvas(nodeType: string, nodes: readonly ZezazeNode[] = useZezazeStore.getState().nodes): XY {
  const s = useZezazeStore.getState();
  const at = placeNewNode({ nodeType, existingNodes: nodes, viewport: viewportNow(s), viewportSize: s.zezazeViewportSize, footprint: defaultNodeSize(nodeType) });
  return keepInVisibleCanvas(at, nodeType, nodes);
}
