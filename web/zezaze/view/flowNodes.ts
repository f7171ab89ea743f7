// The nodes as the editor gets them: protected nodes may not be dragged, a node
// without a size of its own gets its type's default size, and a node the editor
// has not measured yet carries where its handles will be. Unchanged store
// nodes map to the same objects, so the editor only redraws what changed.
import { Position } from '@xyflow/react';

import { defaultNodeSize } from '../model/catalogue';
import { protectedNodeIds } from '../model/groups';
import { positiveNumber } from '../model/geometry';
import type { ZezazeNode } from '../model/types';

const cache = new WeakMap<ZezazeNode, { locked: boolean; out: ZezazeNode }>();

/** Every card's handles are 8 px squares (the stylesheet's rule), centred on the middle of its left and right edges. */
const handleSize = 8;

/**
 * Where a card's handles are before the editor has measured it. The editor draws
 * every node it has not measured once, in view or not, to find its handles: with
 * these it draws only the nodes in view (opening a large canvas mounted every card),
 * and measures each one as it comes into view. Every card centres its handles on
 * its left and right edges, so the measurement finds them where they were taken to be.
 */
export function estimatedHandles(width: number, height: number): NonNullable<ZezazeNode['handles']> {
  const y = height / 2 - handleSize / 2;
  return [
    { id: 'target', type: 'target', position: Position.Left, x: -handleSize / 2, y, width: handleSize, height: handleSize },
    { id: 'source', type: 'source', position: Position.Right, x: width - handleSize / 2, y, width: handleSize, height: handleSize },
  ];
}

function shown(node: ZezazeNode, locked: boolean): ZezazeNode {
  const hit = cache.get(node);
  if (hit && hit.locked === locked) return hit.out;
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
  // A measured node keeps the handles the editor found on it.
  if (!node.measured) out = { ...out, handles: estimatedHandles(Number(out.width), Number(out.height)) };
  if (locked) out = { ...out, draggable: false };
  cache.set(node, { locked, out });
  return out;
}

export function flowNodesOf(nodes: readonly ZezazeNode[]): ZezazeNode[] {
  const locked = protectedNodeIds(nodes);
  return nodes.map((n) => shown(n, locked.has(n.id)));
}
