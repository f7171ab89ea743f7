// While the view moves, the editor holds the viewport and the canvas store takes
// it once the view rests (a store change on every frame of a pan runs every
// subscriber of the store). What needs the viewport as shown asks here, and so
// does placement for what of the canvas is seen (its size and what covers it).
import type { Viewport } from '@xyflow/react';

import type { ShownArea } from '../model/placement';

let shown: (() => Viewport) | null = null;
let area: (() => ShownArea | null) | null = null;

/** The mounted view's viewport source; null when the view goes. */
export function setShownViewport(source: (() => Viewport) | null): void {
  shown = source;
}

/** The viewport on screen, else the one the store last took. */
export const viewportNow = (s: { currentViewport: Viewport }): Viewport => shown?.() ?? s.currentViewport;

/** The mounted view's measure of the canvas it shows; null when the view goes. */
export function setShownArea(source: (() => ShownArea | null) | null): void {
  area = source;
}

/** What of the canvas is seen now; null without a mounted view. */
export const shownAreaNow = (): ShownArea | null => area?.() ?? null;
