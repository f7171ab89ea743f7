// Where a new node goes: next to its source, at the requested point or in the
// visible centre, moved to the nearest free grid point; a node the user or a
// tool adds is then kept where it can be seen, the view moving by the least
// distance when it has no room; and the columns of shot bridges and their
// drafts beside a storyboard workbench.
import { defaultNodeSize, layout, traitsOf } from './catalogue';
import { absolutePosition, collides, indexNodes, nodeRect, nodeSize, snap, snapPosition } from './geometry';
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

const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;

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

/**
 * Whether a footprint at a point is free: clear of every obstacle by the margin; and, for a node joined to a
 * source, right of the source (the edge leaves its right handle and enters the new node's left one) with the
 * edge between them running behind no other node.
 */
function slotTest(obstacles: readonly { id: string; rect: Rect }[], footprint: Size, margin: number, joinedTo?: Rect & { id: string }): (p: XY) => boolean {
  const clear = (p: XY) => !obstacles.some((o) => collides({ ...p, ...footprint }, o.rect, margin));
  if (!joinedTo) return clear;
  const handle = { x: joinedTo.x + joinedTo.width, y: joinedTo.y + joinedTo.height / 2 };
  const others = obstacles.filter((o) => o.id !== joinedTo.id).map((o) => o.rect);
  return (p) => p.x >= handle.x + joinGap && clear(p) && edgeRunsClear(handle, { x: p.x, y: p.y + footprint.height / 2 }, others);
}

const obstaclesOf = (nodes: readonly ZezazeNode[], index: ReadonlyMap<string, ZezazeNode>) => nodes.map((n) => ({ id: n.id, rect: nodeRect(n, index) }));
const joinedRect = (node: ZezazeNode | undefined, index: ReadonlyMap<string, ZezazeNode>) => (node ? { id: node.id, ...nodeRect(node, index) } : undefined);

/** The first candidate of the rings around a start, cheapest first, that passes the test. */
function searchRings(start: XY, free: (p: XY) => boolean): XY | undefined {
  for (let r = 1; r <= ringLimit; r++) {
    for (const offset of ring(r)) {
      const candidate = { x: start.x + layout.grid * offset.x, y: start.y + layout.grid * offset.y };
      if (free(candidate)) return candidate;
    }
  }
  return undefined;
}

/** Grid offsets of one ring, cheapest first: near, then right over left, below over above, same row. */
function ringOffsets(r: number): XY[] {
  const offsets: { x: number; y: number; cost: number }[] = [];
  for (let dx = -r; dx <= r; dx++) {
    for (let dy = -r; dy <= r; dy++) {
      if (Math.max(Math.abs(dx), Math.abs(dy)) !== r) continue;
      const cost = 100 * Math.hypot(dx, dy) + (dx < 0 ? 30 : 0) + (dy < 0 ? 10 : 0) + Math.abs(dy);
      offsets.push({ x: dx, y: dy, cost });
    }
  }
  // Array sort is stable: equal costs keep the generation order.
  return offsets.sort((a, b) => a.cost - b.cost);
}

const ringCache: XY[][] = [];
const ring = (r: number) => (ringCache[r] ??= ringOffsets(r));

export function findFreeSlot({ existingNodes, nodeType, requestedPosition, footprint, margin = layout.margin, joinedTo }: FreeSlotQuery): XY {
  const start = snapPosition(requestedPosition);
  if (existingNodes.length === 0) return start;
  const index = indexNodes(existingNodes);
  const obstacles = obstaclesOf(existingNodes, index);
  const free = slotTest(obstacles, footprint ?? defaultNodeSize(nodeType), margin, joinedRect(joinedTo, index));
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

/** What of the canvas the user sees: its size and the parts drawn over it (minimap, controls, banners), in canvas pixels. */
export interface ShownArea {
  width: number;
  height: number;
  covered: readonly Rect[];
}

/** Room kept between a node placed in view and the canvas's edges or what covers it, in canvas pixels. */
export const inViewClearance = 12;

const zoomOf = (viewport: Viewport) => Math.max(0.01, viewport.zoom === 0 ? 1 : viewport.zoom);

/** Whether a node at a position is seen whole: inside the shown canvas and clear of what covers it. */
export function seenWhole(position: XY, footprint: Size, viewport: Viewport, area: ShownArea): boolean {
  const z = zoomOf(viewport);
  const r: Rect = { x: position.x * z + viewport.x, y: position.y * z + viewport.y, width: footprint.width * z, height: footprint.height * z };
  const c = inViewClearance;
  if (r.x < c || r.y < c || r.x + r.width > area.width - c || r.y + r.height > area.height - c) return false;
  return !area.covered.some((cover) => overlaps(r, { x: cover.x - c, y: cover.y - c, width: cover.width + 2 * c, height: cover.height + 2 * c }));
}

/**
 * The placed position when the node is seen whole there. Otherwise the nearest free grid point (the free-slot
 * search's rings around the nearest place in view) where it is, by the same rules (a node joined to a source stays
 * right of it, its edge clear); the placed position when there is none (the node is larger than the free view, or
 * the view is full), which the caller then brings into view.
 */
export function keepInView(placed: XY, footprint: Size, existingNodes: readonly ZezazeNode[], viewport: Viewport, area: ShownArea, joinedTo?: ZezazeNode): XY {
  const z = zoomOf(viewport);
  const seen = (p: XY) => seenWhole(p, footprint, viewport, area);
  if (seen(placed)) return placed;
  const c = inViewClearance;
  const left = (c - viewport.x) / z;
  const top = (c - viewport.y) / z;
  const right = (area.width - c - viewport.x) / z - footprint.width;
  const bottom = (area.height - c - viewport.y) / z - footprint.height;
  if (right < left || bottom < top) return placed;
  // Only nodes near the view can stand in the way of a place in it (or of the edge to it).
  const margin = layout.margin;
  const index = indexNodes(existingNodes);
  const shownFlow: Rect = { x: -viewport.x / z - margin, y: -viewport.y / z - margin, width: area.width / z + 2 * margin, height: area.height / z + 2 * margin };
  const obstacles = obstaclesOf(existingNodes, index).filter((o) => overlaps(o.rect, shownFlow));
  const fits = slotTest(obstacles, footprint, margin, joinedRect(joinedTo, index));
  const free = (p: XY) => seen(p) && fits(p);
  // The search starts from the place in view nearest to where the node would have gone.
  const start = snapPosition({ x: Math.min(Math.max(placed.x, left), right), y: Math.min(Math.max(placed.y, top), bottom) });
  if (free(start)) return start;
  return searchRings(start, free) ?? placed;
}

/**
 * The least move of the view, in screen pixels, after which a canvas rectangle is seen whole (inside the shown
 * canvas and clear of what covers it); zero when it is already. A rectangle larger than the view is shown from
 * its top left.
 */
export function revealShift(rect: Rect, viewport: Viewport, area: ShownArea): XY {
  const z = zoomOf(viewport);
  const c = inViewClearance;
  const r: Rect = { x: rect.x * z + viewport.x, y: rect.y * z + viewport.y, width: rect.width * z, height: rect.height * z };
  // Whole screen pixels, rounded away from the edge they clear.
  const axis = (at: number, size: number, room: number) => {
    const low = Math.ceil(c - at);
    const high = Math.floor(room - c - at - size);
    return high < low ? low : Math.min(Math.max(0, low), high);
  };
  const inside = { x: axis(r.x, r.width, area.width), y: axis(r.y, r.height, area.height) };
  const clearOfCovers = (shift: XY) => seenWhole(rect, rect, { ...viewport, x: viewport.x + shift.x, y: viewport.y + shift.y }, area);
  if (clearOfCovers(inside)) return inside;
  // Past what covers the view on one of its four sides, whichever is the least move.
  const moved = { x: r.x + inside.x, y: r.y + inside.y };
  const around = area.covered.flatMap((cover) => [
    { x: inside.x + Math.floor(cover.x - c - (moved.x + r.width)), y: inside.y },
    { x: inside.x + Math.ceil(cover.x + cover.width + c - moved.x), y: inside.y },
    { x: inside.x, y: inside.y + Math.floor(cover.y - c - (moved.y + r.height)) },
    { x: inside.x, y: inside.y + Math.ceil(cover.y + cover.height + c - moved.y) },
  ]);
  const best = around.filter(clearOfCovers).sort((a, b) => Math.hypot(a.x, a.y) - Math.hypot(b.x, b.y))[0];
  return best ?? inside;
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

const shotBridgeType = 'shotBridgeNode';

/** Where a workbench's shot bridges stand, one under another. */
export const shotBridgePosition = (workbench: ZezazeNode, nodes: readonly ZezazeNode[], bridgeHeight?: number): XY =>
  ownedColumnPosition(workbench, nodes, shotBridgeType, bridgeHeight);

/** Where a workbench's next shot bridge goes: the next place of its column, or the nearest free grid point from there. */
export const placeNextShotBridge = (workbench: ZezazeNode, nodes: readonly ZezazeNode[]): XY =>
  placeNewNode({ nodeType: shotBridgeType, sourceNode: workbench, existingNodes: nodes });
/** The name the production documents use. */
export const placeBesideBridge = draftPositionBesideBridge;
