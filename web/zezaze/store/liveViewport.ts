// While the view moves, the editor holds the viewport and the canvas store takes
// it once the view rests (a store change on every frame of a pan runs every
// subscriber of the store). What needs the viewport as shown asks here, and so
// does placement for what of the canvas is seen (its size and what covers it).
import type { Viewport } from '@xyflow/react';

import { keepInView, seenWhole, type ShownArea } from '../model/placement';
import type { Rect, Size, XY, ZezazeNode } from '../model/types';

/** The mounted view as placement needs it: what of the canvas is seen, and a way to bring a part of it into view. */
export interface ShownView {
  area: () => ShownArea | null;
  /** Moves the view by the least distance after which a canvas rectangle is seen whole. */
  reveal: (rect: Rect) => void;
}

let shown: (() => Viewport) | null = null;
let view: ShownView | null = null;

/** The mounted view's viewport source; null when the view goes. */
export function setShownViewport(source: (() => Viewport) | null): void {
  shown = source;
}

/** The viewport on screen, else the one the store last took. */
export const viewportNow = (s: { currentViewport: Viewport }): Viewport => shown?.() ?? s.currentViewport;

/** The mounted view's measure of the canvas it shows; null when the view goes. */
export function setShownView(next: ShownView | null): void {
  view = next;
}

/** What of the canvas is seen now; null without a mounted view. */
export const shownAreaNow = (): ShownArea | null => view?.area() ?? null;

/** Brings a canvas rectangle into view by the least move; nothing without a mounted view. */
export const revealInView = (rect: Rect): void => view?.reveal(rect);

export interface ShownPlacement {
  /** The node the new one is joined to: it stays right of it, its edge clear. */
  joinedTo?: ZezazeNode;
  /** When the view has no room for the node, the view moves to it (what the user or a tool adds). */
  reveal?: boolean;
}

/**
 * A placed position moved, when the node would not be seen whole there, to the nearest free place in view; when
 * the view has none (or no view is mounted) the node keeps its place and, with `reveal`, the view moves to it.
 */
export function placeInShownView(placed: XY, footprint: Size, nodes: readonly ZezazeNode[], viewport: Viewport, how: ShownPlacement = {}): XY {
  const area = shownAreaNow();
  if (!area) return placed;
  const position = keepInView(placed, footprint, nodes, viewport, area, how.joinedTo);
  if (how.reveal && !seenWhole(position, footprint, viewport, area)) revealInView({ ...position, ...footprint });
  return position;
}
