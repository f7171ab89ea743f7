// The canvas's viewport controller: the one holder of the canvas's viewport
// handlers, through which other parts of the interface (the agent among them)
// move the canvas. Answers false while no canvas is there.

export interface ViewportHandlers {
  fitView: (options?: { padding?: number; duration?: number }) => void;
  zoomTo: (zoom: number) => void;
  /** Centres the view on a canvas point at a zoom. */
  setCenter: (x: number, y: number, zoom: number) => void;
  /** Selects only that node and focuses it; false when it does not exist. */
  locateNode: (nodeId: string) => boolean;
}

/** What a fit and a centring take unless told otherwise. */
export const defaultFitPadding = 0.12;
export const defaultFocusZoom = 1.5;

let handlers: ViewportHandlers | null = null;

export const zezazeViewportController = {
  inject(next: ViewportHandlers): void {
    handlers = next;
  },
  /** Removes the handlers (only these, when given: a newer canvas keeps its own). */
  dispose(only?: ViewportHandlers): void {
    if (!only || handlers === only) handlers = null;
  },
  isAvailable: (): boolean => handlers !== null,
  fitView(options: { padding?: number; duration?: number } = {}): boolean {
    if (!handlers) return false;
    handlers.fitView({ padding: defaultFitPadding, duration: 300, ...options });
    return true;
  },
  zoomTo(zoom: number): boolean {
    if (!handlers) return false;
    handlers.zoomTo(zoom);
    return true;
  },
  panToNode(x: number, y: number, zoom: number = defaultFocusZoom): boolean {
    if (!handlers) return false;
    handlers.setCenter(x, y, zoom);
    return true;
  },
  locateNode(nodeId: string): boolean {
    return handlers ? handlers.locateNode(nodeId) : false;
  },
};
