// What the minimap draws, computed from the flow's state in one pass over its
// nodes: one path for every node rectangle, the view's rectangle and the
// viewBox that holds both. A picture equal to the previous one is the previous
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

function sameNumbers(a: readonly number[], b: readonly number[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function minimapPicture(state: MinimapState, size: { width: number; height: number }, previous?: MinimapPicture): MinimapPicture {
  const [tx, ty, zoom] = state.transform;
  const view = { x: -tx / zoom, y: -ty / zoom, width: state.width / zoom, height: state.height / zoom };
  const rects: number[] = [];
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
    rects.push(x, y, width, height);
    if (x < minX) minX = x;
    if (y < minY) minY = y;
    if (x + width > maxX) maxX = x + width;
    if (y + height > maxY) maxY = y + height;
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
  const sameNodes = previous !== undefined && sameNumbers(previous.rects, rects);
  if (sameNodes && sameRect(previous.view, view) && sameRect(previous.viewBox, viewBox)) return previous;
  return { nodesPath: sameNodes ? previous.nodesPath : nodesPathOf(rects), viewBox, view, viewScale, offset, rects: sameNodes ? previous.rects : rects };
}

function nodesPathOf(rects: readonly number[]): string {
  const parts: string[] = [];
  for (let i = 0; i < rects.length; i += 4) parts.push(`M${rects[i]},${rects[i + 1]}h${rects[i + 2]}v${rects[i + 3]}h${-rects[i + 2]!}z`);
  return parts.join('');
}

/** The veil outside the view: the whole box with the view cut out (drawn even-odd). */
export function minimapMaskPath({ viewBox: box, view, offset }: MinimapPicture): string {
  return (
    `M${box.x - offset},${box.y - offset}h${box.width + offset * 2}v${box.height + offset * 2}h${-box.width - offset * 2}z` +
    `M${view.x},${view.y}h${view.width}v${view.height}h${-view.width}z`
  );
}
