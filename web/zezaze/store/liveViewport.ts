// While the view moves, the editor holds the viewport and the canvas store takes
// it once the view rests (a store change on every frame of a pan runs every
// subscriber of the store). What needs the viewport as shown asks here, and so
// does placement for what of the canvas is seen (its size and what covers it).
import type { Viewport } from '@xyflow/react';

import { placeInView, type ShownArea } from '../model/viewPlacement';
import type { Size, XY, ZezazeNode } from '../model/types';

/** The mounted view as placement needs it: what of the canvas is seen, and a way to move it. */
export interface ShownView {
  area: () => ShownArea | null;
  /** The viewport the view rests at, or the one it is moving to (else the one on screen). */
  viewport?: () => Viewport;
  /** Moves the view by a distance in screen pixels. */
  moveBy: (shift: XY) => void;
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

export interface ShownPlacement {
  /** The node the new ones are joined to: they stay right of it, their edges clear. */
  joinedTo?: ZezazeNode;
  /** When the view has no room for the nodes, the view moves to them (what the user or a tool adds). */
  reveal?: boolean;
}

/**
 * Where nodes placed together go, starting from the place the canvas's rules gave the first: the nearest free place
 * where they are seen whole, the view moving once (with `reveal`) when it has none; null without a mounted view.
 */
export function placeInShownView(start: XY, footprints: readonly Size[], nodes: readonly ZezazeNode[], viewport: Viewport, how: ShownPlacement = {}): XY[] | null {
  const area = view?.area();
  if (!view || !area) return null;
  const { positions, shift } = placeInView({ start, footprints, existingNodes: nodes, viewport: view.viewport?.() ?? viewport, area, joinedTo: how.joinedTo, mayMove: how.reveal });
  if (shift.x !== 0 || shift.y !== 0) view.moveBy(shift);
  return positions;
}
