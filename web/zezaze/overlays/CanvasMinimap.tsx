// The canvas minimap: one subscription to the flow's store for all nodes, the
// picture computed at most once a frame and drawn as one path, so a change to
// one node among thousands costs a pass over plain numbers rather than a
// selector per node. Dragging on it pans the canvas, the wheel zooms it.
import { Panel, useStoreApi } from '@xyflow/react';
import { useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';

import { minimapMaskPath, minimapPicture, type MinimapPicture } from './minimapPicture';

export interface CanvasMinimapProps {
  width: number;
  height: number;
  nodeColor: string;
  maskColor: string;
  className?: string;
}

export function CanvasMinimap({ width, height, nodeColor, maskColor, className }: CanvasMinimapProps) {
  const store = useStoreApi();
  const svg = useRef<SVGSVGElement>(null);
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
    const el = svg.current;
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
  const onPointerDown = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.button !== 0) return;
    drag.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<SVGSVGElement>) => {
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
  const endDrag = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (drag.current?.pointerId === event.pointerId) drag.current = null;
  };

  const box = picture.viewBox;
  const style = { width, height, position: 'relative', '--xy-minimap-mask-background-color-props': maskColor } as CSSProperties;
  return (
    <Panel position="bottom-right" className={`react-flow__minimap ${className ?? ''}`} style={style} data-testid="rf__minimap">
      <svg
        ref={svg}
        width={width}
        height={height}
        viewBox={`${box.x} ${box.y} ${box.width} ${box.height}`}
        className="react-flow__minimap-svg"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <path className="react-flow__minimap-node" d={picture.nodesPath} style={{ fill: nodeColor }} shapeRendering="crispEdges" />
        <path className="react-flow__minimap-mask" d={minimapMaskPath(picture)} fillRule="evenodd" pointerEvents="none" />
      </svg>
    </Panel>
  );
}
