// Arranging nodes: aligning and distributing a selection, and tidying the whole
// canvas into layers that follow its edges (left to right, each column centred
// on y = 0, locked nodes kept as obstacles).
import { isNodePositionLocked, layout } from './catalogue';
import { absolutePosition, collides, indexNodes, isGroup, positiveNumber, sizeOrDefault, snap } from './geometry';
import type { Rect, XY, ZezazeEdge, ZezazeNode } from './types';

export type AlignMode = 'align-left' | 'align-right' | 'align-top' | 'align-bottom' | 'align-center-h' | 'align-center-v';
export type DistributeMode = 'distribute-h' | 'distribute-v';

/** Fallback size of a node in an alignment: neither measured nor given a size. */
const alignFallback = { width: 240, height: 200 };

function alignSize(node: ZezazeNode) {
  const style = (node.style ?? {}) as { width?: unknown; height?: unknown };
  return {
    width: positiveNumber(node.measured?.width) ?? positiveNumber(node.width) ?? positiveNumber(style.width) ?? alignFallback.width,
    height: positiveNumber(node.measured?.height) ?? positiveNumber(node.height) ?? positiveNumber(style.height) ?? alignFallback.height,
  };
}

interface Placed {
  node: ZezazeNode;
  rect: Rect;
}

function selection(nodes: readonly ZezazeNode[], ids: readonly string[]): Placed[] {
  const index = indexNodes(nodes);
  const wanted = new Set(ids);
  return nodes
    .filter((n) => wanted.has(n.id) && !isGroup(n))
    .map((node) => ({ node, rect: { ...absolutePosition(node, index), ...alignSize(node) } }));
}

/** Writes new absolute positions back; locked nodes stay; members become relative to their parent. */
function writeBack(nodes: ZezazeNode[], moved: Map<string, XY>): ZezazeNode[] {
  const index = indexNodes(nodes);
  let changed = false;
  const out = nodes.map((node) => {
    const target = moved.get(node.id);
    if (!target || isNodePositionLocked(node)) return node;
    const parent = node.parentId ? index.get(node.parentId) : undefined;
    const origin = parent ? absolutePosition(parent, index) : { x: 0, y: 0 };
    const position = { x: Math.round(target.x - origin.x), y: Math.round(target.y - origin.y) };
    if (position.x === node.position.x && position.y === node.position.y) return node;
    changed = true;
    return { ...node, position };
  });
  return changed ? out : nodes;
}

export function alignPositions(nodes: ZezazeNode[], ids: readonly string[], mode: AlignMode): ZezazeNode[] {
  const items = selection(nodes, ids);
  if (items.length < 2) return nodes;
  const rects = items.map((i) => i.rect);
  const minX = Math.min(...rects.map((r) => r.x));
  const minY = Math.min(...rects.map((r) => r.y));
  const maxRight = Math.max(...rects.map((r) => r.x + r.width));
  const maxBottom = Math.max(...rects.map((r) => r.y + r.height));
  const meanCx = rects.reduce((s, r) => s + r.x + r.width / 2, 0) / rects.length;
  const meanCy = rects.reduce((s, r) => s + r.y + r.height / 2, 0) / rects.length;
  const moved = new Map<string, XY>();
  for (const { node, rect: r } of items) {
    const at = { x: r.x, y: r.y };
    switch (mode) {
      case 'align-left':
        at.x = minX;
        break;
      case 'align-right':
        at.x = maxRight - r.width;
        break;
      case 'align-top':
        at.y = minY;
        break;
      case 'align-bottom':
        at.y = maxBottom - r.height;
        break;
      case 'align-center-h':
        at.x = meanCx - r.width / 2;
        break;
      case 'align-center-v':
        at.y = meanCy - r.height / 2;
        break;
      default: {
        const never: never = mode;
        return never;
      }
    }
    moved.set(node.id, at);
  }
  return writeBack(nodes, moved);
}

export function distributePositions(nodes: ZezazeNode[], ids: readonly string[], mode: DistributeMode): ZezazeNode[] {
  const items = selection(nodes, ids);
  if (items.length < 3) return nodes;
  const horizontal = mode === 'distribute-h';
  const start = (r: Rect) => (horizontal ? r.x : r.y);
  const length = (r: Rect) => (horizontal ? r.width : r.height);
  const sorted = [...items].sort(
    (a, b) =>
      start(a.rect) - start(b.rect) ||
      start(a.rect) + length(a.rect) / 2 - (start(b.rect) + length(b.rect) / 2) ||
      (a.node.id < b.node.id ? -1 : a.node.id > b.node.id ? 1 : 0),
  );
  const first = Math.min(...sorted.map((i) => start(i.rect)));
  const last = Math.max(...sorted.map((i) => start(i.rect) + length(i.rect)));
  const total = sorted.reduce((s, i) => s + length(i.rect), 0);
  const gap = (last - first - total) / (sorted.length - 1);
  const moved = new Map<string, XY>();
  let cursor = first;
  for (const { node, rect } of sorted) {
    moved.set(node.id, horizontal ? { x: cursor, y: rect.y } : { x: rect.x, y: cursor });
    cursor += length(rect) + gap;
  }
  return writeBack(nodes, moved);
}

/** New positions of the movable top-level nodes, in layers that follow the edges. */
export function tidyUpLayout({ nodes, edges }: { nodes: readonly ZezazeNode[]; edges: readonly ZezazeEdge[] }): Map<string, XY> {
  const result = new Map<string, XY>();
  const top = nodes.filter((n) => !n.parentId);
  const locked = top.filter((n) => isNodePositionLocked(n));
  const movable = top.filter((n) => !isNodePositionLocked(n));
  if (movable.length === 0) return result;
  const sizes = new Map(top.map((n) => [n.id, sizeOrDefault(n)]));
  const movableIds = new Set(movable.map((n) => n.id));

  const successors = new Map<string, Set<string>>(movable.map((n) => [n.id, new Set()]));
  const inDegree = new Map<string, number>(movable.map((n) => [n.id, 0]));
  for (const edge of edges) {
    if (edge.source === edge.target || !movableIds.has(edge.source) || !movableIds.has(edge.target)) continue;
    const next = successors.get(edge.source)!;
    if (next.has(edge.target)) continue;
    next.add(edge.target);
    inDegree.set(edge.target, inDegree.get(edge.target)! + 1);
  }

  const layerOf = new Map<string, number>();
  const queue: string[] = [];
  for (const n of movable) {
    if (inDegree.get(n.id) === 0) {
      layerOf.set(n.id, 0);
      queue.push(n.id);
    }
  }
  for (let head = 0; head < queue.length; head++) {
    const id = queue[head]!;
    for (const next of successors.get(id)!) {
      layerOf.set(next, Math.max(layerOf.get(next) ?? 0, layerOf.get(id)! + 1));
      const remaining = inDegree.get(next)! - 1;
      inDegree.set(next, remaining);
      if (remaining === 0) queue.push(next);
    }
  }
  let highest = Math.max(-1, ...layerOf.values());
  // Nodes on or behind a cycle without an entry: one new layer each, in list order.
  const reached = new Set(queue);
  for (const n of movable) {
    if (!reached.has(n.id)) layerOf.set(n.id, ++highest);
  }

  const layers: ZezazeNode[][] = [];
  for (const n of movable) (layers[layerOf.get(n.id)!] ??= []).push(n);

  const index = indexNodes(nodes);
  const obstacles: Rect[] = locked.map((n) => ({ ...absolutePosition(n, index), ...sizes.get(n.id)! }));
  let columnX = 0;
  for (const layer of layers) {
    if (!layer || layer.length === 0) continue;
    const column = [...layer].sort((a, b) => a.position.y - b.position.y);
    const total = column.reduce((s, n) => s + sizes.get(n.id)!.height, 0) + layout.margin * (column.length - 1);
    let y = snap(-total / 2);
    const placed: Rect[] = [];
    for (const n of column) {
      const size = sizes.get(n.id)!;
      const x = snap(columnX);
      let rect = { x, y, ...size };
      while ([...obstacles, ...placed].some((o) => collides(rect, o, layout.margin))) {
        rect = { ...rect, y: snap(rect.y + size.height + layout.margin) };
      }
      placed.push(rect);
      result.set(n.id, { x: rect.x, y: rect.y });
      y = rect.y + size.height + layout.margin;
    }
    columnX += snap(Math.max(...column.map((n) => sizes.get(n.id)!.width))) + layout.sourceGap;
  }
  return result;
}
