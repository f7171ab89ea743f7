// What the minimap draws, computed from the flow's state in one pass over its
// nodes: one path for every node rectangle, the view's rectangle, the box that
// holds both, and how that box maps onto the minimap's pixels. A picture equal to the previous one is the previous
// object, so a change that moves nothing (typing into a note) draws nothing.
import type { ReactFlowState } from '@xyflow/react';

export interface MinimapRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface MinimapPicture {
  /** Every shown node as one rectangle of one path, in flow coordinates. */
  nodesPath: string;
  /** The box around the nodes alone, the path's own frame. */
  nodesBox: MinimapRect;
  viewBox: MinimapRect;
  /** The part of the flow the canvas shows. */
  view: MinimapRect;
  /** Flow units per minimap pixel. */
  viewScale: number;
  /** Margin around the viewBox, in flow units. */
  offset: number;
  /** x, y, width, height of each drawn node, to tell an unchanged set without building its path. */
  rects: number[];
}

export type MinimapState = Pick<ReactFlowState, 'nodeLookup' | 'transform' | 'width' | 'height'>;

/** Margin around the drawn area, in minimap pixels. */
const offsetPixels = 5;

const sameRect = (a: MinimapRect, b: MinimapRect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

export function minimapPicture(state: MinimapState, size: { width: number; height: number }, previous?: MinimapPicture): MinimapPicture {
  const [tx, ty, zoom] = state.transform;
  let [nodesMinX, nodesMinY, nodesMaxX, nodesMaxY] = [Infinity, Infinity, -Infinity, -Infinity];
  const view = { x: -tx / zoom, y: -ty / zoom, width: state.width / zoom, height: state.height / zoom };
  // Compared with the previous picture's numbers as they come; a new list is made only once one differs (a pan
  // over thousands of nodes would make one a frame).
  const before = previous?.rects;
  let rects: number[] | undefined;
  let count = 0;
  let minX = view.x;
  let minY = view.y;
  let maxX = view.x + view.width;
  let maxY = view.y + view.height;
  for (const internal of state.nodeLookup.values()) {
    const node = internal.internals.userNode;
    if (node.hidden) continue;
    const width = node.measured?.width ?? node.width ?? node.initialWidth;
    const height = node.measured?.height ?? node.height ?? node.initialHeight;
    if (!width || !height) continue;
    const { x, y } = internal.internals.positionAbsolute;
    if (rects) rects.push(x, y, width, height);
    else if (!before || before[count] !== x || before[count + 1] !== y || before[count + 2] !== width || before[count + 3] !== height) {
      rects = before ? before.slice(0, count) : [];
      rects.push(x, y, width, height);
    }
    count += 4;
    nodesMinX = Math.min(nodesMinX, x);
    nodesMinY = Math.min(nodesMinY, y);
    nodesMaxX = Math.max(nodesMaxX, x + width);
    nodesMaxY = Math.max(nodesMaxY, y + height);
  }
  const sameNodes = previous !== undefined && rects === undefined && previous.rects.length === count;
  rects ??= before ? before.slice(0, count) : [];
  // No nodes: a unit frame for the empty path.
  const nodesBox = rects.length ? { x: nodesMinX, y: nodesMinY, width: nodesMaxX - nodesMinX, height: nodesMaxY - nodesMinY } : { x: 0, y: 0, width: 1, height: 1 };
  if (rects.length) {
    minX = Math.min(minX, nodesMinX);
    minY = Math.min(minY, nodesMinY);
    maxX = Math.max(maxX, nodesMaxX);
    maxY = Math.max(maxY, nodesMaxY);
  }
  const boundsWidth = maxX - minX;
  const boundsHeight = maxY - minY;
  const viewScale = Math.max(boundsWidth / size.width, boundsHeight / size.height);
  const offset = offsetPixels * viewScale;
  const boxWidth = viewScale * size.width;
  const boxHeight = viewScale * size.height;
  const viewBox = {
    x: minX - (boxWidth - boundsWidth) / 2 - offset,
    y: minY - (boxHeight - boundsHeight) / 2 - offset,
    width: boxWidth + offset * 2,
    height: boxHeight + offset * 2,
  };
  if (sameNodes && sameRect(previous.view, view) && sameRect(previous.viewBox, viewBox)) return previous;
  if (sameNodes) return { ...previous, viewBox, view, viewScale, offset };
  return { nodesPath: nodesPathOf(rects), nodesBox, viewBox, view, viewScale, offset, rects };
}

function nodesPathOf(rects: readonly number[]): string {
  const parts: string[] = [];
  for (let i = 0; i < rects.length; i += 4) parts.push(`M${rects[i]},${rects[i + 1]}h${rects[i + 2]}v${rects[i + 3]}h${-rects[i + 2]!}z`);
  return parts.join('');
}

/** Where a flow point lands in the minimap: px = x + flow x * scale (the box fitted and centred, as an SVG viewBox is drawn). */
export interface MinimapPlacement {
  scale: number;
  x: number;
  y: number;
}

export function minimapPlacement({ viewBox: box }: MinimapPicture, size: { width: number; height: number }): MinimapPlacement {
  const scale = Math.min(size.width / box.width, size.height / box.height);
  return { scale, x: (size.width - box.width * scale) / 2 - box.x * scale, y: (size.height - box.height * scale) / 2 - box.y * scale };
}

/** The CSS transform that draws a rectangle given in flow units at its place in the minimap. */
export function minimapTransform({ scale, x, y }: MinimapPlacement, at: { x: number; y: number }): string {
  return `translate(${x + at.x * scale}px, ${y + at.y * scale}px) scale(${scale})`;
}

/**
 * How far the veil reaches around the view's window, in flow units: past the whole box from wherever the window
 * is, in powers of two, so it changes with the box only now and then.
 */
export function veilReach(box: MinimapRect): number {
  return 2 ** Math.ceil(Math.log2(Math.max(1, box.width + box.height)));
}

/** The veil outside the view's window, drawn even-odd, in units from the window's corner. */
export function veilPath(view: MinimapRect, reach: number): string {
  const outer = { width: view.width + reach * 2, height: view.height + reach * 2 };
  return `M${-reach},${-reach}h${outer.width}v${outer.height}h${-outer.width}zM0,0h${view.width}v${view.height}h${-view.width}z`;
}
