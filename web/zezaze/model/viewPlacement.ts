// Placing new nodes where the user sees them: one or several nodes placed
// together (a batch of results, a draft and its note) go to the nearest free
// place inside the part of the canvas that is seen, what covers it left out;
// when the view has no such place and may move, it moves once, by the least
// distance, keeping the source in view. Nodes that cannot be shown with the
// others land out of sight, never half in it or under what covers the view.
import { defaultNodeSize, layout } from './catalogue';
import { absolutePosition, givenSize, indexNodes, overlaps, positiveNumber, snapPosition, type NodeIndex } from './geometry';
import { joinGap, nearObstacles, offsetCost, ringPoints, slotTest, type NearObstacles, type Obstacle } from './placement';
import type { Rect, Size, Viewport, XY, ZezazeNode } from './types';

/** What of the canvas the user sees: its size and the parts drawn over it (minimap, controls, banners), in canvas pixels. */
export interface ShownArea {
  width: number;
  height: number;
  covered: readonly Rect[];
}

/** Room kept between a node placed in view and the canvas's edges or what covers it, in canvas pixels. */
export const inViewClearance = 12;

/** How far past the view, in canvas units, a place is looked for that the view can move to. */
const moveReach = 24 * layout.grid;

const still: XY = { x: 0, y: 0 };
const zoomOf = (viewport: Viewport) => Math.max(0.01, viewport.zoom === 0 ? 1 : viewport.zoom);
const onScreen = (r: Rect, v: Viewport): Rect => {
  const z = zoomOf(v);
  return { x: r.x * z + v.x, y: r.y * z + v.y, width: r.width * z, height: r.height * z };
};
const movedBy = (v: Viewport, shift: XY): Viewport => ({ ...v, x: v.x + shift.x, y: v.y + shift.y });

/** Whether a screen rectangle is clear of what covers the view, by the clearance. */
function clearOfCovers(r: Rect, area: ShownArea): boolean {
  const c = inViewClearance;
  return !area.covered.some((cover) => overlaps(r, { x: cover.x - c, y: cover.y - c, width: cover.width + 2 * c, height: cover.height + 2 * c }));
}

/** Whether a node at a position is seen whole: inside the shown canvas and clear of what covers it. */
export function seenWhole(position: XY, footprint: Size, viewport: Viewport, area: ShownArea): boolean {
  const r = onScreen({ ...position, ...footprint }, viewport);
  const c = inViewClearance;
  if (r.x < c || r.y < c || r.x + r.width > area.width - c || r.y + r.height > area.height - c) return false;
  return clearOfCovers(r, area);
}

/** Whether no part of a node at a position is drawn on the canvas. */
const outOfSight = (position: XY, footprint: Size, viewport: Viewport, area: ShownArea) =>
  !overlaps(onScreen({ ...position, ...footprint }, viewport), { x: 0, y: 0, width: area.width, height: area.height });

/** Whether a node at a position is seen whole or not at all. */
const notHalfSeen = (viewport: Viewport, area: ShownArea) => (p: XY, footprint: Size) => seenWhole(p, footprint, viewport, area) || outOfSight(p, footprint, viewport, area);

/** The moves, per axis, that keep every rectangle inside the shown canvas: whole screen pixels; undefined when there are none. */
function insideMoves(screen: readonly Rect[], area: ShownArea) {
  const c = inViewClearance;
  const low = { x: Math.ceil(Math.max(...screen.map((r) => c - r.x))), y: Math.ceil(Math.max(...screen.map((r) => c - r.y))) };
  const high = {
    x: Math.floor(Math.min(...screen.map((r) => area.width - c - r.x - r.width))),
    y: Math.floor(Math.min(...screen.map((r) => area.height - c - r.y - r.height))),
  };
  if (high.x < low.x || high.y < low.y) return undefined;
  return { low, high, clamp: (s: XY) => ({ x: Math.min(Math.max(s.x, low.x), high.x), y: Math.min(Math.max(s.y, low.y), high.y) }) };
}

/**
 * The least move of the view, in screen pixels, after which every canvas rectangle is seen whole (inside the shown
 * canvas and clear of what covers it); zero when they are already; undefined when no move shows them all.
 */
export function leastShift(rects: readonly Rect[], viewport: Viewport, area: ShownArea): XY | undefined {
  const screen = rects.map((r) => onScreen(r, viewport));
  const inside = insideMoves(screen, area);
  if (!inside) return undefined;
  const base = inside.clamp(still);
  const c = inViewClearance;
  const shows = (s: XY) => screen.every((r) => clearOfCovers({ ...r, x: r.x + s.x, y: r.y + s.y }, area));
  if (shows(base)) return base;
  // Past what covers the view on one of its four sides, for each rectangle, whichever is the least move.
  let best: XY | undefined;
  const consider = (s: XY) => {
    if ((!best || Math.hypot(s.x, s.y) < Math.hypot(best.x, best.y)) && shows(s)) best = s;
  };
  for (const cover of area.covered) {
    for (const r of screen) {
      consider(inside.clamp({ x: Math.floor(cover.x - c - (r.x + r.width)), y: base.y }));
      consider(inside.clamp({ x: Math.ceil(cover.x + cover.width + c - r.x), y: base.y }));
      consider(inside.clamp({ x: base.x, y: Math.floor(cover.y - c - (r.y + r.height)) }));
      consider(inside.clamp({ x: base.x, y: Math.ceil(cover.y + cover.height + c - r.y) }));
    }
  }
  return best;
}

/** How much of a screen rectangle lies under what covers the view (the clearance included). */
function coveredArea(r: Rect, area: ShownArea): number {
  const c = inViewClearance;
  return area.covered.reduce((sum, cover) => {
    const w = Math.min(r.x + r.width, cover.x + cover.width + c) - Math.max(r.x, cover.x - c);
    const h = Math.min(r.y + r.height, cover.y + cover.height + c) - Math.max(r.y, cover.y - c);
    return sum + (w > 0 && h > 0 ? w * h : 0);
  }, 0);
}

/**
 * The least move of the view after which a canvas rectangle is seen whole; zero when it is already. A rectangle
 * larger than the view is shown from its top left; one that cannot clear what covers the view is shown inside it
 * with the least of it covered.
 */
export function revealShift(rect: Rect, viewport: Viewport, area: ShownArea): XY {
  const least = leastShift([rect], viewport, area);
  if (least) return least;
  const r = onScreen(rect, viewport);
  const c = inViewClearance;
  const axis = (at: number, size: number, room: number) => {
    const low = Math.ceil(c - at);
    const high = Math.floor(room - c - at - size);
    return high < low ? [low] : [Math.min(Math.max(0, low), high), low, high];
  };
  let best = { shift: still, covered: Infinity, distance: Infinity };
  for (const x of axis(r.x, r.width, area.width)) {
    for (const y of axis(r.y, r.height, area.height)) {
      const covered = coveredArea({ ...r, x: r.x + x, y: r.y + y }, area);
      const distance = Math.hypot(x, y);
      if (covered < best.covered || (covered === best.covered && distance < best.distance)) best = { shift: { x, y }, covered, distance };
    }
  }
  return best.shift;
}

/** A node's rectangle for placing others beside it; one not drawn yet counts at the size its type is made with. */
function standingRect(node: ZezazeNode, index: NodeIndex): Rect {
  const given = givenSize(node);
  const fallback = defaultNodeSize(node.type ?? '');
  return {
    ...absolutePosition(node, index),
    width: positiveNumber(node.measured?.width) ?? given.width ?? fallback.width,
    height: positiveNumber(node.measured?.height) ?? given.height ?? fallback.height,
  };
}

/** Nodes placed together, laid out as one block: each node's offset from the block's top left, and the block's size. */
interface Block {
  offsets: XY[];
  size: Size;
}

/**
 * The blocks nodes placed together can form, a single column first, then more columns (filled top to bottom), the
 * nodes a margin apart and on the grid. Every other column stands half a row lower: the edge from the source to one
 * of its nodes, running behind the column before it, comes out between two of that column's nodes, not level with a
 * node's handle as if it joined the two.
 */
function blockLayouts(footprints: readonly Size[]): Block[] {
  const cell = { width: Math.max(...footprints.map((f) => f.width)), height: Math.max(...footprints.map((f) => f.height)) };
  const pitch = { x: snapUp(cell.width + layout.margin), y: snapUp(cell.height + layout.margin) };
  const halfRow = Math.round(pitch.y / 2 / (layout.grid / 2)) * (layout.grid / 2);
  const blocks: Block[] = [];
  let lastRows = 0;
  for (let columns = 1; columns <= footprints.length; columns++) {
    const rows = Math.ceil(footprints.length / columns);
    if (rows === lastRows) continue;
    lastRows = rows;
    const used = Math.ceil(footprints.length / rows);
    const column = (i: number) => Math.floor(i / rows);
    blocks.push({
      offsets: footprints.map((_, i) => ({ x: column(i) * pitch.x, y: (i % rows) * pitch.y + (column(i) % 2) * halfRow })),
      size: { width: (used - 1) * pitch.x + cell.width, height: (rows - 1) * pitch.y + cell.height + (used > 1 ? halfRow : 0) },
    });
  }
  return blocks;
}

const snapUp = (v: number) => Math.ceil(v / layout.grid) * layout.grid;

export interface InViewQuery {
  /** Where the canvas's own rules put the first node: the search starts there. */
  start: XY;
  /** The sizes of the nodes placed together, in order. */
  footprints: readonly Size[];
  existingNodes: readonly ZezazeNode[];
  viewport: Viewport;
  /** What of the canvas is seen; without it (no view) the nodes take the canvas's own places. */
  area?: ShownArea | null;
  /** The node the new ones are joined to: they stay right of it, their edges clear, and a move keeps it in view. */
  joinedTo?: ZezazeNode;
  /** The user asked for these nodes: the view may move to them. */
  mayMove?: boolean;
}

export interface InViewPlacement {
  positions: XY[];
  /** The move of the view, in screen pixels: zero when it stays. */
  shift: XY;
}

/** What the search of one query works with. */
interface Search {
  q: InViewQuery;
  start: XY;
  obstacles: readonly Obstacle[];
  near: NearObstacles;
  joined?: Obstacle;
  /** Whether a footprint at a point is free of the existing nodes (and, joined, right of the source, its edge clear). */
  fits: (p: XY, footprint: Size) => boolean;
}

interface Candidate {
  block: Block;
  order: number;
  dx: number;
  dy: number;
  ring: number;
  cost: number;
  /** The least the view must move for the block (and the source) to lie inside it, what covers it left aside. */
  bound: number;
}

/** The least move, along one axis, that brings the span from `low` to `high` inside the room less the clearance; undefined when it is too long. */
function axisBound(low: number, high: number, room: number): number | undefined {
  const c = inViewClearance;
  const least = c - low;
  const most = room - c - high;
  if (most < least) return undefined;
  return least > 0 ? least : most < 0 ? -most : 0;
}

/**
 * The nearest block of the first nodes that can be seen whole: in the view as it is, else (when it may move) after
 * the least move that also keeps the source whole.
 */
function searchBlock(s: Search, area: ShownArea, footprints: readonly Size[], fineness = 1): InViewPlacement | undefined {
  const { q, start } = s;
  const v = q.viewport;
  const z = zoomOf(v);
  const c = inViewClearance;
  // Zoomed out, grid points closer than a grid step on screen are not worth telling apart.
  const step = (layout.grid * Math.max(1, Math.round(1 / z))) / fineness;
  const view = { x: (c - v.x) / z, y: (c - v.y) / z, width: (area.width - 2 * c) / z, height: (area.height - 2 * c) / z };
  const src = q.mayMove ? s.joined?.rect : undefined;
  const srcScreen = src && onScreen(src, v);
  const candidates: Candidate[] = [];
  blockLayouts(footprints).forEach((block, order) => {
    if (block.size.width > view.width || block.size.height > view.height) return;
    // Joined, the block stands right of its source, and with a move both are to be seen.
    if (src && src.width + joinGap + block.size.width > view.width) return;
    // Where the block's top left may lie: in the view, or within reach of it when the view may move (and with the
    // source, no further from it than the view is wide or high).
    const reach = q.mayMove ? { x: Math.min(view.width, moveReach), y: Math.min(view.height, moveReach) } : still;
    let x0 = view.x - reach.x;
    let x1 = view.x + view.width + reach.x - block.size.width;
    let y0 = view.y - reach.y;
    let y1 = view.y + view.height + reach.y - block.size.height;
    if (src) {
      x0 = Math.max(x0, src.x + src.width - view.width);
      x1 = Math.min(x1, src.x + view.width - block.size.width);
      y0 = Math.max(y0, src.y + src.height - view.height);
      y1 = Math.min(y1, src.y + view.height - block.size.height);
    }
    const [w, h] = [block.size.width * z, block.size.height * z];
    for (let dx = Math.ceil((x0 - start.x) / step); dx <= Math.floor((x1 - start.x) / step); dx++) {
      const left = (start.x + dx * step) * z + v.x;
      const bx = axisBound(Math.min(left, srcScreen?.x ?? left), Math.max(left + w, srcScreen ? srcScreen.x + srcScreen.width : left + w), area.width);
      if (bx === undefined || (!q.mayMove && bx > 0)) continue;
      for (let dy = Math.ceil((y0 - start.y) / step); dy <= Math.floor((y1 - start.y) / step); dy++) {
        const top = (start.y + dy * step) * z + v.y;
        const by = axisBound(Math.min(top, srcScreen?.y ?? top), Math.max(top + h, srcScreen ? srcScreen.y + srcScreen.height : top + h), area.height);
        if (by === undefined || (!q.mayMove && by > 0)) continue;
        candidates.push({ block, order, dx, dy, ring: Math.max(Math.abs(dx), Math.abs(dy)), cost: offsetCost(dx, dy), bound: Math.hypot(bx, by) });
      }
    }
  });
  candidates.sort((a, b) => a.bound - b.bound || a.ring - b.ring || a.cost - b.cost || a.order - b.order || a.dx - b.dx || a.dy - b.dy);

  let best: (InViewPlacement & { distance: number }) | undefined;
  for (const { block, dx, dy, bound } of candidates) {
    if (best && bound >= best.distance) break;
    const at = { x: start.x + dx * step, y: start.y + dy * step };
    const rects = block.offsets.map((o, i) => ({ x: at.x + o.x, y: at.y + o.y, ...footprints[i]! }));
    const shift = q.mayMove ? leastShift(src ? [...rects, src] : rects, v, area) : rects.every((r) => seenWhole(r, r, v, area)) ? still : undefined;
    if (!shift) continue;
    const distance = Math.hypot(shift.x, shift.y);
    if (best && distance >= best.distance) continue;
    if (!rects.every((r) => s.fits(r, r))) continue;
    best = { positions: rects.map((r) => ({ x: r.x, y: r.y })), shift, distance };
    if (distance === 0) break;
  }
  return best && { positions: best.positions, shift: best.shift };
}

function* startThenRings(start: XY): Generator<XY> {
  yield start;
  yield* ringPoints(start);
}

/** A block on the grid; a single node, when no grid point has room, on the half grid (a narrow view beside the minimap). */
const search = (s: Search, area: ShownArea, footprints: readonly Size[]) =>
  searchBlock(s, area, footprints) ?? (footprints.length === 1 ? searchBlock(s, area, footprints, 2) : undefined);

/**
 * Each node in turn at the nearest free grid point from the start (those placed before it standing in the way too)
 * that passes the extra test. Nodes of one size resume the search where the one before them was placed: what was
 * taken or refused before still is.
 */
function inTurn(s: Search, footprints: readonly Size[], placed: readonly Rect[], extra: (p: XY, footprint: Size) => boolean = () => true): XY[] {
  const standing: Obstacle[] = placed.map((rect, i) => ({ id: `placed-${i}`, rect }));
  const fits = slotTest((r) => (standing.length ? s.near(r).concat(standing) : s.near(r)), layout.margin, s.joined);
  let points: Iterator<XY> | undefined;
  let last: Size | undefined;
  return footprints.map((footprint) => {
    const free = (p: XY) => fits(p, footprint) && extra(p, footprint);
    if (!points || last?.width !== footprint.width || last.height !== footprint.height) points = startThenRings(s.start);
    last = footprint;
    let at: XY | undefined;
    for (let next = points.next(); !next.done; next = points.next()) {
      if (free(next.value)) {
        at = next.value;
        break;
      }
    }
    if (!at) {
      const right = Math.max(s.start.x, ...s.obstacles.map((o) => o.rect.x + o.rect.width), ...standing.map((o) => o.rect.x + o.rect.width));
      at = snapPosition({ x: right + layout.margin, y: s.start.y });
    }
    standing.push({ id: `placed-${standing.length}`, rect: { ...at, ...footprint } });
    return at;
  });
}

/**
 * Where nodes placed together go, and how the view moves. The most of them, in order, that can be seen whole
 * form a block at the nearest free place in view; when none is free and the view may move, at the place the least
 * move of the view shows, the source kept whole. The others land out of sight (never half in it, nor under what
 * covers the view). When not even the first can be seen, all take the canvas's nearest places out of sight, or, when
 * the view may move, the canvas's own places, the view going to the first.
 */
export function placeInView(q: InViewQuery): InViewPlacement {
  const index = indexNodes(q.existingNodes);
  const obstacles: Obstacle[] = q.existingNodes.map((n) => ({ id: n.id, rect: standingRect(n, index) }));
  const joined = q.joinedTo ? { id: q.joinedTo.id, rect: standingRect(q.joinedTo, index) } : undefined;
  const near = nearObstacles(obstacles);
  // Blocks overlap: the same place is asked about again and again.
  const test = slotTest(near, layout.margin, joined);
  const known = new Map<string, boolean>();
  const fits = (p: XY, f: Size) => {
    const key = `${p.x},${p.y},${f.width},${f.height}`;
    let free = known.get(key);
    if (free === undefined) known.set(key, (free = test(p, f)));
    return free;
  };
  const s: Search = { q, start: snapPosition(q.start), obstacles, near, joined, fits };
  const area = q.area;
  const n = q.footprints.length;
  if (area && n > 0) {
    // All of them, else the most that can be seen (found by halving: where more nodes fit, fewer do).
    let shown = search(s, area, q.footprints);
    let count = n;
    if (!shown) {
      for (let low = 1, high = n - 1; low <= high; ) {
        const mid = (low + high) >> 1;
        const found = search(s, area, q.footprints.slice(0, mid));
        if (found) [shown, count, low] = [found, mid, mid + 1];
        else high = mid - 1;
      }
    }
    if (shown) {
      const after = movedBy(q.viewport, shown.shift);
      const placed = shown.positions.map((p, i) => ({ ...p, ...q.footprints[i]! }));
      const rest = inTurn(s, q.footprints.slice(count), placed, notHalfSeen(after, area));
      return { positions: [...shown.positions, ...rest], shift: shown.shift };
    }
  }
  // A view that stays does not get nodes half in it either; one that moves goes to the first.
  const positions = inTurn(s, q.footprints, [], area && !q.mayMove ? notHalfSeen(q.viewport, area) : undefined);
  const first = positions[0];
  const shift = q.mayMove && area && first ? revealShift({ ...first, ...q.footprints[0]! }, q.viewport, area) : still;
  return { positions, shift };
}
