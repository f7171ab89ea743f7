// What the annotation editor computes without drawing: the undo and redo
// stacks of whole shape lists, the style base and its pixel conversions, the
// shape a finished stroke makes, and new shape ids.
import type { AnnotationShape } from './annotations';

export const historyDepth = 40;

export interface AnnotationHistory {
  current: AnnotationShape[];
  undo: AnnotationShape[][];
  redo: AnnotationShape[][];
}

export const startHistory = (current: AnnotationShape[]): AnnotationHistory => ({ current, undo: [], redo: [] });

const capped = (stack: AnnotationShape[][]) => (stack.length > historyDepth ? stack.slice(stack.length - historyDepth) : stack);

/** A recorded change: the list as it was goes onto the undo stack, redo empties. */
export function recordChange(history: AnnotationHistory, next: AnnotationShape[]): AnnotationHistory {
  return { current: next, undo: capped([...history.undo, history.current]), redo: [] };
}

export function undoChange(history: AnnotationHistory): AnnotationHistory {
  const previous = history.undo[history.undo.length - 1];
  if (!previous) return history;
  return { current: previous, undo: history.undo.slice(0, -1), redo: capped([...history.redo, history.current]) };
}

export function redoChange(history: AnnotationHistory): AnnotationHistory {
  const next = history.redo[history.redo.length - 1];
  if (!next) return history;
  return { current: next, undo: capped([...history.undo, history.current]), redo: history.redo.slice(0, -1) };
}

/** The style base: the image's short side, at least 320; 1000 before an image is known. */
export const styleBase = (width?: number, height?: number) =>
  width && height ? Math.max(320, Math.min(width, height)) : 1000;
export const lineWidthPx = (base: number, percent: number) => Math.max(1, Math.round((base * percent) / 100));
export const fontSizePx = (base: number, percent: number) => Math.max(10, Math.round((base * percent) / 100));
export const pxToPercent = (base: number, px: number) => (px / Math.max(1, base)) * 100;

export const lineWidthPercentRange = { min: 0.5, max: 15 } as const;
export const fontSizePercentRange = { min: 1, max: 30 } as const;
const clamp = (v: number, range: { min: number; max: number }) => Math.min(range.max, Math.max(range.min, v));

/** The editor's style from the options, converting the legacy pixel options. */
export function styleFromOptions(options: Record<string, unknown>, base: number) {
  const lineOption = Number(options.lineWidthPercent);
  const fontOption = Number(options.fontSizePercent);
  const legacyLine = Math.max(1, Number(options.lineWidth) || 4);
  const legacyFont = Math.max(10, Number(options.fontSize) || 28);
  return {
    color: typeof options.color === 'string' && options.color ? options.color : '#ff4d4f',
    lineWidthPercent: clamp(Number.isFinite(lineOption) && options.lineWidthPercent !== undefined ? lineOption : pxToPercent(base, legacyLine), lineWidthPercentRange),
    fontSizePercent: clamp(Number.isFinite(fontOption) && options.fontSizePercent !== undefined ? fontOption : pxToPercent(base, legacyFont), fontSizePercentRange),
  };
}

export type DrawTool = 'rect' | 'ellipse' | 'arrow' | 'pen' | 'text';

const minShapeSize = 4;

export function newShapeId(now = Date.now()): string {
  return `${now}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
}

/** The shape a finished stroke makes, or null when it is too small to keep. */
export function shapeFromStroke(
  tool: Exclude<DrawTool, 'text'>,
  start: { x: number; y: number },
  end: { x: number; y: number },
  penPoints: number[],
  style: { stroke: string; lineWidth: number },
  id: string,
): AnnotationShape | null {
  if (tool === 'pen') {
    const points = [...penPoints, end.x, end.y];
    if (points.length < 6) return null;
    return { id, type: 'pen', points, ...style };
  }
  if (tool === 'arrow') {
    if (Math.hypot(end.x - start.x, end.y - start.y) < minShapeSize) return null;
    return { id, type: 'arrow', points: [start.x, start.y, end.x, end.y], ...style };
  }
  const width = Math.abs(end.x - start.x);
  const height = Math.abs(end.y - start.y);
  if (width < minShapeSize || height < minShapeSize) return null;
  return { id, type: tool, x: Math.min(start.x, end.x), y: Math.min(start.y, end.y), width, height, ...style } as AnnotationShape;
}
