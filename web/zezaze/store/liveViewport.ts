// While the view moves, the editor holds the viewport and the canvas store takes
// it once the view rests (a store change on every frame of a pan runs every
// subscriber of the store). What needs the viewport as shown asks here.
import type { Viewport } from '@xyflow/react';

let shown: (() => Viewport) | null = null;

/** The mounted view's viewport source; null when the view goes. */
export function setShownViewport(source: (() => Viewport) | null): void {
  shown = source;
}

/** The viewport on screen, else the one the store last took. */
export const viewportNow = (s: { currentViewport: Viewport }): Viewport => shown?.() ?? s.currentViewport;
