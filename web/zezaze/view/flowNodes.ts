// The nodes as the editor gets them: protected nodes may not be dragged, a node
// without a size of its own gets its type's default size, and a node the editor
// has not measured yet carries where its handles will be. Unchanged store
// nodes map to the same objects, so the editor only redraws what changed; a
// note whose text alone changed keeps its object too (its card reads the text
// from the store), so a key typed into it leaves the editor's passes over every
// node and edge undone.
import { Position } from '@xyflow/react';

import { defaultNodeSize, traitsOf } from '../model/catalogue';
import { isGroup, positiveNumber } from '../model/geometry';
import { protectedNodeIds } from '../model/groups';
import type { ZezazeNode } from '../model/types';

type Handles = NonNullable<ZezazeNode['handles']>;

/** Every card's handles are 8 px squares (the stylesheet's rule), centred on the middle of its left and right edges. */
const handleSize = 8;

/**
 * Where a card's handles are before the editor has measured it. The editor draws
 * every node it has not measured once, in view or not, to find its handles: with
 * these it draws only the nodes in view (opening a large canvas mounted every card),
 * and measures each one as it comes into view. Every card centres its handles on
 * its left and right edges, so the measurement finds them where they were taken to be.
 */
export function estimatedHandles(width: number, height: number): Handles {
  const y = height / 2 - handleSize / 2;
  return [
    { id: 'target', type: 'target', position: Position.Left, x: -handleSize / 2, y, width: handleSize, height: handleSize },
    { id: 'source', type: 'source', position: Position.Right, x: width - handleSize / 2, y, width: handleSize, height: handleSize },
  ];
}

/** Group frames lie under the edges and their labels (which lie under the cards); the grid lies under the frames. */
export const groupLayer = -1;

function shown(node: ZezazeNode, locked: boolean, handlesOf: (width: number, height: number) => Handles): ZezazeNode {
  let out = node;
  // Stored rows carry null for a size never set; null and absent mean the same.
  const width = positiveNumber(node.width);
  const height = positiveNumber(node.height);
  if (width === undefined || height === undefined) {
    const fallback = defaultNodeSize(node.type ?? '');
    const style = (node.style ?? {}) as { width?: unknown; height?: unknown };
    out = {
      ...node,
      width: width ?? positiveNumber(style.width) ?? fallback.width,
      height: height ?? positiveNumber(style.height) ?? fallback.height,
    };
  }
  if (isGroup(node) && node.zIndex === undefined) out = { ...out, zIndex: groupLayer };
  // A measured node keeps the handles the editor found on it.
  if (!node.measured) out = { ...out, handles: handlesOf(Number(out.width), Number(out.height)) };
  if (locked) out = { ...out, draggable: false };
  return out;
}

function onlyDataChanged(before: ZezazeNode, after: ZezazeNode): boolean {
  const keys = Object.keys(after) as (keyof ZezazeNode)[];
  if (keys.length !== Object.keys(before).length) return false;
  return keys.every((k) => k === 'data' || before[k] === after[k]);
}

interface Shown {
  node: ZezazeNode;
  locked: boolean;
  out: ZezazeNode;
}

/**
 * A mapper from store nodes to the editor's, remembering its last answer: a list
 * in which every node maps as before gives the same array, which the editor takes
 * as no change at all.
 */
export function createFlowNodes(): (nodes: readonly ZezazeNode[]) => ZezazeNode[] {
  let last = new Map<string, Shown>();
  let lastIn: readonly ZezazeNode[] | undefined;
  let lastOut: ZezazeNode[] = [];
  // Unmeasured nodes of one size share their estimate (the editor copies it): a canvas has few sizes and many nodes.
  const estimates = new Map<string, Handles>();
  const handlesOf = (width: number, height: number) => {
    const key = `${width}x${height}`;
    let handles = estimates.get(key);
    if (!handles) estimates.set(key, (handles = estimatedHandles(width, height)));
    return handles;
  };
  return (nodes) => {
    // The store's selector runs again at render for the list it has just mapped.
    if (nodes === lastIn) return lastOut;
    lastIn = nodes;
    const locked = protectedNodeIds(nodes);
    const next = new Map<string, Shown>();
    let same = nodes.length === lastOut.length;
    const out = nodes.map((node, i) => {
      const isLocked = locked.has(node.id);
      const before = last.get(node.id);
      const kept =
        before &&
        before.locked === isLocked &&
        (before.node === node || (traitsOf(node.type).cardReadsStore === true && before.node.type === node.type && onlyDataChanged(before.node, node)));
      const entry = kept ? before : { node, locked: isLocked, out: shown(node, isLocked, handlesOf) };
      next.set(node.id, entry);
      if (entry.out !== lastOut[i]) same = false;
      return entry.out;
    });
    last = next;
    if (!same) lastOut = out;
    return lastOut;
  };
}
