// The annotation shapes on the Konva stage: one Konva node per shape, the
// shape a stroke in progress draws, and the shape a drag or a resize of its
// node leaves (in source-image pixels; the node's own offset and scale are
// folded back into the shape).
import type Konva from 'konva';
import { Arrow, Ellipse, Line, Rect, Text } from 'react-konva';

import type { AnnotationShape } from './annotations';
import type { DrawTool } from './annotationModel';

export const minTransformBox = 5;

export interface StageDraft {
  tool: Exclude<DrawTool, 'text'>;
  start: { x: number; y: number };
  current: { x: number; y: number };
  points: number[];
}

export interface TextEdit {
  x: number;
  y: number;
  value: string;
  shapeId?: string;
}

/** The shape a stroke in progress would leave, drawn provisionally. */
export function draftShapeOf(draft: StageDraft | null, stroke: { stroke: string; lineWidth: number }): AnnotationShape | null {
  if (!draft) return null;
  if (draft.tool === 'pen') return { id: 'draft', type: 'pen', points: [...draft.points, draft.current.x, draft.current.y], ...stroke };
  if (draft.tool === 'arrow') return { id: 'draft', type: 'arrow', points: [draft.start.x, draft.start.y, draft.current.x, draft.current.y], ...stroke };
  const box = {
    id: 'draft',
    x: Math.min(draft.start.x, draft.current.x),
    y: Math.min(draft.start.y, draft.current.y),
    width: Math.abs(draft.current.x - draft.start.x),
    height: Math.abs(draft.current.y - draft.start.y),
    ...stroke,
  };
  return draft.tool === 'rect' ? { ...box, type: 'rect' } : { ...box, type: 'ellipse' };
}

/** The shape after its node was dragged; a line's node goes back to the origin, its points move. */
export function movedShape(shape: AnnotationShape, node: Konva.Node): AnnotationShape {
  if (shape.type === 'rect' || shape.type === 'text') return { ...shape, x: node.x(), y: node.y() };
  if (shape.type === 'ellipse') return { ...shape, x: node.x() - shape.width / 2, y: node.y() - shape.height / 2 };
  const dx = node.x();
  const dy = node.y();
  node.position({ x: 0, y: 0 });
  return { ...shape, points: shape.points.map((v, i) => v + (i % 2 === 0 ? dx : dy)) };
}

/** The shape after its node was resized; the node's scale goes back to one. */
export function transformedShape(shape: AnnotationShape, node: Konva.Node): AnnotationShape {
  const sx = node.scaleX();
  const sy = node.scaleY();
  node.scale({ x: 1, y: 1 });
  if (shape.type === 'rect') {
    return { ...shape, x: node.x(), y: node.y(), width: Math.max(minTransformBox, shape.width * sx), height: Math.max(minTransformBox, shape.height * sy) };
  }
  if (shape.type === 'ellipse') {
    const width = Math.max(minTransformBox, shape.width * sx);
    const height = Math.max(minTransformBox, shape.height * sy);
    return { ...shape, x: node.x() - width / 2, y: node.y() - height / 2, width, height };
  }
  if (shape.type === 'text') return { ...shape, x: node.x(), y: node.y(), fontSize: Math.max(8, Math.round(shape.fontSize * Math.max(sx, sy))) };
  const ox = node.x();
  const oy = node.y();
  node.position({ x: 0, y: 0 });
  return { ...shape, points: shape.points.map((v, i) => (i % 2 === 0 ? ox + v * sx : oy + v * sy)) };
}

export interface ShapeHandlers {
  tool: DrawTool;
  selectedId: string | null;
  select: (id: string) => void;
  replace: (shape: AnnotationShape) => void;
  editText: (edit: TextEdit) => void;
}

/** One shape's Konva node; a provisional one (the draft) is fainter and takes no pointer. */
export function renderAnnotationShape(shape: AnnotationShape, handlers: ShapeHandlers, provisional = false) {
  const common = {
    id: shape.id,
    opacity: provisional ? 0.75 : 1,
    listening: !provisional,
    draggable: !provisional && shape.id === handlers.selectedId,
    onClick: () => handlers.tool === shape.type && handlers.select(shape.id),
    onTap: () => handlers.tool === shape.type && handlers.select(shape.id),
    onDragEnd: (e: Konva.KonvaEventObject<DragEvent>) => handlers.replace(movedShape(shape, e.target)),
    onTransformEnd: (e: Konva.KonvaEventObject<Event>) => handlers.replace(transformedShape(shape, e.target)),
  };
  switch (shape.type) {
    case 'rect':
      return <Rect key={shape.id} {...common} x={shape.x} y={shape.y} width={shape.width} height={shape.height} stroke={shape.stroke} strokeWidth={shape.lineWidth} />;
    case 'ellipse':
      return (
        <Ellipse
          key={shape.id}
          {...common}
          x={shape.x + shape.width / 2}
          y={shape.y + shape.height / 2}
          radiusX={Math.max(1, shape.width / 2)}
          radiusY={Math.max(1, shape.height / 2)}
          stroke={shape.stroke}
          strokeWidth={shape.lineWidth}
        />
      );
    case 'arrow':
      return (
        <Arrow
          key={shape.id}
          {...common}
          points={shape.points}
          stroke={shape.stroke}
          fill={shape.stroke}
          strokeWidth={shape.lineWidth}
          pointerLength={Math.max(10, 4 * shape.lineWidth)}
          pointerWidth={Math.max(10, 4 * shape.lineWidth)}
        />
      );
    case 'pen':
      return <Line key={shape.id} {...common} points={shape.points} stroke={shape.stroke} strokeWidth={shape.lineWidth} lineJoin="round" lineCap="round" />;
    case 'text': {
      const edit = () => handlers.editText({ x: shape.x, y: shape.y, value: shape.text, shapeId: shape.id });
      return (
        <Text
          key={shape.id}
          {...common}
          x={shape.x}
          y={shape.y}
          text={shape.text}
          fill={shape.color}
          fontSize={shape.fontSize}
          fontStyle="600"
          fontFamily="sans-serif"
          lineHeight={Math.max(1, Math.round(1.2 * shape.fontSize)) / shape.fontSize}
          onDblClick={edit}
          onDblTap={edit}
        />
      );
    }
  }
}
