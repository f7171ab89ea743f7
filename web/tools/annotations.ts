// The annotation document: shapes in source-image pixels (rectangles,
// ellipses, arrows, freehand lines, text), read leniently from JSON text or a
// list, written as plain JSON, and drawn onto a 2D canvas.

import { isRecord } from '../zezaze';

export interface ShapeBase {
  id: string;
}
interface BoxFields extends ShapeBase {
  x: number;
  y: number;
  width: number;
  height: number;
  stroke: string;
  lineWidth: number;
}
interface LineFields extends ShapeBase {
  points: number[];
  stroke: string;
  lineWidth: number;
}
export interface RectShape extends BoxFields {
  type: 'rect';
}
export interface EllipseShape extends BoxFields {
  type: 'ellipse';
}
export interface ArrowShape extends LineFields {
  type: 'arrow';
}
export interface PenShape extends LineFields {
  type: 'pen';
}
export type BoxShape = RectShape | EllipseShape;
export type LineShape = ArrowShape | PenShape;
export interface TextShape extends ShapeBase {
  type: 'text';
  x: number;
  y: number;
  text: string;
  color: string;
  fontSize: number;
}
export type AnnotationShape = RectShape | EllipseShape | ArrowShape | PenShape | TextShape;

export const defaultStroke = '#ff4d4f';
export const defaultTextColor = '#ffffff';
export const defaultLineWidth = 3;
export const defaultFontSize = 28;
const minFontSize = 10;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const colour = (v: unknown, fallback: string) => (typeof v === 'string' && v ? v : fallback);

/** One shape as stored, or null when it cannot be drawn. */
export function normalizeAnnotationShape(raw: unknown): AnnotationShape | null {
  if (!isRecord(raw)) return null;
  const r = raw;
  if (typeof r.id !== 'string' || typeof r.type !== 'string') return null;
  const lineWidth = finite(r.lineWidth) ? Math.max(1, r.lineWidth) : defaultLineWidth;
  switch (r.type) {
    case 'rect':
    case 'ellipse':
      if (![r.x, r.y, r.width, r.height].every(finite)) return null;
      return {
        id: r.id,
        type: r.type as 'rect' | 'ellipse',
        x: r.x as number,
        y: r.y as number,
        width: Math.max(0, r.width as number),
        height: Math.max(0, r.height as number),
        stroke: colour(r.stroke, defaultStroke),
        lineWidth,
      } as BoxShape;
    case 'arrow':
    case 'pen': {
      if (!Array.isArray(r.points) || !r.points.every(finite)) return null;
      const points = r.points as number[];
      if (r.type === 'arrow' ? points.length !== 4 : points.length < 4) return null;
      return { id: r.id, type: r.type, points: [...points], stroke: colour(r.stroke, defaultStroke), lineWidth } as LineShape;
    }
    case 'text':
      if (!finite(r.x) || !finite(r.y) || typeof r.text !== 'string') return null;
      return {
        id: r.id,
        type: 'text',
        x: r.x,
        y: r.y,
        text: r.text,
        color: colour(r.color, defaultTextColor),
        fontSize: finite(r.fontSize) ? Math.max(minFontSize, r.fontSize) : defaultFontSize,
      };
    default:
      return null;
  }
}

/** JSON text or a list; anything else, or text that does not parse, gives no shapes. */
export function parseAnnotations(value: unknown): AnnotationShape[] {
  let list = value;
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value);
    } catch {
      // not JSON: no annotations
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  return list.map(normalizeAnnotationShape).filter((s): s is AnnotationShape => s !== null);
}

export function serializeAnnotations(shapes: readonly AnnotationShape[]): string {
  return JSON.stringify(shapes);
}

const arrowHeadAngle = Math.PI / 6;

export function drawAnnotations(context: CanvasRenderingContext2D, shapes: readonly AnnotationShape[]): void {
  for (const shape of shapes) {
    context.save();
    if (shape.type === 'text') {
      context.fillStyle = shape.color;
      context.font = `600 ${shape.fontSize}px sans-serif`;
      context.textBaseline = 'top';
      const lineHeight = Math.max(1, Math.round(1.2 * shape.fontSize));
      shape.text.split('\n').forEach((line, i) => context.fillText(line, shape.x, shape.y + i * lineHeight));
    } else {
      context.strokeStyle = shape.stroke;
      context.lineWidth = shape.lineWidth;
      if (shape.type === 'rect') {
        context.strokeRect(shape.x, shape.y, shape.width, shape.height);
      } else if (shape.type === 'ellipse') {
        context.beginPath();
        context.ellipse(
          shape.x + shape.width / 2,
          shape.y + shape.height / 2,
          Math.max(1, shape.width / 2),
          Math.max(1, shape.height / 2),
          0,
          0,
          Math.PI * 2,
        );
        context.stroke();
      } else if (shape.type === 'arrow') {
        const [x1, y1, x2, y2] = shape.points as [number, number, number, number];
        context.beginPath();
        context.moveTo(x1, y1);
        context.lineTo(x2, y2);
        context.stroke();
        const d = Math.max(10, 4 * shape.lineWidth);
        const a = Math.atan2(y2 - y1, x2 - x1);
        context.fillStyle = shape.stroke;
        context.beginPath();
        context.moveTo(x2, y2);
        context.lineTo(x2 - d * Math.cos(a - arrowHeadAngle), y2 - d * Math.sin(a - arrowHeadAngle));
        context.lineTo(x2 - d * Math.cos(a + arrowHeadAngle), y2 - d * Math.sin(a + arrowHeadAngle));
        context.closePath();
        context.fill();
      } else {
        context.lineJoin = 'round';
        context.lineCap = 'round';
        context.beginPath();
        context.moveTo(shape.points[0]!, shape.points[1]!);
        for (let i = 2; i + 1 < shape.points.length; i += 2) context.lineTo(shape.points[i]!, shape.points[i + 1]!);
        context.stroke();
      }
    }
    context.restore();
  }
}
