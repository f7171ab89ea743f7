// Placing new nodes where the user sees them: alone or several together, on an
// empty or a crowded canvas, beside a source near the view's edges, around what
// covers the view, and the view's one least move when there is no room.
import { describe, expect, it } from 'vitest';

import { inViewClearance, placeInView, revealShift, seenWhole, type InViewQuery, type ShownArea } from './viewPlacement';
import type { Rect, Size, Viewport, XY, ZezazeNode } from './types';

const box = (id: string, x: number, y: number, w: number, h: number, type = 'textNode'): ZezazeNode => ({
  id,
  type,
  position: { x, y },
  measured: { width: w, height: h },
  data: {},
});

// A 1000 x 600 canvas whose bottom right holds the minimap and the controls; a larger one for batches that fit.
const minimap = { x: 700, y: 460, width: 288, height: 128 };
const small: ShownArea = { width: 1000, height: 600, covered: [minimap] };
const large: ShownArea = { width: 1400, height: 900, covered: [{ x: 1100, y: 760, width: 288, height: 128 }] };
const atOrigin: Viewport = { x: 0, y: 0, zoom: 1 };
const result: Size = { width: 184, height: 224 };
const note: Size = { width: 240, height: 160 };
const source = (x: number, y: number) => box('src', x, y, 480, 360, 'imageNode');

const rectOf = (n: ZezazeNode): Rect => ({ ...n.position, width: n.measured?.width ?? 240, height: n.measured?.height ?? 240 });
const apart = (a: Rect, b: Rect, margin: number) =>
  a.x + a.width + margin <= b.x || b.x + b.width + margin <= a.x || a.y + a.height + margin <= b.y || b.y + b.height + margin <= a.y;
const screenOf = (r: Rect, v: Viewport): Rect => ({ x: r.x * v.zoom + v.x, y: r.y * v.zoom + v.y, width: r.width * v.zoom, height: r.height * v.zoom });
const outOfSight = (r: Rect, v: Viewport, area: ShownArea) => !(() => {
  const s = screenOf(r, v);
  return s.x < area.width && s.x + s.width > 0 && s.y < area.height && s.y + s.height > 0;
})();

/** What every placement holds: nodes clear of the others, each seen whole or out of sight, and a source that is joined kept in view by a move. */
function checkPlacement(q: InViewQuery, placed: { positions: XY[]; shift: XY }) {
  const after = { ...q.viewport, x: q.viewport.x + placed.shift.x, y: q.viewport.y + placed.shift.y };
  const rects = placed.positions.map((p, i) => ({ ...p, ...q.footprints[i]! }));
  rects.forEach((r, i) => {
    for (const n of q.existingNodes) expect(apart(r, rectOf(n), 40), `node ${i} clear of ${n.id}`).toBe(true);
    rects.slice(i + 1).forEach((other, j) => expect(apart(r, other, 40), `nodes ${i} and ${i + j + 1} apart`).toBe(true));
    if (q.area) expect(seenWhole(r, r, after, q.area) || outOfSight(r, after, q.area), `node ${i} seen whole or out of sight`).toBe(true);
    if (q.joinedTo) expect(r.x, `node ${i} right of its source`).toBeGreaterThanOrEqual(rectOf(q.joinedTo).x + rectOf(q.joinedTo).width + 40);
  });
  if (!q.mayMove) expect(placed.shift).toEqual({ x: 0, y: 0 });
  else if (q.joinedTo && q.area) expect(seenWhole(q.joinedTo.position, rectOf(q.joinedTo), after, q.area), 'the source seen whole').toBe(true);
  return { after, seen: rects.filter((r) => q.area && seenWhole(r, r, after, q.area)).length };
}

describe('placing new nodes in view', () => {
  const wall = box('wall', -100, -100, 1400, 590);
  it.each<[string, InViewQuery, { positions?: XY[]; shift?: XY; seen?: number }]>([
    ['on an empty canvas, a place in view kept', { start: { x: 120, y: 120 }, footprints: [result], existingNodes: [], viewport: atOrigin, area: small }, { positions: [{ x: 120, y: 120 }], shift: { x: 0, y: 0 } }],
    // Under the minimap: the nearest place clear of it, above (fewer rings than left of it).
    ['under the minimap', { start: { x: 720, y: 420 }, footprints: [result], existingNodes: [], viewport: atOrigin, area: small }, { positions: [{ x: 720, y: 180 }], shift: { x: 0, y: 0 } }],
    // What covers the top of the view (a banner) is left out like the minimap.
    ['under a banner at the top', { start: { x: 120, y: 20 }, footprints: [note], existingNodes: [], viewport: atOrigin, area: { ...small, covered: [{ x: 0, y: 0, width: 1000, height: 60 }] } }, { positions: [{ x: 120, y: 120 }] }],
    ['panned and zoomed out', { start: { x: 3000, y: 0 }, footprints: [result], existingNodes: [], viewport: { x: 200, y: 100, zoom: 0.5 }, area: small }, { seen: 1, shift: { x: 0, y: 0 } }],
    // A view narrowed by a panel, the minimap beside: no grid point has room for a draft, the half grid has.
    [
      'a narrow view beside the minimap',
      { start: { x: 120, y: 120 }, footprints: [{ width: 480, height: 360 }], existingNodes: [], viewport: { x: -420, y: 0, zoom: 1 }, area: { width: 552, height: 596, covered: [{ x: 270, y: 428, width: 270, height: 156 }] } },
      { positions: [{ x: 450, y: 30 }] },
    ],
    // A crowded view: the one free strip, however far from where the user asked.
    ['a crowded view with one free strip', { start: { x: 300, y: 300 }, footprints: [{ width: 240, height: 100 }], existingNodes: [box('wall', -100, -100, 1400, 500)], viewport: atOrigin, area: small }, { positions: [{ x: 300, y: 480 }], seen: 1 }],
    // No room in view: the view moves once, by the least distance (up, not to the right of the wall).
    ['no room in view, the view may move', { start: { x: 300, y: 300 }, footprints: [note], existingNodes: [wall], viewport: atOrigin, area: small, mayMove: true }, { positions: [{ x: 300, y: 540 }], shift: { x: 0, y: -112 } }],
    // ... or, when it stays, the nearest place out of sight rather than one half in it.
    ['no room in view, the view stays', { start: { x: 300, y: 300 }, footprints: [note], existingNodes: [wall], viewport: atOrigin, area: small }, { positions: [{ x: 300, y: 600 }], shift: { x: 0, y: 0 }, seen: 0 }],
    // Beside a source at the right edge: the nearest place right of it (60, not 120, past it) and the least move.
    ['beside a source at the right edge', { start: { x: 1020, y: 60 }, footprints: [result], existingNodes: [source(420, 60)], joinedTo: source(420, 60), viewport: atOrigin, area: small, mayMove: true }, { positions: [{ x: 960, y: 60 }], shift: { x: -156, y: 0 } }],
    // A source half below the view: the move brings it in whole, with its result clear of the minimap.
    ['beside a source below the view', { start: { x: 660, y: 400 }, footprints: [result], existingNodes: [source(60, 400)], joinedTo: source(60, 400), viewport: atOrigin, area: small, mayMove: true }, { shift: { x: 0, y: -172 }, seen: 1 }],
    // Four results: one column would be too high, two columns fit beside the source (the second half a row lower), and the view stays.
    [
      'four results beside their source',
      { start: { x: 660, y: 60 }, footprints: [result, result, result, result], existingNodes: [source(60, 60)], joinedTo: source(60, 60), viewport: atOrigin, area: large, mayMove: true },
      { positions: [{ x: 660, y: 60 }, { x: 660, y: 360 }, { x: 900, y: 210 }, { x: 900, y: 510 }], shift: { x: 0, y: 0 } },
    ],
    // Not enough room for four beside the source: the first ones seen, the others out of sight, the source whole.
    ['four results with room for fewer', { start: { x: 660, y: 60 }, footprints: [result, result, result, result], existingNodes: [source(60, 60)], joinedTo: source(60, 60), viewport: atOrigin, area: small, mayMove: true }, {}],
    // A node not drawn yet (a draft just made) stands at the size its type is made with, not the small fallback.
    [
      'beside a node not measured yet',
      { start: { x: 780, y: 180 }, footprints: [note], existingNodes: [{ id: 'draft', type: 'imageNode', position: { x: 480, y: 60 }, data: {} }], viewport: atOrigin, area: small },
      { seen: 1 },
    ],
  ])('%s', (_what, q, expected) => {
    const placed = placeInView(q);
    const { seen } = checkPlacement(q, placed);
    if (expected.positions) expect(placed.positions).toEqual(expected.positions);
    if (expected.shift) expect(placed.shift).toEqual(expected.shift);
    if (expected.seen !== undefined) expect(seen).toBe(expected.seen);
    else expect(seen).toBeGreaterThanOrEqual(1);
    if (q.existingNodes[0]?.id === 'draft') {
      const [p] = placed.positions;
      expect(apart({ ...p!, ...note }, { x: 480, y: 60, width: 480, height: 360 }, 40), 'clear of the draft').toBe(true);
    }
  });

  it('moves no less than the nodes need: ten pixels less and one is not seen whole', () => {
    const q: InViewQuery = { start: { x: 660, y: 400 }, footprints: [result, result], existingNodes: [source(300, 300)], joinedTo: source(300, 300), viewport: atOrigin, area: small, mayMove: true };
    const placed = placeInView(q);
    const moved = Math.hypot(placed.shift.x, placed.shift.y);
    expect(moved).toBeGreaterThan(0);
    const back = { ...atOrigin, x: placed.shift.x * (1 - 10 / moved), y: placed.shift.y * (1 - 10 / moved) };
    const all = [...placed.positions.map((p) => ({ ...p, ...result })), rectOf(source(300, 300))];
    expect(all.every((r) => seenWhole(r, r, back, small))).toBe(false);
    expect(all.every((r) => seenWhole(r, r, { ...atOrigin, ...placed.shift }, small))).toBe(true);
  });

  it('without a view, places the nodes in turn by the canvas rules and keeps the view', () => {
    const placed = placeInView({ start: { x: 600, y: 0 }, footprints: [result, result], existingNodes: [source(0, 0)], joinedTo: source(0, 0), viewport: atOrigin });
    expect(placed.shift).toEqual({ x: 0, y: 0 });
    expect(placed.positions[0]).toEqual({ x: 600, y: 0 });
    expect(apart({ ...placed.positions[0]!, ...result }, { ...placed.positions[1]!, ...result }, 40)).toBe(true);
  });

  it.each([
    ['seen already', { x: 100, y: 100, width: 200, height: 200 }, atOrigin, { x: 0, y: 0 }],
    // Past the right edge by 100 (plus the clearance): the view moves left by that much, not to its middle.
    ['past the right edge', { x: 888, y: 100, width: 200, height: 200 }, atOrigin, { x: -100, y: 0 }],
    ['above the view', { x: 100, y: -50, width: 200, height: 200 }, atOrigin, { x: 0, y: 62 }],
    // Under the minimap: up above it is a shorter move than left of it.
    ['under the minimap', { x: 760, y: 300, width: 200, height: 200 }, atOrigin, { x: 0, y: -52 }],
    ['zoomed out', { x: 1976, y: 100, width: 400, height: 400 }, { x: 0, y: 0, zoom: 0.5 }, { x: -200, y: 0 }],
    // Wider than the view: its left part is shown.
    ['wider than the view', { x: 300, y: 100, width: 1200, height: 200 }, atOrigin, { x: -288, y: 0 }],
    // Too large to clear the minimap anywhere: shown at the top left, where the least of it lies under the minimap.
    ['too large to clear the minimap', { x: 300, y: 700, width: 720, height: 460 }, atOrigin, { x: -288, y: -688 }],
  ] as const)('moves the view by the least distance to show a node: %s', (_what, rect, viewport, expected) => {
    expect(revealShift(rect, viewport, small)).toEqual(expected);
  });

  it('keeps the clearance from the canvas edges', () => {
    expect(seenWhole({ x: inViewClearance, y: inViewClearance }, note, atOrigin, small)).toBe(true);
    expect(seenWhole({ x: inViewClearance - 1, y: inViewClearance }, note, atOrigin, small)).toBe(false);
  });
});
