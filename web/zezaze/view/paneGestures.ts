// Pointer input on the pane and on edges: clicks and double clicks on empty
// canvas, the right press that keeps a multiple selection for its group menu,
// and dragging an edge, which pans the view once the pointer has moved.
import type { ReactFlowInstance, Viewport } from '@xyflow/react';
import { useCallback, useEffect, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';

import { dispatchWindowEvent } from '../../shell/app/windowEvents';
import { absolutePosition, indexNodes, nodeSize } from '../model/geometry';
import type { XY, ZezazeEdge, ZezazeNode } from '../model/types';
import { useProjectStore } from '../projects/projectStore';
import { useZezazeStore } from '../store/zezazeStore';
import { selectedNonGroupIds } from './canvasActions';
import { zezazeEvents } from './events';

/** A press this close to a multiple selection's box counts as on it (screen pixels). */
const selectionReach = 8;
/** Pointer travel after which pressing an edge pans the view. */
const edgePanThreshold = 4;

interface Menus {
  openMenu: (client: XY) => void;
  closeMenu: () => void;
  openGroupMenu: (client: XY, ids: string[]) => void;
}

/** True when a canvas point lies within a distance of the box around the given nodes. */
function nearSelection(point: XY, ids: readonly string[], reach: number): boolean {
  const nodes = useZezazeStore.getState().nodes;
  const index = indexNodes(nodes);
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const id of ids) {
    const node = index.get(id);
    if (!node) continue;
    const at = absolutePosition(node, index);
    const size = nodeSize(node);
    minX = Math.min(minX, at.x);
    minY = Math.min(minY, at.y);
    maxX = Math.max(maxX, at.x + size.width);
    maxY = Math.max(maxY, at.y + size.height);
  }
  return point.x >= minX - reach && point.x <= maxX + reach && point.y >= minY - reach && point.y <= maxY + reach;
}

/**
 * `swallowPaneClick` is set by a connection dropped on empty canvas (its menu must stay open);
 * `storeViewport` takes the viewport once an edge drag has panned it.
 */
export function usePaneGestures(flow: ReactFlowInstance<ZezazeNode, ZezazeEdge>, menus: Menus, swallowPaneClick: RefObject<boolean>, storeViewport: () => void) {
  const { openMenu, closeMenu, openGroupMenu } = menus;
  const rememberedSelection = useRef<string[] | null>(null);
  const edgePan = useRef<{ x: number; y: number; viewport: Viewport; moved: boolean } | null>(null);

  const onPaneClick = useCallback(() => {
    dispatchWindowEvent(zezazeEvents.closeRelationshipDetails);
    if (swallowPaneClick.current) {
      swallowPaneClick.current = false;
      return;
    }
    useZezazeStore.getState().setSelectedNode(null);
    closeMenu();
  }, [closeMenu, swallowPaneClick]);

  // The editor reports pane clicks from the pointer's release while box selection is on, so a double click
  // is taken from the browser's own event on the pane.
  const onDoubleClick = useCallback(
    (event: ReactMouseEvent) => {
      if ((event.target as Element).classList?.contains('react-flow__pane')) openMenu({ x: event.clientX, y: event.clientY });
    },
    [openMenu],
  );

  const onPaneContextMenu = useCallback(
    (event: ReactMouseEvent | MouseEvent) => {
      event.preventDefault();
      if (rememberedSelection.current) return;
      const ids = selectedNonGroupIds();
      if (ids.length >= 2) openGroupMenu({ x: event.clientX, y: event.clientY }, ids);
      else openMenu({ x: event.clientX, y: event.clientY });
    },
    [openGroupMenu, openMenu],
  );

  /** A right press on a multiple selection (a selected node, the selection box, or close to the box) remembers it. */
  const onPointerDownCapture = useCallback(
    (event: ReactPointerEvent) => {
      if (event.button === 2) {
        rememberedSelection.current = null;
        const ids = selectedNonGroupIds();
        if (ids.length < 2) return;
        const target = event.target instanceof Element ? event.target : null;
        const nodeId = target?.closest('.react-flow__node')?.getAttribute('data-id');
        const onSelected = !!nodeId && ids.includes(nodeId);
        const onBox = !!target?.closest('.react-flow__nodesselection-rect');
        if (onSelected || onBox || nearSelection(flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }), ids, selectionReach / flow.getZoom())) {
          rememberedSelection.current = ids;
        }
        return;
      }
      if (event.button !== 0) return;
      const target = event.target instanceof Element ? event.target : null;
      if (!target?.closest('.react-flow__edge') || target.closest('.react-flow__edgeupdater')) return;
      edgePan.current = { x: event.clientX, y: event.clientY, viewport: flow.getViewport(), moved: false };
    },
    [flow],
  );

  const onContextMenuCapture = useCallback(
    (event: ReactMouseEvent) => {
      const ids = rememberedSelection.current;
      if (!ids) return;
      rememberedSelection.current = null;
      event.preventDefault();
      event.stopPropagation();
      openGroupMenu({ x: event.clientX, y: event.clientY }, ids);
    },
    [openGroupMenu],
  );

  // Dragging an edge pans the view once the pointer has moved a few pixels; the click after it is swallowed.
  const latestStoreViewport = useRef(storeViewport);
  latestStoreViewport.current = storeViewport;
  useEffect(() => {
    const move = (event: PointerEvent) => {
      const pan = edgePan.current;
      if (!pan) return;
      const dx = event.clientX - pan.x;
      const dy = event.clientY - pan.y;
      if (!pan.moved && Math.hypot(dx, dy) < edgePanThreshold) return;
      if (!pan.moved) useProjectStore.getState().cancelPendingViewportPersist();
      pan.moved = true;
      void flow.setViewport({ x: pan.viewport.x + dx, y: pan.viewport.y + dy, zoom: pan.viewport.zoom }, { duration: 0 });
    };
    const up = () => {
      const pan = edgePan.current;
      edgePan.current = null;
      if (!pan?.moved) return;
      const swallow = (event: MouseEvent) => {
        event.stopPropagation();
        event.preventDefault();
      };
      window.addEventListener('click', swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
      latestStoreViewport.current();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [flow]);

  return { onPaneClick, onDoubleClick, onPaneContextMenu, onPointerDownCapture, onContextMenuCapture };
}
