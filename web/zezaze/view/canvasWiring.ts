// The canvas view's ties to the rest of the page while it is mounted: the
// project session and the viewport controller, the canvas bus, the keys,
// clipboard and window file drops, and where the canvas lies on screen. Each
// hook undoes what it set up when the view goes.
import type { ReactFlowInstance, Viewport } from '@xyflow/react';
import { useEffect, useMemo, useRef, type RefObject } from 'react';

import { listen } from '../../shell/host';
import { useLayoutStore } from '../../shell/layout/layoutStore';
import { handleHostDrop, type DropContext } from '../media/fileDrop';
import { extractVideoFrames } from '../media/frameExtraction';
import { handleImagePaste } from '../media/paste';
import type { Rect, ZezazeEdge, ZezazeNode } from '../model/types';
import type { ShownArea } from '../model/viewPlacement';
import { projectSession, type ZezazeSession } from '../session/projectSession';
import { setShownView, setShownViewport } from '../store/liveViewport';
import { useZezazeStore } from '../store/zezazeStore';
import { zezazeEventBus } from '../zezazeEventBus';
import { fitAll, focusDurationMs, focusNode, type CanvasContext } from './canvasActions';
import { setMountedFlow } from '../store/mountedFlow';
import { handleCanvasShortcut, type PasteState } from './shortcuts';
import { zezazeViewportController, type ViewportHandlers } from '../store/viewportController';

type Flow = ReactFlowInstance<ZezazeNode, ZezazeEdge>;

/** How long the canvas takes to follow a panel opening beside the rail (the stylesheet's slow duration). */
const panelSlideMs = 300;

/** The canvas's keyboard and clipboard context, made once per view; `session` is the running project session. */
export function useCanvasContext(flow: Flow): { ctx: CanvasContext; session: RefObject<ZezazeSession | null> } {
  const session = useRef<ZezazeSession | null>(null);
  const context = useRef<CanvasContext | null>(null);
  const ctx = (context.current ??= {
    flow,
    saveNow: () => session.current?.scheduleSave(0),
    counter: { count: 0 },
    clipboard: null,
  });
  ctx.flow = flow;
  return { ctx, session };
}

/** The mounted editor for automation and placement, the project session, and the viewport controller's handlers. */
export function useCanvasSession(flow: Flow, ctx: CanvasContext, session: RefObject<ZezazeSession | null>): void {
  useEffect(() => {
    setMountedFlow(flow);
    setShownViewport(flow.getViewport);
    return () => {
      setMountedFlow(null);
      setShownViewport(null);
    };
  }, [flow]);

  useEffect(() => {
    const running = projectSession();
    session.current = running;
    const detach = running.attachView({ applyViewport: (viewport) => void flow.setViewport(viewport, { duration: 0 }) });
    return () => {
      detach();
      session.current = null;
    };
  }, [flow, session]);

  useEffect(() => {
    const handlers: ViewportHandlers = {
      fitView: (options) => fitAll(ctx, options),
      zoomTo: (zoom) => void flow.zoomTo(zoom, { duration: 300 }),
      setCenter: (x, y, zoom) => void flow.setCenter(x, y, { zoom, duration: 300 }),
      locateNode: (nodeId) => {
        const s = useZezazeStore.getState();
        const node = s.nodes.find((n) => n.id === nodeId);
        if (!node) return false;
        s.onNodesChange(s.nodes.map((n) => ({ type: 'select' as const, id: n.id, selected: n.id === nodeId })));
        s.setSelectedNode(nodeId);
        focusNode(ctx, node);
        return true;
      },
    };
    zezazeViewportController.inject(handlers);
    return () => zezazeViewportController.dispose(handlers);
  }, [ctx, flow]);
}

/** The canvas bus topics the view answers: the tool dialog, the 3D editor and frame extraction. */
export function useCanvasBus(): void {
  useEffect(() => {
    const stops = [
      zezazeEventBus.subscribe('tool-dialog/open', ({ nodeId, toolType }) => {
        if (nodeId && toolType) useZezazeStore.getState().openToolDialog({ nodeId, toolType });
      }),
      zezazeEventBus.subscribe('tool-dialog/close', () => useZezazeStore.getState().closeToolDialog()),
      zezazeEventBus.subscribe('director3d-editor/open', ({ nodeId }) => {
        if (nodeId) useZezazeStore.getState().openDirector3dEditor(nodeId);
      }),
      zezazeEventBus.subscribe('director3d-editor/close', () => useZezazeStore.getState().closeDirector3dEditor()),
      zezazeEventBus.subscribe('video/extract-frames', ({ nodeId, videoUrl }) => {
        if (nodeId && typeof videoUrl === 'string') void extractVideoFrames(nodeId, videoUrl);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
}

/** Where a file dropped on the canvas goes, and how the drop saves. */
export function useDropContext(flow: Flow, session: RefObject<ZezazeSession | null>): DropContext {
  return useMemo<DropContext>(
    () => ({ toFlow: (client) => flow.screenToFlowPosition(client), scheduleSave: (delay) => session.current?.scheduleSave(delay) }),
    [flow, session],
  );
}

/** Keys, clipboard paste and the desktop window's file drop. */
export function useCanvasInput(ctx: CanvasContext, closeMenu: () => void, dropContext: DropContext): void {
  const paste = useRef<PasteState>({ taken: false });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (handleCanvasShortcut(event, ctx, paste.current)) closeMenu();
    };
    const onPaste = (event: ClipboardEvent) => void handleImagePaste(event, paste.current);
    document.addEventListener('keydown', onKey);
    document.addEventListener('paste', onPaste);
    let stopDrop: (() => void) | undefined;
    let live = true;
    void listen('vz://drag-drop', (payload) => void handleHostDrop(payload, dropContext)).then((stop) => {
      if (live) stopDrop = stop;
      else stop();
    });
    return () => {
      live = false;
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('paste', onPaste);
      stopDrop?.();
    };
  }, [ctx, closeMenu, dropContext]);
}

/** The canvas's size and the boxes drawn over it (each marked `data-canvas-cover`), in canvas pixels. */
export function measureShownArea(canvas: HTMLElement): ShownArea {
  const box = canvas.getBoundingClientRect();
  const covered: Rect[] = [];
  for (const element of canvas.querySelectorAll('[data-canvas-cover]')) {
    const r = element.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) covered.push({ x: r.left - box.left, y: r.top - box.top, width: r.width, height: r.height });
  }
  return { width: box.width, height: box.height, covered };
}

/** Where the canvas lies on screen: it follows the panel beside the rail, and tells placement what of it is seen. */
export function useCanvasPlacement(flow: Flow, wrapper: RefObject<HTMLDivElement | null>): void {
  // A panel opening or closing beside the rail moves the canvas's left edge: the view moves the other way with it,
  // so what the user looks at stays where it was on screen instead of sliding under the minimap.
  useEffect(() => {
    let offset = useLayoutStore.getState().zezazeOffset;
    return useLayoutStore.subscribe((layout) => {
      const moved = layout.zezazeOffset - offset;
      offset = layout.zezazeOffset;
      if (moved === 0) return;
      const viewport = flow.getViewport();
      void flow.setViewport({ ...viewport, x: viewport.x - moved }, { duration: layout.isPanelResizing ? 0 : panelSlideMs });
    });
  }, [flow]);

  // What of the canvas is seen, for keeping added nodes where they can be seen, and the view's one move to nodes it
  // has no room for. A placement made while the view still moves takes the view it is moving to.
  useEffect(() => {
    let moving: { viewport: Viewport; until: number } | null = null;
    const heading = () => (moving && performance.now() < moving.until ? moving.viewport : flow.getViewport());
    setShownView({
      area: () => (wrapper.current ? measureShownArea(wrapper.current) : null),
      viewport: heading,
      moveBy: (shift) => {
        const from = heading();
        const viewport = { ...from, x: from.x + shift.x, y: from.y + shift.y };
        moving = { viewport, until: performance.now() + focusDurationMs };
        void flow.setViewport(viewport, { duration: focusDurationMs });
      },
    });
    return () => setShownView(null);
  }, [flow, wrapper]);

  // The canvas element's size, for placing new nodes in the visible middle.
  useEffect(() => {
    const el = wrapper.current;
    if (!el) return;
    const report = () => {
      const rect = el.getBoundingClientRect();
      useZezazeStore.getState().setZezazeViewportSize({ width: Math.max(0, Math.round(rect.width)), height: Math.max(0, Math.round(rect.height)) });
    };
    report();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(report);
    observer.observe(el);
    return () => observer.disconnect();
  }, [wrapper]);
}
