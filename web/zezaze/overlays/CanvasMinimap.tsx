// The canvas minimap: one subscription to the flow's store for all nodes, the
// picture computed at most once a frame and drawn as one path, so a change to
// one node among thousands costs a pass over plain numbers rather than a
// selector per node. The node path and the view's window are placed by CSS
// transforms, so a pan lays nothing out again (a layout would make the page
// test what lies under the pointer across the whole canvas). Dragging on it
// pans the canvas, the wheel zooms it.
import { Panel, useStoreApi } from '@xyflow/react';
import { useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';

import { minimapPicture, minimapPlacement, minimapTransform, veilPath, veilReach, type MinimapPicture } from './minimapPicture';

export interface CanvasMinimapProps {
  width: number;
  height: number;
  nodeColor: string;
  maskColor: string;
  className?: string;
}

export function CanvasMinimap({ width, height, nodeColor, maskColor, className }: CanvasMinimapProps) {
  const store = useStoreApi();
  const surface = useRef<HTMLDivElement>(null);
  const [picture, setPicture] = useState<MinimapPicture>(() => minimapPicture(store.getState(), { width, height }));
  const pictureRef = useRef(picture);
  pictureRef.current = picture;

  useEffect(() => {
    let frame = 0;
    const draw = () => {
      frame = 0;
      const next = minimapPicture(store.getState(), { width, height }, pictureRef.current);
      if (next !== pictureRef.current) {
        pictureRef.current = next;
        setPicture(next);
      }
    };
    draw();
    const stop = store.subscribe(() => {
      if (frame === 0) frame = requestAnimationFrame(draw);
    });
    return () => {
      stop();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [store, width, height]);

  // The wheel zooms the canvas; a passive listener could not keep the page from scrolling.
  useEffect(() => {
    const el = surface.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      const { panZoom, transform } = store.getState();
      if (!panZoom) return;
      event.preventDefault();
      const perUnit = event.deltaMode === 1 ? 0.05 : event.deltaMode ? 1 : 0.002;
      void panZoom.scaleTo(transform[2] * Math.pow(2, -event.deltaY * perUnit));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [store]);

  const drag = useRef<{ pointerId: number; x: number; y: number } | null>(null);
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    drag.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const from = drag.current;
    if (!from || from.pointerId !== event.pointerId) return;
    const { panZoom, transform, width: flowWidth, height: flowHeight, translateExtent } = store.getState();
    drag.current = { ...from, x: event.clientX, y: event.clientY };
    if (!panZoom) return;
    // The view's rectangle follows the pointer.
    const zoom = transform[2];
    const scale = pictureRef.current.viewScale * Math.max(zoom, Math.log(zoom));
    void panZoom.setViewportConstrained(
      { x: transform[0] - (event.clientX - from.x) * scale, y: transform[1] - (event.clientY - from.y) * scale, zoom },
      [
        [0, 0],
        [flowWidth, flowHeight],
      ],
      translateExtent,
    );
  };
  const endDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId === event.pointerId) drag.current = null;
  };

  const place = minimapPlacement(picture, { width, height });
  const { nodesBox: frame, view, viewBox } = picture;
  const style = { width, height, position: 'relative', '--xy-minimap-mask-background-color-props': maskColor } as CSSProperties;
  const veil = veilReach(viewBox);
  const veiled = { x: view.x - veil, y: view.y - veil, width: view.width + veil * 2, height: view.height + veil * 2 };
  return (
    <Panel position="bottom-right" className={`react-flow__minimap ${className ?? ''}`} style={style} data-testid="rf__minimap">
      <div
        ref={surface}
        className="zezaze-minimap__surface"
        style={{ width, height }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <svg
          width={frame.width}
          height={frame.height}
          viewBox={`${frame.x} ${frame.y} ${frame.width} ${frame.height}`}
          className="react-flow__minimap-svg zezaze-minimap__nodes"
          style={{ transform: minimapTransform(place, frame) }}
        >
          <path className="react-flow__minimap-node" d={picture.nodesPath} style={{ fill: nodeColor }} shapeRendering="crispEdges" />
        </svg>
        <svg
          width={veiled.width}
          height={veiled.height}
          viewBox={`${-veil} ${-veil} ${veiled.width} ${veiled.height}`}
          className="zezaze-minimap__view"
          style={{ transform: minimapTransform(place, veiled) }}
          data-testid="minimap-view"
        >
          <path className="react-flow__minimap-mask" d={veilPath(view, veil)} fillRule="evenodd" pointerEvents="none" />
        </svg>
      </div>
    </Panel>
  );
}
