// The canvas's line grid. It is drawn inside the view's moving layer, in canvas
// units, over a region a view wide beyond each side of what is shown, so a pan
// only moves that layer: nothing is laid out or painted again until the view
// leaves the region or the zoom changes. The plain backdrop (the dark theme's
// colour) stays behind the view and never changes with it.
import { useStore, ViewportPortal, type ReactFlowState } from '@xyflow/react';
import { useId, useMemo } from 'react';

import { useThemeStore } from '../../shell/theme/themeStore';

export interface GridRegion {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface GridPlacement {
  region: GridRegion;
  zoom: number;
}

/** Grid line opacity: 0.12 from zoom 1 up, 0.02 at 0.3 and below, linear between. */
export function gridOpacity(zoom: number): number {
  if (zoom >= 1) return 0.12;
  if (zoom <= 0.3) return 0.02;
  return 0.02 + ((zoom - 0.3) / 0.7) * 0.1;
}

/**
 * Where the grid is drawn for a view (canvas units): the region kept while the
 * view stays inside it, else the view grown by its own size on each side, with
 * its corner on a grid line so the lines fall on multiples of the gap.
 */
export function gridRegion(view: GridRegion, gap: number, kept?: GridRegion): GridRegion {
  if (
    kept &&
    view.x >= kept.x &&
    view.y >= kept.y &&
    view.x + view.width <= kept.x + kept.width &&
    view.y + view.height <= kept.y + kept.height
  ) {
    return kept;
  }
  const x = Math.floor((view.x - view.width) / gap) * gap;
  const y = Math.floor((view.y - view.height) / gap) * gap;
  return {
    x,
    y,
    width: Math.ceil((view.x + view.width * 2 - x) / gap) * gap,
    height: Math.ceil((view.y + view.height * 2 - y) / gap) * gap,
  };
}

/** A selector of the grid's placement that answers its last placement while the region and zoom hold. */
const placementOf = (gap: number) => {
  let last: GridPlacement | undefined;
  return (s: ReactFlowState): GridPlacement => {
    const [tx, ty, zoom] = s.transform;
    const view = { x: -tx / zoom, y: -ty / zoom, width: Math.max(1, s.width) / zoom, height: Math.max(1, s.height) / zoom };
    const region = gridRegion(view, gap, last?.zoom === zoom ? last.region : undefined);
    if (last?.region === region) return last;
    return (last = { region, zoom });
  };
};

export function GridBackground({ gap, lineWidth }: { gap: number; lineWidth: number }) {
  const theme = useThemeStore((s) => s.theme);
  const selector = useMemo(() => placementOf(gap), [gap]);
  const { region, zoom } = useStore(selector);
  const pattern = useId();
  const tone = theme === 'dark' ? '255, 255, 255' : '0, 0, 0';
  const half = gap / 2;
  return (
    <>
      <div className="react-flow__background zezaze-grid-backdrop" data-testid="rf__background" />
      <ViewportPortal>
        <svg
          className="zezaze-grid"
          style={{ left: region.x, top: region.y, width: region.width, height: region.height }}
          width={region.width}
          height={region.height}
          data-testid="canvas-grid"
        >
          <pattern id={pattern} x={0} y={0} width={gap} height={gap} patternUnits="userSpaceOnUse" patternTransform={`translate(-${half},-${half})`}>
            <path d={`M${half} 0 V${gap} M0 ${half} H${gap}`} strokeWidth={lineWidth / zoom} stroke={`rgba(${tone}, ${gridOpacity(zoom).toFixed(3)})`} fill="none" />
          </pattern>
          <rect x={0} y={0} width="100%" height="100%" fill={`url(#${pattern})`} />
        </svg>
      </ViewportPortal>
    </>
  );
}
