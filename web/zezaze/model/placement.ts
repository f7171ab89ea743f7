// Where a new node goes: next to its source, at the requested point or in the
// visible centre, moved to the nearest free grid point (a node joined to its
// source stays right of it, the edge between them clear); and the column of
// the nodes an owner owns (a workbench's shot bridges) and their drafts.
// Keeping new nodes where the user sees them is viewPlacement's.
import { catalogue, defaultNodeSize, layout, traitsOf } from './catalogue';
import { absolutePosition, collides, indexNodes, nodeRect, nodeSize, overlaps, snap, snapPosition } from './geometry';
import type { Rect, Size, Viewport, XY, ZezazeNode } from './types';

/** Rings searched around the start point before giving up and going right of everything. */
export const ringLimit = 64;

export interface FreeSlotQuery {
  existingNodes: readonly ZezazeNode[];
  nodeType: string;
  requestedPosition: XY;
  footprint?: Size;
  margin?: number;
  /** The node the new one is joined to (one of the existing nodes): see `joinedSlotTest`. */
  joinedTo?: ZezazeNode;
}

/** Room between a source's right edge and a node joined to it, so the edge between them shows. */
export const joinGap = layout.margin;
/** Points sampled along an edge's curve, joined by straight pieces, to find the nodes it would run behind. */
const edgeSamples = 16;
/** Room an edge keeps from the nodes it passes: one that grazes a corner reads as running behind it. */
const edgeClearance = 12;
/** Room for the label the canvas draws at the middle of an edge (its role's name). */
const edgeLabelSize: Size = { width: 120, height: 28 };

/** A point of the spline the canvas draws from a right handle to a left handle (control points at mid width). */
function splinePoint(from: XY, to: XY, t: number): XY {
  const bend = Math.abs(to.x - from.x) / 2;
  const u = 1 - t;
  const [a, b, c, d] = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
  return { x: a * from.x + b * (from.x + bend) + c * (to.x - bend) + d * to.x, y: (a + b) * from.y + (c + d) * to.y };
}


/** Whether the straight piece from one point to another enters a rectangle (clipped against its four sides). */
function pieceEnters(p: XY, q: XY, r: Rect): boolean {
  let [enter, leave] = [0, 1];
  const dx = q.x - p.x;
  const dy = q.y - p.y;
  for (const [step, room] of [
    [-dx, p.x - r.x],
    [dx, r.x + r.width - p.x],
    [-dy, p.y - r.y],
    [dy, r.y + r.height - p.y],
  ] as const) {
    if (step === 0) {
      if (room <= 0) return false;
      continue;
    }
    const t = room / step;
    if (step < 0) enter = Math.max(enter, t);
    else leave = Math.min(leave, t);
    if (enter >= leave) return false;
  }
  return true;
}

/** Whether the edge from one handle to another, its label included, runs clear of every rectangle, by the edge clearance. */
function edgeRunsClear(from: XY, to: XY, obstacles: readonly Rect[]): boolean {
  const c = edgeClearance;
  const grown = obstacles.map((o) => ({ x: o.x - c, y: o.y - c, width: o.width + 2 * c, height: o.height + 2 * c }));
  const middle = splinePoint(from, to, 0.5);
  const label = { x: middle.x - edgeLabelSize.width / 2, y: middle.y - edgeLabelSize.height / 2, ...edgeLabelSize };
  if (obstacles.some((o) => overlaps(o, label))) return false;
  let last = from;
  for (let i = 1; i <= edgeSamples; i++) {
    const p = splinePoint(from, to, i / edgeSamples);
    if (grown.some((o) => pieceEnters(last, p, o))) return false;
    last = p;
  }
  return true;
}

/** A node standing in the way of a new one. */
export interface Obstacle {
  id: string;
  rect: Rect;
}

/** The obstacles that may touch a rectangle: all of them, or those an index keeps near it. */
export type NearObstacles = (r: Rect) => readonly Obstacle[];

/** Side of the buckets of an obstacle index, in canvas units. */
const bucketSize = 480;
/** Below this many obstacles a plain list is as quick as an index. */
const indexFrom = 64;

/** Obstacles by the buckets they cover, so that a test near one place reads only the nodes near it. */
export function nearObstacles(obstacles: readonly Obstacle[]): NearObstacles {
  if (obstacles.length < indexFrom) return () => obstacles;
  const buckets = new Map<string, number[]>();
  const span = (r: Rect) => ({
    x0: Math.floor(r.x / bucketSize),
    x1: Math.floor((r.x + r.width) / bucketSize),
    y0: Math.floor(r.y / bucketSize),
    y1: Math.floor((r.y + r.height) / bucketSize),
  });
  obstacles.forEach((o, i) => {
    const s = span(o.rect);
    for (let bx = s.x0; bx <= s.x1; bx++) {
      for (let by = s.y0; by <= s.y1; by++) {
        const key = `${bx},${by}`;
        const bucket = buckets.get(key);
        if (bucket) bucket.push(i);
        else buckets.set(key, [i]);
      }
    }
  });
  // Which query last took an obstacle, so that one covering several buckets is taken once.
  const taken = new Int32Array(obstacles.length);
  let query = 0;
  return (r) => {
    const s = span(r);
    if ((s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > buckets.size) return obstacles;
    query += 1;
    const found: Obstacle[] = [];
    for (let bx = s.x0; bx <= s.x1; bx++) {
      for (let by = s.y0; by <= s.y1; by++) {
        for (const i of buckets.get(`${bx},${by}`) ?? []) {
          if (taken[i] === query) continue;
          taken[i] = query;
          found.push(obstacles[i]!);
        }
      }
    }
    return found;
  };
}

/** The rectangle an edge from one handle to another, its label and its clearance can reach. */
function edgeReach(from: XY, to: XY): Rect {
  const x = Math.min(from.x, to.x) - edgeLabelSize.width / 2 - edgeClearance;
  const y = Math.min(from.y, to.y) - edgeLabelSize.height / 2 - edgeClearance;
  return { x, y, width: Math.abs(to.x - from.x) + edgeLabelSize.width + 2 * edgeClearance, height: Math.abs(to.y - from.y) + edgeLabelSize.height + 2 * edgeClearance };
}

const grown = (r: Rect, m: number): Rect => ({ x: r.x - m, y: r.y - m, width: r.width + 2 * m, height: r.height + 2 * m });

/**
 * Whether a footprint at a point is free: clear of every obstacle by the margin; and, for a node joined to a
 * source, right of the source (the edge leaves its right handle and enters the new node's left one) with the
 * edge between them running behind no other node.
 */
export function slotTest(near: NearObstacles, margin: number, joinedTo?: Obstacle): (p: XY, footprint: Size) => boolean {
  const clear = (p: XY, footprint: Size) => {
    const r = { ...p, ...footprint };
    return !near(grown(r, margin)).some((o) => collides(r, o.rect, margin));
  };
  if (!joinedTo) return clear;
  const source = joinedTo.rect;
  const handle = { x: source.x + source.width, y: source.y + source.height / 2 };
  return (p, footprint) => {
    if (p.x < handle.x + joinGap || !clear(p, footprint)) return false;
    const to = { x: p.x, y: p.y + footprint.height / 2 };
    const others = near(edgeReach(handle, to)).filter((o) => o.id !== joinedTo.id).map((o) => o.rect);
    return edgeRunsClear(handle, to, others);
  };
}

const obstaclesOf = (nodes: readonly ZezazeNode[], index: ReadonlyMap<string, ZezazeNode>): Obstacle[] => nodes.map((n) => ({ id: n.id, rect: nodeRect(n, index) }));
const joinedRect = (node: ZezazeNode | undefined, index: ReadonlyMap<string, ZezazeNode>): Obstacle | undefined => (node ? { id: node.id, rect: nodeRect(node, index) } : undefined);

/** The candidates of the free-slot search after its start: the rings around it, cheapest first. */
export function* ringPoints(start: XY): Generator<XY> {
  for (let r = 1; r <= ringLimit; r++) {
    for (const offset of ring(r)) yield { x: start.x + layout.grid * offset.x, y: start.y + layout.grid * offset.y };
  }
}

/** The first candidate of the rings around a start, cheapest first, that passes the test. */
function searchRings(start: XY, free: (p: XY) => boolean): XY | undefined {
  for (const candidate of ringPoints(start)) if (free(candidate)) return candidate;
  return undefined;
}

/** The cost of a grid offset within its ring: near, then right over left, below over above, same row. */
export const offsetCost = (dx: number, dy: number) => 100 * Math.hypot(dx, dy) + (dx < 0 ? 30 : 0) + (dy < 0 ? 10 : 0) + Math.abs(dy);

/** The order of the free-slot search between two grid offsets from its start: nearer ring, then cheaper, then generation order. */
function ringOrder(a: XY, b: XY): number {
  const ra = Math.max(Math.abs(a.x), Math.abs(a.y));
  const rb = Math.max(Math.abs(b.x), Math.abs(b.y));
  return ra - rb || offsetCost(a.x, a.y) - offsetCost(b.x, b.y) || a.x - b.x || a.y - b.y;
}

/** Grid offsets of one ring, cheapest first: near, then right over left, below over above, same row. */
function ringOffsets(r: number): XY[] {
  const offsets: XY[] = [];
  for (let dx = -r; dx <= r; dx++) {
    for (let dy = -r; dy <= r; dy++) {
      if (Math.max(Math.abs(dx), Math.abs(dy)) === r) offsets.push({ x: dx, y: dy });
    }
  }
  return offsets.sort(ringOrder);
}

const ringCache: XY[][] = [];
const ring = (r: number) => (ringCache[r] ??= ringOffsets(r));

export function findFreeSlot({ existingNodes, nodeType, requestedPosition, footprint, margin = layout.margin, joinedTo }: FreeSlotQuery): XY {
  const start = snapPosition(requestedPosition);
  if (existingNodes.length === 0) return start;
  const index = indexNodes(existingNodes);
  const obstacles = obstaclesOf(existingNodes, index);
  const size = footprint ?? defaultNodeSize(nodeType);
  const test = slotTest(nearObstacles(obstacles), margin, joinedRect(joinedTo, index));
  const free = (p: XY) => test(p, size);
  if (free(start)) return start;
  const found = searchRings(start, free);
  if (found) return found;
  const right = Math.max(...obstacles.map((o) => o.rect.x + o.rect.width));
  const top = Math.min(...obstacles.map((o) => o.rect.y));
  return snapPosition({ x: right + layout.margin, y: top });
}

export interface PlacementQuery {
  nodeType: string;
  requestedPosition?: XY;
  sourceNode?: ZezazeNode;
  existingNodes: readonly ZezazeNode[];
  viewport?: Viewport;
  viewportSize?: Size;
  footprint?: Size;
}

/**
 * The free-slot search from its start point: a shot bridge's place in its workbench's column, the requested
 * point, the point right of the source (the node then stays right of it, its edge clear), or the visible centre.
 */
export function placeNewNode(q: PlacementQuery): XY {
  const index = indexNodes(q.existingNodes);
  const slot = (start: XY, joinedTo?: ZezazeNode) =>
    findFreeSlot({ existingNodes: q.existingNodes, nodeType: q.nodeType, requestedPosition: start, footprint: q.footprint, joinedTo });
  const owned = traitsOf(q.nodeType).ownedBy;
  if (owned && q.sourceNode?.type === owned.ownerType) {
    return slot(ownedColumnPosition(q.sourceNode, q.existingNodes, q.nodeType));
  }
  if (!q.requestedPosition && q.sourceNode) {
    const at = absolutePosition(q.sourceNode, index);
    return slot({ x: at.x + nodeSize(q.sourceNode).width + layout.sourceGap, y: at.y }, q.sourceNode);
  }
  let start: XY = { x: 0, y: 0 };
  if (q.requestedPosition) start = q.requestedPosition;
  else if (q.viewport && q.viewportSize && q.viewportSize.width > 0 && q.viewportSize.height > 0) {
    const z = Math.max(0.01, q.viewport.zoom === 0 ? 1 : q.viewport.zoom);
    start = { x: (-q.viewport.x + q.viewportSize.width / 2) / z, y: (-q.viewport.y + q.viewportSize.height / 2) / z };
  }
  return slot(start);
}

const workbenchFallback = { width: 720, height: 460 };

/** The next place in the column right of an owner where the nodes of this type it owns stand, one under another. */
export function ownedColumnPosition(workbench: ZezazeNode, nodes: readonly ZezazeNode[], type: string, bridgeHeight = 160): XY {
  const idField = traitsOf(type).ownedBy?.idField ?? '';
  const index = indexNodes(nodes);
  const at = absolutePosition(workbench, index);
  const width = workbench.measured?.width ?? workbenchFallback.width;
  const height = workbench.measured?.height ?? workbenchFallback.height;
  const x = snap(at.x + width + layout.sourceGap);
  const bridges = nodes
    .filter((n) => n.type === type && n.data[idField] === workbench.id)
    .sort((a, b) => a.position.y - b.position.y);
  const lowest = bridges[bridges.length - 1];
  if (!lowest) return { x, y: snap(at.y + height / 2 - bridgeHeight / 2) };
  return { x, y: snap(lowest.position.y + nodeSize(lowest).height + layout.margin) };
}

export function draftPositionBesideBridge(
  bridge: ZezazeNode,
  workbench: ZezazeNode,
  bridgeColumnWidth = 240,
  nodes: readonly ZezazeNode[] = [bridge, workbench],
): XY {
  const index = indexNodes(nodes);
  const wb = absolutePosition(workbench, index);
  const br = absolutePosition(bridge, index);
  const width = workbench.measured?.width ?? workbenchFallback.width;
  return {
    x: snap(wb.x + width + layout.sourceGap + bridgeColumnWidth + layout.sourceGap),
    y: snap(br.y + nodeSize(bridge).height / 2 - 250),
  };
}

/** The type whose nodes an owner of this type owns, by their trait; undefined when no type names it. */
const ownedTypeOf = (ownerType: string | undefined) => catalogue.find((d) => d.traits.ownedBy?.ownerType === ownerType)?.type;

/** Where an owner's next owned node goes: the next place of its column, or the nearest free grid point from there. */
export const placeNextOwnedNode = (owner: ZezazeNode, nodes: readonly ZezazeNode[], type = ownedTypeOf(owner.type) ?? ''): XY =>
  placeNewNode({ nodeType: type, sourceNode: owner, existingNodes: nodes });
/** The names the workbench's callers (production, the agent's hands) use: a workbench owns its shot bridges. */
export const placeNextShotBridge = placeNextOwnedNode;
export const placeBesideBridge = draftPositionBesideBridge;
