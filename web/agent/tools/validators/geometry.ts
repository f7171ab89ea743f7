// Structure inputs and the geometry they need: move, layout, group and batch
// deletion inputs, stored positions from absolute ones, the collision preview
// of a set of moves and the relative placement beside a reference node.
import { defaultNodeSize, indexNodes, type XY, type ZezazeNode } from '../../../zezaze';
import { exactKeys, finite, isObject, isOneOf, keysWithin, nonBlank, rejected, type Data, type Rejected } from './shared';

/** Coordinates beyond this are refused as inputs and never tried as candidates. */
export const maxCoordinate = 1_000_000;
export const maxMoveGap = 10_000;
/** Two boxes closer than this on both axes collide in the preview. */
export const previewGap = 18;
export const maxPlacementCandidates = 1_024;

const coordinate = (v: unknown): v is number => finite(v) && Math.abs(v) <= maxCoordinate;
const directions = ['right', 'left', 'above', 'below'] as const;
const gapUnits = ['pixels', 'target-width', 'target-height'] as const;

export type MoveRequest =
  | { kind: 'absolute'; position: XY }
  | { kind: 'relative'; referenceNodeId: string; referenceVersion: string; direction: (typeof directions)[number]; minimumGap: { unit: (typeof gapUnits)[number]; value: number } };

export function parseNodeMoveActionVNext(input: unknown): { status: 'ready'; request: MoveRequest } | Rejected {
  const refuse = rejected('invalid-node-move-input');
  if (!isObject(input)) return refuse;
  if (exactKeys(input, ['position'])) {
    const p = input.position;
    if (!isObject(p) || !exactKeys(p, ['x', 'y']) || !coordinate(p.x) || !coordinate(p.y)) return refuse;
    return { status: 'ready', request: { kind: 'absolute', position: { x: p.x, y: p.y } } };
  }
  if (!exactKeys(input, ['placement'])) return refuse;
  const p = input.placement;
  if (!isObject(p) || !exactKeys(p, ['referenceNodeId', 'referenceVersion', 'direction', 'minimumGap'])) return refuse;
  const { referenceNodeId, referenceVersion, direction, minimumGap: gap } = p;
  if (!nonBlank(referenceNodeId) || !nonBlank(referenceVersion) || !isOneOf(directions, direction) || !isObject(gap) || !exactKeys(gap, ['unit', 'value'])) return refuse;
  const { unit, value } = gap;
  if (!isOneOf(gapUnits, unit) || !finite(value) || value < 0 || value > maxMoveGap) return refuse;
  return { status: 'ready', request: { kind: 'relative', referenceNodeId, referenceVersion, direction, minimumGap: { unit, value } } };
}

export interface NodePosition {
  nodeId: string;
  x: number;
  y: number;
}

const isNodePosition = (p: unknown): p is NodePosition => isObject(p) && exactKeys(p, ['nodeId', 'x', 'y']) && nonBlank(p.nodeId) && coordinate(p.x) && coordinate(p.y);

export function parseLayoutActionVNext(input: unknown): { status: 'ready'; positions: NodePosition[] } | Rejected {
  const refuse = rejected('invalid-layout-input');
  const typed: unknown[] = isObject(input) && exactKeys(input, ['positions']) && Array.isArray(input.positions) ? input.positions : [];
  if (typed.length < 2 || !typed.every(isNodePosition) || new Set(typed.map((p) => p.nodeId)).size !== typed.length) return refuse;
  return { status: 'ready', positions: typed.map((p) => ({ nodeId: p.nodeId, x: p.x, y: p.y })) };
}

export function parseGroupCreateActionVNext(input: unknown): { status: 'ready'; data: Data } | Rejected {
  if (!isObject(input) || !keysWithin(input, ['title', 'workflowStage']) || !nonBlank(input.title)) return rejected('invalid-group-input');
  if (input.workflowStage !== undefined && typeof input.workflowStage !== 'string') return rejected('invalid-group-input');
  const title = input.title.trim();
  const data: Data = { displayName: title, label: title, isCollapsed: false };
  if (nonBlank(input.workflowStage)) data.workflowStage = input.workflowStage.trim();
  return { status: 'ready', data };
}

export interface GroupPatch {
  groupId: string;
  title?: string;
  addMemberIds: string[];
  removeMemberIds: string[];
}

export function parseGroupPatchActionVNext(input: unknown): { status: 'ready'; patch: GroupPatch } | Rejected {
  const refuse = rejected('invalid-group-patch-input');
  if (!isObject(input) || !keysWithin(input, ['groupId', 'title', 'addMemberIds', 'removeMemberIds']) || !nonBlank(input.groupId)) return refuse;
  const { title } = input;
  if (title !== undefined && (typeof title !== 'string' || title === '')) return refuse;
  const list = (v: unknown): string[] | undefined => (v === undefined ? [] : Array.isArray(v) && v.every(nonBlank) && new Set(v).size === v.length ? v : undefined);
  const add = list(input.addMemberIds);
  const remove = list(input.removeMemberIds);
  if (!add || !remove || add.includes(input.groupId) || remove.includes(input.groupId) || add.some((id) => remove.includes(id))) return refuse;
  if (title === undefined && add.length === 0 && remove.length === 0) return refuse;
  const patch: GroupPatch = { groupId: input.groupId, addMemberIds: add, removeMemberIds: remove };
  if (title !== undefined) patch.title = title;
  return { status: 'ready', patch };
}

export const parseBatchDeleteActionVNext = (input: unknown): { status: 'ready' } | Rejected =>
  isObject(input) && Object.keys(input).length === 0 ? { status: 'ready' } : rejected('invalid-batch-delete-input');

// ---------------------------------------------------------------------------
// Positions, locks and collisions

const positive = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined);

/** Measured size, else width and height, else style size, else the type's default. */
export function boxSize(node: ZezazeNode): { width: number; height: number } {
  const style: { width?: unknown; height?: unknown } = node.style ?? {};
  const fallback = defaultNodeSize(node.type ?? '');
  return {
    width: positive(node.measured?.width) ?? positive(node.width) ?? positive(style.width) ?? fallback.width,
    height: positive(node.measured?.height) ?? positive(node.height) ?? positive(style.height) ?? fallback.height,
  };
}

/** Absolute positions with some stored positions replaced; a cycle or a missing parent stops the walk. */
function absoluteWith(nodes: readonly ZezazeNode[], stored: ReadonlyMap<string, XY>): Map<string, XY> {
  const index = indexNodes(nodes);
  const out = new Map<string, XY>();
  const walk = (node: ZezazeNode, seen: Set<string>): XY => {
    const known = out.get(node.id);
    if (known) return known;
    const own = stored.get(node.id) ?? node.position;
    const parent = node.parentId ? index.get(node.parentId) : undefined;
    let at: XY = { x: own.x, y: own.y };
    if (parent && !seen.has(parent.id)) {
      seen.add(node.id);
      const base = walk(parent, seen);
      at = { x: own.x + base.x, y: own.y + base.y };
    }
    out.set(node.id, at);
    return at;
  };
  for (const node of nodes) {
    if (out.has(node.id)) continue;
    // Most nodes sit at the root: their place is their own, with no walk to start.
    if (!node.parentId) {
      const own = stored.get(node.id) ?? node.position;
      out.set(node.id, { x: own.x, y: own.y });
    } else walk(node, new Set([node.id]));
  }
  return out;
}

export function lockedNodeSet(nodes: readonly ZezazeNode[]): Set<string> {
  const index = indexNodes(nodes);
  const locked = new Set<string>();
  for (const node of nodes) {
    if (node.data?.isPositionLocked !== true) continue;
    let at: ZezazeNode | undefined = node;
    while (at && !locked.has(at.id)) {
      locked.add(at.id);
      at = at.parentId ? index.get(at.parentId) : undefined;
    }
  }
  return locked;
}

/** Each node's stored position for its absolute one; a parent in the list counts at its new place. */
export function toStoredPositions(nodes: readonly ZezazeNode[], absolute: readonly NodePosition[]): NodePosition[] | undefined {
  const index = indexNodes(nodes);
  const wanted = new Map(absolute.map((p) => [p.nodeId, { x: p.x, y: p.y }]));
  const resolve = (node: ZezazeNode, seen: Set<string>): XY | undefined => {
    const given = wanted.get(node.id);
    if (given) return given;
    if (seen.has(node.id)) return undefined;
    seen.add(node.id);
    if (!node.parentId) return { ...node.position };
    const parent = index.get(node.parentId);
    if (!parent) return undefined;
    const base = resolve(parent, seen);
    return base ? { x: base.x + node.position.x, y: base.y + node.position.y } : undefined;
  };
  const out: NodePosition[] = [];
  for (const p of absolute) {
    const node = index.get(p.nodeId);
    if (!node) return undefined;
    const parent = node.parentId ? index.get(node.parentId) : undefined;
    if (node.parentId && !parent) return undefined;
    const base = parent ? resolve(parent, new Set([node.id])) : { x: 0, y: 0 };
    if (!base) return undefined;
    out.push({ nodeId: p.nodeId, x: p.x - base.x, y: p.y - base.y });
  }
  return out;
}

export interface CollisionPreview {
  status: 'safe' | 'conflict';
  wouldMoveNodeIds: string[];
  manuallyPositionedTargetIds: string[];
  missingTargetIds: string[];
  introducedCollisions: { firstNodeId: string; secondNodeId: string }[];
}

type Box = XY & { width: number; height: number };
const close = (a: Box, b: Box) =>
  a.x < b.x + b.width + previewGap && a.x + a.width + previewGap > b.x && a.y < b.y + b.height + previewGap && a.y + a.height + previewGap > b.y;

/** What every preview of one graph shares, built once when many previews are tried. */
export interface GeometryIndex {
  index: Map<string, ZezazeNode>;
  before: Map<string, XY>;
  children: Map<string, ZezazeNode[]>;
  /** Each node's box where it stands now. */
  boxes: Map<string, Box>;
  /** Nodes by the grid cells their box (widened by the gap) covers, so a moved box meets only its neighbours. */
  cells: Map<number, ZezazeNode[]>;
}

const cellSize = 512;
/** Cells are keyed by one number; rows wider than this stride would share keys only past 10^9 pixels. */
const cellStride = 4_194_304;
const cellsOf = (box: Box, visit: (key: number) => void) => {
  const x1 = Math.floor((box.x + box.width + previewGap) / cellSize);
  const y0 = Math.floor((box.y - previewGap) / cellSize);
  const y1 = Math.floor((box.y + box.height + previewGap) / cellSize);
  for (let cx = Math.floor((box.x - previewGap) / cellSize); cx <= x1; cx++) {
    for (let cy = y0; cy <= y1; cy++) visit(cx * cellStride + cy);
  }
};

export function indexGeometry(nodes: readonly ZezazeNode[]): GeometryIndex {
  const children = new Map<string, ZezazeNode[]>();
  for (const node of nodes) {
    if (!node.parentId) continue;
    const list = children.get(node.parentId);
    if (list) list.push(node);
    else children.set(node.parentId, [node]);
  }
  const before = absoluteWith(nodes, new Map());
  const boxes = new Map<string, Box>();
  const cells = new Map<number, ZezazeNode[]>();
  for (const node of nodes) {
    const at = before.get(node.id)!;
    const box = { x: at.x, y: at.y, ...boxSize(node) };
    boxes.set(node.id, box);
    cellsOf(box, (key) => {
      const bucket = cells.get(key);
      if (bucket) bucket.push(node);
      else cells.set(key, [node]);
    });
  }
  return { index: indexNodes(nodes), before, children, boxes, cells };
}

const ancestorIds = (node: ZezazeNode, index: ReadonlyMap<string, ZezazeNode>) => {
  const out = new Set<string>();
  let at = node.parentId ? index.get(node.parentId) : undefined;
  while (at && !out.has(at.id)) {
    out.add(at.id);
    at = at.parentId ? index.get(at.parentId) : undefined;
  }
  return out;
};

/** Only moved nodes are compared with the rest; a node never collides with its own group ancestors. */
export function previewLayoutCollisions(nodes: readonly ZezazeNode[], stored: readonly NodePosition[], prepared: GeometryIndex = indexGeometry(nodes)): CollisionPreview {
  const { index, before, children, boxes, cells } = prepared;
  const missing = stored.filter((p) => !index.has(p.nodeId)).map((p) => p.nodeId);
  const moves = new Map(stored.filter((p) => index.has(p.nodeId)).map((p) => [p.nodeId, { x: p.x, y: p.y }]));
  // Only the moved nodes and what they hold can change place.
  const affected = new Set<string>();
  const collect = (id: string) => {
    if (affected.has(id)) return;
    affected.add(id);
    for (const child of children.get(id) ?? []) collect(child.id);
  };
  for (const id of moves.keys()) collect(id);
  const after = new Map<string, XY>();
  const afterOf = (node: ZezazeNode, depth = 0): XY => {
    if (!affected.has(node.id)) return before.get(node.id)!;
    const known = after.get(node.id);
    if (known) return known;
    const own = moves.get(node.id) ?? node.position;
    const parent = node.parentId ? index.get(node.parentId) : undefined;
    const base = parent && depth < nodes.length ? afterOf(parent, depth + 1) : { x: 0, y: 0 };
    const at = { x: own.x + base.x, y: own.y + base.y };
    after.set(node.id, at);
    return at;
  };
  const moved = [...affected].map((id) => index.get(id)!).filter((n) => {
    const a = before.get(n.id)!;
    const b = afterOf(n);
    return a.x !== b.x || a.y !== b.y;
  });
  const movedBoxes = new Map<string, Box>();
  for (const n of moved) {
    const at = afterOf(n);
    const box = boxes.get(n.id)!;
    movedBoxes.set(n.id, { x: at.x, y: at.y, width: box.width, height: box.height });
  }
  const boxAfter = (id: string) => movedBoxes.get(id) ?? boxes.get(id)!;
  const pairs = new Map<string, { firstNodeId: string; secondNodeId: string }>();
  const seen = new Set<ZezazeNode>();
  for (const m of moved) {
    const mBefore = boxes.get(m.id)!;
    const mAfter = movedBoxes.get(m.id)!;
    let mine: Set<string> | undefined;
    const meet = (other: ZezazeNode) => {
      if (other.id === m.id || seen.has(other)) return;
      seen.add(other);
      if (!close(mAfter, boxAfter(other.id)) || close(mBefore, boxes.get(other.id)!)) return;
      mine ??= ancestorIds(m, index);
      if (mine.has(other.id) || ancestorIds(other, index).has(m.id)) return;
      const [first, second] = m.id < other.id ? [m.id, other.id] : [other.id, m.id];
      pairs.set(`${first}+${second}`, { firstNodeId: first, secondNodeId: second });
    };
    // Unmoved nodes near the moved box, and every other moved node wherever it went.
    seen.clear();
    for (const other of moved) meet(other);
    cellsOf(mAfter, (key) => {
      const bucket = cells.get(key);
      if (bucket) for (const n of bucket) meet(n);
    });
  }
  const introduced = [...pairs.entries()].sort(([a], [b]) => (a < b ? -1 : 1)).map(([, pair]) => pair);
  return {
    status: missing.length > 0 || introduced.length > 0 ? 'conflict' : 'safe',
    wouldMoveNodeIds: moved.map((n) => n.id),
    manuallyPositionedTargetIds: moved.filter((n) => n.data?.isPositionManuallyAdjusted === true).map((n) => n.id),
    missingTargetIds: missing,
    introducedCollisions: introduced,
  };
}

/**
 * Whether moving one node that holds no others to an absolute box would bring it
 * closer than the gap to a node it was not already close to; the placement asks
 * this of every candidate, so it stops at the first such node.
 */
function soleMoveCollides(prepared: GeometryIndex, node: ZezazeNode, box: Box, ancestors: ReadonlySet<string>): boolean {
  const { cells, boxes, index } = prepared;
  const from = boxes.get(node.id)!;
  let hit = false;
  cellsOf(box, (key) => {
    if (hit) return;
    for (const other of cells.get(key) ?? []) {
      if (other.id === node.id || ancestors.has(other.id)) continue;
      const otherBox = boxes.get(other.id)!;
      if (close(box, otherBox) && !close(from, otherBox) && !ancestorIds(other, index).has(node.id)) {
        hit = true;
        return;
      }
    }
  });
  return hit;
}

/**
 * The nearest collision-free place on the asked side of a reference node. The
 * candidates are every pairing of the anchor's and the other nodes' edge lines;
 * only the 1,024 nearest are tried, taken in order from the two axes sorted
 * apart, so the full grid is never built.
 */
export function placeRelativeToReference(
  nodes: readonly ZezazeNode[],
  targetId: string,
  request: Extract<MoveRequest, { kind: 'relative' }>,
): { status: 'placed'; position: XY; requestedAnchor: XY; avoidedCollisionCount: number } | Rejected {
  const refuse = rejected('relative-node-move-placement-unavailable');
  const prepared = indexGeometry(nodes);
  const { index, before, boxes } = prepared;
  const target = index.get(targetId);
  const reference = index.get(request.referenceNodeId);
  if (!target || !reference || target.id === reference.id) return refuse;
  const size = boxes.get(target.id)!;
  const refSize = boxes.get(reference.id)!;
  const ref = before.get(reference.id)!;
  const gap = request.minimumGap.unit === 'target-width' ? request.minimumGap.value * size.width : request.minimumGap.unit === 'target-height' ? request.minimumGap.value * size.height : request.minimumGap.value;
  const anchor: XY =
    request.direction === 'right'
      ? { x: ref.x + refSize.width + gap, y: ref.y }
      : request.direction === 'left'
        ? { x: ref.x - size.width - gap, y: ref.y }
        : request.direction === 'below'
          ? { x: ref.x, y: ref.y + refSize.height + gap }
          : { x: ref.x, y: ref.y - size.height - gap };
  const xs = new Set([anchor.x]);
  const ys = new Set([anchor.y]);
  for (const node of nodes) {
    if (node.id === target.id) continue;
    const at = before.get(node.id)!;
    const s = boxes.get(node.id)!;
    xs.add(at.x - size.width - previewGap).add(at.x + s.width + previewGap);
    ys.add(at.y - size.height - previewGap).add(at.y + s.height + previewGap);
  }
  const usable = (v: number) => Number.isFinite(v) && Math.abs(v) <= maxCoordinate;
  const side = (v: number, a: number, dir: 'up' | 'down' | 'any') => (dir === 'up' ? v >= a : dir === 'down' ? v <= a : true);
  const xDir = request.direction === 'right' ? 'up' : request.direction === 'left' ? 'down' : 'any';
  const yDir = request.direction === 'below' ? 'up' : request.direction === 'above' ? 'down' : 'any';
  const axis = (values: Set<number>, a: number, dir: 'up' | 'down' | 'any') =>
    [...values].filter((v) => usable(v) && side(v, a, dir)).map((v) => ({ v, d: (v - a) ** 2 })).sort((p, q) => p.d - q.d || p.v - q.v);
  const ax = axis(xs, anchor.x, xDir);
  const ay = axis(ys, anchor.y, yDir);
  if (ax.length === 0 || ay.length === 0) return refuse;
  // The k nearest pairings by (distance, y, x): a frontier over the two sorted axes.
  const heap: [number, number][] = [[0, 0]];
  const queued = new Set(['0,0']);
  const cost = ([i, j]: [number, number]) => ax[i]!.d + ay[j]!.d;
  const less = (a: [number, number], b: [number, number]) => cost(a) - cost(b) || ay[a[1]]!.v - ay[b[1]]!.v || ax[a[0]]!.v - ax[b[0]]!.v;
  const push = (cell: [number, number]) => {
    heap.push(cell);
    let i = heap.length - 1;
    while (i > 0) {
      const up = (i - 1) >> 1;
      if (less(heap[i]!, heap[up]!) >= 0) break;
      [heap[i], heap[up]] = [heap[up]!, heap[i]!];
      i = up;
    }
  };
  const pop = (): [number, number] => {
    const top = heap[0]!;
    const last = heap.pop()!;
    if (heap.length > 0) {
      heap[0] = last;
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        const r = l + 1;
        let m = i;
        if (l < heap.length && less(heap[l]!, heap[m]!) < 0) m = l;
        if (r < heap.length && less(heap[r]!, heap[m]!) < 0) m = r;
        if (m === i) break;
        [heap[i], heap[m]] = [heap[m]!, heap[i]!];
        i = m;
      }
    }
    return top;
  };
  const parent = target.parentId ? before.get(target.parentId) : undefined;
  // A group carries its members along, which only the whole preview follows.
  const holdsOthers = prepared.children.has(target.id);
  const from = before.get(target.id)!;
  const targetAncestors = ancestorIds(target, index);
  for (let tried = 0; tried < maxPlacementCandidates && heap.length > 0; tried++) {
    const [i, j] = pop();
    const neighbours: [number, number][] = [
      [i + 1, j],
      [i, j + 1],
    ];
    for (const next of neighbours) {
      const key = `${next[0]},${next[1]}`;
      if (next[0] < ax.length && next[1] < ay.length && !queued.has(key)) {
        queued.add(key);
        push(next);
      }
    }
    const at = { x: ax[i]!.v, y: ay[j]!.v };
    if (!holdsOthers) {
      const moves = at.x !== from.x || at.y !== from.y;
      if (moves && !soleMoveCollides(prepared, target, { ...at, width: size.width, height: size.height }, targetAncestors)) {
        return { status: 'placed', position: at, requestedAnchor: anchor, avoidedCollisionCount: tried };
      }
      continue;
    }
    const storedAt = parent ? { x: at.x - parent.x, y: at.y - parent.y } : at;
    const preview = previewLayoutCollisions(nodes, [{ nodeId: target.id, ...storedAt }], prepared);
    if (preview.status === 'safe' && preview.wouldMoveNodeIds.includes(target.id)) {
      return { status: 'placed', position: at, requestedAnchor: anchor, avoidedCollisionCount: tried };
    }
  }
  return refuse;
}
