// The nodes as the editor gets them: protected nodes may not be dragged, and a
// node without a size of its own gets its type's default size. Unchanged store
// nodes map to the same objects, so the editor only redraws what changed.
import { defaultNodeSize } from '../model/catalogue';
import { protectedNodeIds } from '../model/groups';
import { positiveNumber } from '../model/geometry';
import type { ZezazeNode } from '../model/types';

const cache = new WeakMap<ZezazeNode, { locked: boolean; out: ZezazeNode }>();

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
  if (locked) out = { ...out, draggable: false };
  cache.set(node, { locked, out });
  return out;
}

export function flowNodesOf(nodes: readonly ZezazeNode[]): ZezazeNode[] {
  const locked = protectedNodeIds(nodes);
  return nodes.map((n) => shown(n, locked.has(n.id)));
}
