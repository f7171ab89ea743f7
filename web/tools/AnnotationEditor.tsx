// The annotate tool's editor: rectangles, ellipses, arrows, freehand lines and
// text drawn over the source image on a Konva stage, in source-image pixels;
// select, move, resize, restyle, delete, undo and redo. The shapes live in the
// tool's options as JSON text (useAnnotationHistory); their nodes are drawn by
// annotationShapes, the controls by annotationControls.
import type Konva from 'konva';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { Group, Image as KonvaImage, Layer, Stage, Transformer } from 'react-konva';

import { loadImageElement } from '../generation';
import { serializeAnnotations, type AnnotationShape } from './annotations';
import { AnnotationTextBox, AnnotationToolbar, type AnnotationStyle } from './annotationControls';
import {
  fontSizePercentRange,
  fontSizePx,
  lineWidthPercentRange,
  lineWidthPx,
  newShapeId,
  pxToPercent,
  redoChange,
  shapeFromStroke,
  styleBase,
  styleFromOptions,
  undoChange,
  type DrawTool,
} from './annotationModel';
import { draftShapeOf, minTransformBox, renderAnnotationShape, type StageDraft, type TextEdit } from './annotationShapes';
import type { ToolOptions } from './processor';
import { useAnnotationHistory } from './useAnnotationHistory';

interface Props {
  options: ToolOptions;
  source: string;
  onChange: (options: ToolOptions) => void;
}

const emptyStage = { width: 820, height: 480 };

function useSourceImage(source: string) {
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  useEffect(() => {
    let live = true;
    setImage(null);
    loadImageElement(source).then(
      (loaded) => live && setImage(loaded),
      () => live && setImage(null),
    );
    return () => {
      live = false;
    };
  }, [source]);
  return image;
}

interface Natural {
  width: number;
  height: number;
}

/** The pointer in source-image pixels, kept inside the image; null before the image loaded. */
function pointerIn(natural: Natural | null, stage: Konva.Stage | null, group: Konva.Group | null): { x: number; y: number } | null {
  if (!natural) return null;
  const position = stage?.getPointerPosition();
  if (!group || !position) return null;
  const p = group.getAbsoluteTransform().copy().invert().point(position);
  return { x: Math.min(Math.max(0, p.x), natural.width), y: Math.min(Math.max(0, p.y), natural.height) };
}

/** The shape controls follow the shape the user selects: its colour and size become the current style. */
function useStyleOfSelection(selected: AnnotationShape | null, blocked: boolean, base: number, style: AnnotationStyle, change: (patch: ToolOptions) => void) {
  useEffect(() => {
    if (!selected || blocked) return;
    const patch: ToolOptions = {};
    if (selected.type === 'text') {
      if (selected.color !== style.color) patch.color = selected.color;
      const percent = Math.min(fontSizePercentRange.max, Math.max(fontSizePercentRange.min, pxToPercent(base, selected.fontSize)));
      if (Math.abs(percent - style.fontSizePercent) > 1e-9) patch.fontSizePercent = percent;
    } else {
      if (selected.stroke !== style.color) patch.color = selected.stroke;
      const percent = Math.min(lineWidthPercentRange.max, Math.max(lineWidthPercentRange.min, pxToPercent(base, selected.lineWidth)));
      if (lineWidthPx(base, percent) !== lineWidthPx(base, style.lineWidthPercent)) patch.lineWidthPercent = percent;
    }
    if (Object.keys(patch).length > 0) change(patch);
  }, [selected?.id]);
}

/** The transformer holds the selected shape's node, or none. */
function useTransformerOn(transformerRef: RefObject<Konva.Transformer | null>, stageRef: RefObject<Konva.Stage | null>, selectedId: string | null, shapes: AnnotationShape[]) {
  useEffect(() => {
    const transformer = transformerRef.current;
    const stage = stageRef.current;
    if (!transformer || !stage) return;
    const node = selectedId ? stage.findOne(`#${CSS.escape(selectedId)}`) : null;
    transformer.nodes(node ? [node] : []);
    transformer.getLayer()?.batchDraw();
  }, [selectedId, shapes]);
}

/** The stage's size: the image scaled down (never up) into the area the dialog leaves. */
function stageLayout(natural: Natural | null, containerWidth: number) {
  const areaHeight = Math.min(0.52 * (typeof window === 'undefined' ? 800 : window.innerHeight), 520);
  const available = { width: Math.max(520, containerWidth - 32), height: Math.max(360, areaHeight - 32) };
  const scale = natural ? Math.min(available.width / natural.width, available.height / natural.height, 1) : 1;
  const stageSize = natural ? { width: Math.max(1, Math.round(natural.width * scale)), height: Math.max(1, Math.round(natural.height * scale)) } : emptyStage;
  return { areaHeight, scale, stageSize };
}

interface DrawingPorts {
  tool: DrawTool;
  pointer: () => { x: number; y: number } | null;
  /** Whether a press lands on no shape (the stage or the image). */
  isEmpty: (target: Konva.Node) => boolean;
  focusStage: () => void;
  strokeStyle: { stroke: string; lineWidth: number };
  onText: (at: { x: number; y: number }) => void;
  onStrokeStart: () => void;
  onShape: (shape: AnnotationShape) => void;
}

/** A press on no shape starts a stroke of the current tool (or a text); releasing or leaving the stage ends it. */
function useStageDrawing(ports: DrawingPorts) {
  const [draft, setDraft] = useState<StageDraft | null>(null);
  const { tool, pointer } = ports;

  const onPointerDown = (event: Konva.KonvaEventObject<MouseEvent | TouchEvent>) => {
    if (!ports.isEmpty(event.target)) return;
    ports.focusStage();
    const p = pointer();
    if (!p) return;
    if (tool === 'text') {
      ports.onText(p);
      return;
    }
    ports.onStrokeStart();
    setDraft({ tool, start: p, current: p, points: tool === 'pen' ? [p.x, p.y] : [] });
  };

  const onPointerMove = () => {
    if (!draft) return;
    const p = pointer();
    if (!p) return;
    setDraft({ ...draft, current: p, points: draft.tool === 'pen' ? [...draft.points, p.x, p.y] : draft.points });
  };

  const finishStroke = () => {
    if (!draft) return;
    const end = pointer() ?? draft.current;
    const shape = shapeFromStroke(draft.tool, draft.start, end, draft.points, ports.strokeStyle, newShapeId());
    setDraft(null);
    if (shape) ports.onShape(shape);
  };

  return { draft, onPointerDown, onPointerMove, finishStroke };
}

/** Ctrl or Cmd with Z undoes, with Y or Shift+Z redoes; Delete or Backspace deletes the selected shape. */
function stageShortcut(event: KeyboardEvent<HTMLDivElement>): 'undo' | 'redo' | 'delete' | null {
  const mod = event.ctrlKey || event.metaKey;
  const key = event.key.toLowerCase();
  if (mod && key === 'z' && !event.shiftKey) return 'undo';
  if (mod && (key === 'y' || (key === 'z' && event.shiftKey))) return 'redo';
  if (event.key === 'Delete' || event.key === 'Backspace') return 'delete';
  return null;
}

/** The handles of the selected shape; a text keeps its ratio and has corner handles only. */
function SelectionTransformer({ transformerRef, selected }: { transformerRef: RefObject<Konva.Transformer | null>; selected: AnnotationShape | null }) {
  const selectionColour = (typeof document !== 'undefined' && getComputedStyle(document.documentElement).getPropertyValue('--node-selection').trim()) || '#6366f1';
  return (
    <Transformer
      ref={transformerRef}
      rotateEnabled={false}
      keepRatio={selected?.type === 'text'}
      enabledAnchors={
        selected?.type === 'text'
          ? ['top-left', 'top-right', 'bottom-left', 'bottom-right']
          : ['top-left', 'top-center', 'top-right', 'middle-left', 'middle-right', 'bottom-left', 'bottom-center', 'bottom-right']
      }
      anchorSize={8}
      anchorFill="#ffffff"
      anchorStroke={selectionColour}
      borderStroke={selectionColour}
      boundBoxFunc={(oldBox, newBox) => (newBox.width < minTransformBox || newBox.height < minTransformBox ? oldBox : newBox)}
    />
  );
}

export function AnnotationEditor({ options, source, onChange }: Props) {
  const image = useSourceImage(source);
  const natural = image ? { width: image.naturalWidth, height: image.naturalHeight } : null;
  const base = styleBase(natural?.width, natural?.height);
  const style = styleFromOptions(options, base);
  const { history, shapes, selected, selectedId, setSelectedId, commit, applyHistory } = useAnnotationHistory(options, onChange);
  const [tool, setTool] = useState<DrawTool>('rect');
  const [textEdit, setTextEdit] = useState<TextEdit | null>(null);
  const stageRef = useRef<Konva.Stage>(null);
  const groupRef = useRef<Konva.Group>(null);
  const transformerRef = useRef<Konva.Transformer>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const { areaHeight, scale, stageSize } = stageLayout(natural, containerRef.current?.clientWidth ?? 860);
  useTransformerOn(transformerRef, stageRef, selectedId, shapes);
  useStyleOfSelection(selected, textEdit !== null, base, style, (patch) => onChange({ ...options, ...patch }));

  const pointer = () => pointerIn(natural, stageRef.current, groupRef.current);
  const strokeStyle = { stroke: style.color, lineWidth: lineWidthPx(base, style.lineWidthPercent) };

  const drawing = useStageDrawing({
    tool,
    pointer,
    isEmpty: (target) => target === stageRef.current || target.name() === 'annotation-background',
    focusStage: () => containerRef.current?.focus(),
    strokeStyle,
    onText: (at) => setTextEdit({ ...at, value: '' }),
    onStrokeStart: () => {
      setTextEdit(null);
      setSelectedId(null);
    },
    onShape: (shape) => {
      commit([...shapes, shape]);
      setSelectedId(shape.id);
    },
  });

  const commitText = () => {
    if (!textEdit) return;
    const value = textEdit.value.trim();
    const size = fontSizePx(base, style.fontSizePercent);
    setTextEdit(null);
    if (textEdit.shapeId) {
      const next = value
        ? shapes.map((s) => (s.id === textEdit.shapeId && s.type === 'text' ? { ...s, text: value, color: style.color, fontSize: size } : s))
        : shapes.filter((s) => s.id !== textEdit.shapeId);
      commit(next);
      if (!value) setSelectedId(null);
      return;
    }
    if (!value) return;
    const shape: AnnotationShape = { id: newShapeId(), type: 'text', x: textEdit.x, y: textEdit.y, text: value, color: style.color, fontSize: size };
    commit([...shapes, shape]);
    setSelectedId(shape.id);
  };

  const restyle = (patch: Partial<AnnotationStyle>) => {
    const next = { ...style, ...patch };
    if (!selected) {
      onChange({ ...options, ...patch });
      return;
    }
    const restyled: AnnotationShape =
      selected.type === 'text'
        ? { ...selected, color: next.color, fontSize: fontSizePx(base, next.fontSizePercent) }
        : { ...selected, stroke: next.color, lineWidth: lineWidthPx(base, next.lineWidthPercent) };
    commit(
      shapes.map((s) => (s.id === selected.id ? restyled : s)),
      patch,
    );
  };

  const deleteSelected = () => {
    if (!selected) return;
    commit(shapes.filter((s) => s.id !== selected.id));
    setSelectedId(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const shortcut = textEdit ? null : stageShortcut(event);
    if (!shortcut) return;
    event.preventDefault();
    if (shortcut === 'delete') deleteSelected();
    else applyHistory(shortcut === 'undo' ? undoChange(history) : redoChange(history));
  };

  const draftShape = useMemo(() => draftShapeOf(drawing.draft, strokeStyle), [drawing.draft, strokeStyle.stroke, strokeStyle.lineWidth]);
  const handlers = { tool, selectedId, select: setSelectedId, replace: (next: AnnotationShape) => commit(shapes.map((s) => (s.id === next.id ? next : s))), editText: setTextEdit };

  return (
    <div className="flex flex-col gap-3" data-testid="annotation-editor">
      <AnnotationToolbar
        tool={tool}
        onTool={setTool}
        style={style}
        onRestyle={restyle}
        canUndo={history.undo.length > 0}
        canRedo={history.redo.length > 0}
        hasSelection={selected !== null}
        hasShapes={shapes.length > 0}
        onUndo={() => applyHistory(undoChange(history))}
        onRedo={() => applyHistory(redoChange(history))}
        onDelete={deleteSelected}
        onClear={() => {
          commit([]);
          setSelectedId(null);
        }}
      />
      <div
        ref={containerRef}
        tabIndex={0}
        onKeyDown={onKeyDown}
        className="relative flex items-center justify-center overflow-hidden rounded-[var(--ui-radius-lg)] bg-[var(--bg-secondary)] outline-none"
        style={{ height: areaHeight }}
        data-testid="annotation-stage"
        data-shape-count={shapes.length}
        data-annotations={serializeAnnotations(shapes)}
      >
        <Stage
          ref={stageRef}
          width={stageSize.width}
          height={stageSize.height}
          onMouseDown={drawing.onPointerDown}
          onTouchStart={drawing.onPointerDown}
          onMouseMove={drawing.onPointerMove}
          onTouchMove={drawing.onPointerMove}
          onMouseUp={drawing.finishStroke}
          onTouchEnd={drawing.finishStroke}
          onMouseLeave={drawing.finishStroke}
        >
          <Layer>
            <Group ref={groupRef} scaleX={scale} scaleY={scale}>
              {image ? <KonvaImage image={image} name="annotation-background" /> : null}
              {shapes.map((shape) => renderAnnotationShape(shape, handlers))}
              {draftShape ? renderAnnotationShape(draftShape, handlers, true) : null}
            </Group>
            <SelectionTransformer transformerRef={transformerRef} selected={selected} />
          </Layer>
        </Stage>
        {textEdit ? <AnnotationTextBox edit={textEdit} scale={scale} onEdit={setTextEdit} onCommit={commitText} /> : null}
      </div>
    </div>
  );
}
