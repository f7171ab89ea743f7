// Dragging nodes: in follow mode the nodes downstream of the dragged one move
// with it; with Alt held the dragged nodes stay and copies made at the start
// follow the pointer. Both work by rewriting the editor's position changes
// before they reach the canvas store, so a drag stays one undo step.
import type { NodeChange, NodePositionChange } from '@xyflow/react';

import { snapPosition } from '../model/geometry';
import type { XY, ZezazeNode } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';
import { duplicateNodes, type DuplicateCounter } from './duplicate';

/** Copies made by Alt-drag lie above everything while they move. */
export const altCopyZIndex = 2000;

/** Every node reachable from the start along outgoing edges (breadth-first), the start left out. */
export function downstreamOf(startId: string, edges: readonly { source: string; target: string }[]): string[] {
  const out: string[] = [];
  const seen = new Set([startId]);
  const queue = [startId];
  while (queue.length > 0) {
    const id = queue.shift()!;
    for (const e of edges) {
      if (e.source !== id || seen.has(e.target)) continue;
      seen.add(e.target);
      out.push(e.target);
      queue.push(e.target);
    }
  }
  return out;
}

interface ActiveDrag {
  /** The node under the pointer and its place at the start. */
  anchorId: string;
  anchorStart: XY;
  /** Followers: their places at the start. */
  followers: Map<string, XY>;
  /** Alt-drag: dragged id to its copy, with both places at the start. */
  copies: Map<string, { copyId: string; copyStart: XY; originalStart: XY }> | null;
}

export interface DragController {
  start: (anchor: ZezazeNode, dragged: readonly ZezazeNode[], altKey: boolean) => void;
  /** The editor's changes, rewritten for the drag in progress. */
  rewrite: (changes: NodeChange<ZezazeNode>[]) => NodeChange<ZezazeNode>[];
  /** Ends the drag; answers the nodes that were dropped (the copies for an Alt-drag). */
  end: () => string[];
  active: () => boolean;
}

export function createDragController(counter: DuplicateCounter): DragController {
  let drag: ActiveDrag | null = null;
  let dropped: string[] = [];

  const positionOf = (id: string) => useZezazeStore.getState().nodes.find((n) => n.id === id)?.position;

  return {
    start(anchor, dragged, altKey) {
      const s = useZezazeStore.getState();
      const draggedIds = dragged.length > 0 ? dragged.map((n) => n.id) : [anchor.id];
      dropped = draggedIds;
      if (altKey) {
        const made = duplicateNodes(draggedIds, counter, { inPlace: true, select: false, asDragStart: true, zIndex: altCopyZIndex });
        const copies = new Map<string, { copyId: string; copyStart: XY; originalStart: XY }>();
        for (const id of draggedIds) {
          const copyId = made.get(id);
          const copyStart = positionOf(copyId ?? '');
          const originalStart = positionOf(id);
          if (copyId && copyStart && originalStart) copies.set(id, { copyId, copyStart: { ...copyStart }, originalStart: { ...originalStart } });
        }
        dropped = [...copies.values()].map((c) => c.copyId);
        drag = { anchorId: anchor.id, anchorStart: { ...anchor.position }, followers: new Map(), copies };
        return;
      }
      const followers = new Map<string, XY>();
      if (s.followModeEnabled) {
        const skip = new Set(draggedIds);
        for (const id of downstreamOf(anchor.id, s.edges)) {
          const at = positionOf(id);
          if (at && !skip.has(id)) followers.set(id, { ...at });
        }
      }
      drag = { anchorId: anchor.id, anchorStart: { ...anchor.position }, followers, copies: null };
    },

    rewrite(changes) {
      if (!drag) return changes;
      const out: NodeChange<ZezazeNode>[] = [];
      for (const change of changes) {
        if (change.type !== 'position' || !change.position) {
          out.push(change);
          continue;
        }
        const copy = drag.copies?.get(change.id);
        if (copy) {
          const moved = { x: change.position.x - copy.originalStart.x, y: change.position.y - copy.originalStart.y };
          out.push({ ...change, id: copy.copyId, position: { x: copy.copyStart.x + moved.x, y: copy.copyStart.y + moved.y } });
          out.push({ ...change, position: copy.originalStart });
          continue;
        }
        out.push(change);
        if (change.id === drag.anchorId && drag.followers.size > 0) {
          const dx = change.position.x - drag.anchorStart.x;
          const dy = change.position.y - drag.anchorStart.y;
          for (const [id, start] of drag.followers) out.push({ type: 'position', id, position: { x: start.x + dx, y: start.y + dy }, dragging: change.dragging } as NodePositionChange);
        }
      }
      return out;
    },

    end() {
      const copies = drag?.copies;
      drag = null;
      if (copies && copies.size > 0) {
        const first = [...copies.values()][0]!.copyId;
        const s = useZezazeStore.getState();
        s.onNodesChange(s.nodes.map((n) => ({ type: 'select' as const, id: n.id, selected: n.id === first })));
        s.setSelectedNode(first);
      }
      return dropped;
    },

    active: () => drag !== null,
  };
}

/** The top-level dropped nodes snapped to the grid (group members keep their exact place). */
export function snapDropped(ids: readonly string[]): void {
  const s = useZezazeStore.getState();
  for (const id of ids) {
    const node = s.nodes.find((n) => n.id === id);
    if (!node || node.parentId) continue;
    s.updateNodePosition(id, snapPosition(node.position));
  }
}
