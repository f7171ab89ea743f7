// The viewport and node changes while the view moves: the editor holds the
// viewport until the view has rested, then the store and the project take it;
// the measures the editor reports meanwhile are held and given to the store
// with the rest, and drags go through the drag controller.
import type { NodeChange, ReactFlowInstance } from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';

import type { ZezazeEdge, ZezazeNode } from '../model/types';
import { useProjectStore } from '../projects/projectStore';
import type { ZezazeSession } from '../session/projectSession';
import { useZezazeStore } from '../store/zezazeStore';
import { followSelection, type CanvasContext } from './canvasActions';
import { createDragController, snapDropped } from './dragging';
import { createMeasureHold } from './heldMeasures';

/** Quiet time after the view's last move before the store and the project take the viewport. */
const viewportRestMs = 120;

export function useViewportRest(flow: ReactFlowInstance<ZezazeNode, ZezazeEdge>, session: RefObject<ZezazeSession | null>, ctx: CanvasContext) {
  const drag = useMemo(() => createDragController(ctx.counter), [ctx.counter]);
  const resting = useRef<{ timer?: ReturnType<typeof setTimeout>; save: boolean; moving: boolean }>({ save: false, moving: false });
  const measures = useMemo(createMeasureHold, []);

  const releaseMeasures = useCallback(() => {
    const held = measures.release();
    if (held.length > 0) useZezazeStore.getState().onNodesChange(drag.rewrite(held));
  }, [drag, measures]);

  const takeViewport = useCallback(() => {
    const rest = resting.current;
    clearTimeout(rest.timer);
    rest.timer = undefined;
    rest.moving = false;
    releaseMeasures();
    const viewport = flow.getViewport();
    useZezazeStore.getState().setViewportState(viewport);
    if (rest.save && useProjectStore.getState().currentProjectId) useProjectStore.getState().saveCurrentProjectViewport(viewport);
  }, [flow, releaseMeasures]);

  // The store and the project take the viewport once the view has rested; until then the editor holds it.
  const storeViewport = useCallback(() => {
    const rest = resting.current;
    clearTimeout(rest.timer);
    rest.save = !session.current?.isRestoring();
    rest.timer = setTimeout(takeViewport, viewportRestMs);
  }, [session, takeViewport]);

  // A view that goes within the rest still leaves its viewport.
  useEffect(() => () => void (resting.current.timer !== undefined && takeViewport()), [takeViewport]);

  const onMoveStart = useCallback(() => {
    resting.current.moving = true;
    useProjectStore.getState().cancelPendingViewportPersist();
  }, []);

  const onNodesChange = useCallback(
    (changes: NodeChange<ZezazeNode>[]) => {
      if (resting.current.moving && measures.take(changes, (id) => flow.getInternalNode(id)?.internals.userNode)) return;
      releaseMeasures();
      useZezazeStore.getState().onNodesChange(drag.rewrite(changes));
      if (changes.some((c) => c.type === 'select')) followSelection();
    },
    [drag, flow, measures, releaseMeasures],
  );

  return { drag, storeViewport, onMoveStart, onNodesChange };
}

/** Drags of nodes and selections: Alt copies, the drop snaps to the grid when the settings say so, then the canvas saves. */
export function useNodeDrags(drag: ReturnType<typeof createDragController>, ctx: CanvasContext, closeMenu: () => void, snapsToGrid: () => boolean) {
  const onNodeDragStart = useCallback(
    (event: ReactMouseEvent | MouseEvent | TouchEvent, node: ZezazeNode, dragged: ZezazeNode[]) => {
      closeMenu();
      drag.start(node, dragged, 'altKey' in event && event.altKey);
    },
    [closeMenu, drag],
  );

  const onNodeDragStop = useCallback(() => {
    const dropped = drag.end();
    if (snapsToGrid()) snapDropped(dropped);
    ctx.saveNow();
  }, [ctx, drag, snapsToGrid]);

  const onSelectionDragStart = useCallback(
    (event: ReactMouseEvent, dragged: ZezazeNode[]) => dragged[0] && onNodeDragStart(event, dragged[0], dragged),
    [onNodeDragStart],
  );

  return { onNodeDragStart, onNodeDragStop, onSelectionDragStart };
}
