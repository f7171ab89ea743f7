// The annotate tool's editor: rectangles, ellipses, arrows, freehand lines and
// text drawn over the source image on a Konva stage, in source-image pixels;
// select, move, resize, restyle, delete, undo and redo. The shapes live in the
// tool's options as JSON text.
import type Konva from 'konva';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Arrow, Ellipse, Group, Image as KonvaImage, Layer, Line, Rect, Stage, Text, Transformer } from 'react-konva';

import { UiButton, cx } from '../shell/ui';
import { loadImageElement } from '../generation';
import { parseAnnotations, serializeAnnotations, type AnnotationShape } from './annotations';
import {
  fontSizePercentRange,
  fontSizePx,
  lineWidthPercentRange,
  lineWidthPx,
  newShapeId,
  pxToPercent,
  recordChange,
  redoChange,
  shapeFromStroke,
  startHistory,
  styleBase,
  styleFromOptions,
  undoChange,
  type AnnotationHistory,
  type DrawTool,
} from './annotationModel';
import type { ToolOptions } from './processor';

interface Props {
  options: ToolOptions;
  source: string;
  onChange: (options: ToolOptions) => void;
}

const tools: DrawTool[] = ['rect', 'ellipse', 'arrow', 'pen', 'text'];
const emptyStage = { width: 820, height: 480 };
const minTransformBox = 5;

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

export function AnnotationEditor({ options, source, onChange }: Props) {
  const { t } = useTranslation();
  const image = useSourceImage(source);
  const natural = image ? { width: image.naturalWidth, height: image.naturalHeight } : null;
  const base = styleBase(natural?.width, natural?.height);
  const style = styleFromOptions(options, base);
  const annotationsText = typeof options.annotations === 'string' ? options.annotations : serializeAnnotations(parseAnnotations(options.annotations));

  const [history, setHistory] = useState<AnnotationHistory>(() => startHistory(parseAnnotations(annotationsText)));
  const [tool, setTool] = useState<DrawTool>('rect');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [draft, setDraft] = useState<{ tool: Exclude<DrawTool, 'text'>; start: { x: number; y: number }; current: { x: number; y: number }; points: number[] } | null>(null);
  const [textEdit, setTextEdit] = useState<{ x: number; y: number; value: string; shapeId?: string } | null>(null);
  const stageRef = useRef<Konva.Stage>(null);
  const groupRef = useRef<Konva.Group>(null);
  const transformerRef = useRef<Konva.Transformer>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const lastWritten = useRef(annotationsText);

  // Outside changes of the annotations text replace the list.
  useEffect(() => {
    if (annotationsText === lastWritten.current) return;
    lastWritten.current = annotationsText;
    const shapes = parseAnnotations(annotationsText);
    setHistory((h) => ({ ...h, current: shapes }));
    setSelectedId((id) => (id && shapes.some((s) => s.id === id) ? id : null));
  }, [annotationsText]);

  const areaHeight = Math.min(0.52 * (typeof window === 'undefined' ? 800 : window.innerHeight), 520);
  const containerWidth = containerRef.current?.clientWidth ?? 860;
  const available = { width: Math.max(520, containerWidth - 32), height: Math.max(360, areaHeight - 32) };
  const scale = natural ? Math.min(available.width / natural.width, available.height / natural.height, 1) : 1;
  const stageSize = natural
    ? { width: Math.max(1, Math.round(natural.width * scale)), height: Math.max(1, Math.round(natural.height * scale)) }
    : emptyStage;

  const write = useCallback(
    (shapes: AnnotationShape[], extra: ToolOptions = {}) => {
      const text = serializeAnnotations(shapes);
      lastWritten.current = text;
      onChange({ ...options, ...extra, annotations: text });
    },
    [onChange, options],
  );

  const commit = useCallback(
    (next: AnnotationShape[], extra: ToolOptions = {}) => {
      setHistory((h) => recordChange(h, next));
      write(next, extra);
    },
    [write],
  );

  const applyHistory = (next: AnnotationHistory) => {
    setHistory(next);
    write(next.current);
    setSelectedId((id) => (id && next.current.some((s) => s.id === id) ? id : null));
  };

  const shapes = history.current;
  const selected = shapes.find((s) => s.id === selectedId) ?? null;

  useEffect(() => {
    const transformer = transformerRef.current;
    const stage = stageRef.current;
    if (!transformer || !stage) return;
    const node = selectedId ? stage.findOne(`#${CSS.escape(selectedId)}`) : null;
    transformer.nodes(node ? [node] : []);
    transformer.getLayer()?.batchDraw();
  }, [selectedId, shapes]);

  const pointer = (): { x: number; y: number } | null => {
    if (!natural) return null;
    const group = groupRef.current;
    const position = stageRef.current?.getPointerPosition();
    if (!group || !position) return null;
    const p = group.getAbsoluteTransform().copy().invert().point(position);
    return { x: Math.min(Math.max(0, p.x), natural.width), y: Math.min(Math.max(0, p.y), natural.height) };
  };

  const strokeStyle = { stroke: style.color, lineWidth: lineWidthPx(base, style.lineWidthPercent) };

  const onPointerDown = (event: Konva.KonvaEventObject<MouseEvent | TouchEvent>) => {
    const target = event.target;
    const onEmpty = target === stageRef.current || target.name() === 'annotation-background';
    if (!onEmpty) return;
    containerRef.current?.focus();
    const p = pointer();
    if (!p) return;
    if (tool === 'text') {
      setTextEdit({ x: p.x, y: p.y, value: '' });
      return;
    }
    setTextEdit(null);
    setSelectedId(null);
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
    const shape = shapeFromStroke(draft.tool, draft.start, end, draft.points, strokeStyle, newShapeId());
    setDraft(null);
    if (!shape) return;
    commit([...shapes, shape]);
    setSelectedId(shape.id);
  };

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

  const replaceShape = (next: AnnotationShape) => commit(shapes.map((s) => (s.id === next.id ? next : s)));

  const onDragEnd = (shape: AnnotationShape, node: Konva.Node) => {
    if (shape.type === 'rect' || shape.type === 'text') replaceShape({ ...shape, x: node.x(), y: node.y() });
    else if (shape.type === 'ellipse') replaceShape({ ...shape, x: node.x() - shape.width / 2, y: node.y() - shape.height / 2 });
    else {
      const dx = node.x();
      const dy = node.y();
      node.position({ x: 0, y: 0 });
      replaceShape({ ...shape, points: shape.points.map((v, i) => v + (i % 2 === 0 ? dx : dy)) });
    }
  };

  const onTransformEnd = (shape: AnnotationShape, node: Konva.Node) => {
    const sx = node.scaleX();
    const sy = node.scaleY();
    node.scale({ x: 1, y: 1 });
    if (shape.type === 'rect') {
      replaceShape({ ...shape, x: node.x(), y: node.y(), width: Math.max(minTransformBox, shape.width * sx), height: Math.max(minTransformBox, shape.height * sy) });
    } else if (shape.type === 'ellipse') {
      const width = Math.max(minTransformBox, shape.width * sx);
      const height = Math.max(minTransformBox, shape.height * sy);
      replaceShape({ ...shape, x: node.x() - width / 2, y: node.y() - height / 2, width, height });
    } else if (shape.type === 'text') {
      replaceShape({ ...shape, x: node.x(), y: node.y(), fontSize: Math.max(8, Math.round(shape.fontSize * Math.max(sx, sy))) });
    } else {
      const ox = node.x();
      const oy = node.y();
      node.position({ x: 0, y: 0 });
      replaceShape({ ...shape, points: shape.points.map((v, i) => (i % 2 === 0 ? ox + v * sx : oy + v * sy)) });
    }
  };

  // The style controls follow the selected shape.
  useEffect(() => {
    if (!selected || textEdit) return;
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
    if (Object.keys(patch).length > 0) onChange({ ...options, ...patch });
  }, [selectedId]);

  const restyle = (patch: { color?: string; lineWidthPercent?: number; fontSizePercent?: number }) => {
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
    if (textEdit) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (mod && key === 'z' && !event.shiftKey) {
      event.preventDefault();
      applyHistory(undoChange(history));
    } else if (mod && (key === 'y' || (key === 'z' && event.shiftKey))) {
      event.preventDefault();
      applyHistory(redoChange(history));
    } else if (event.key === 'Delete' || event.key === 'Backspace') {
      event.preventDefault();
      deleteSelected();
    }
  };

  const draftShape = useMemo(() => {
    if (!draft) return null;
    if (draft.tool === 'pen') return { id: 'draft', type: 'pen' as const, points: [...draft.points, draft.current.x, draft.current.y], ...strokeStyle };
    if (draft.tool === 'arrow') return { id: 'draft', type: 'arrow' as const, points: [draft.start.x, draft.start.y, draft.current.x, draft.current.y], ...strokeStyle };
    return {
      id: 'draft',
      type: draft.tool,
      x: Math.min(draft.start.x, draft.current.x),
      y: Math.min(draft.start.y, draft.current.y),
      width: Math.abs(draft.current.x - draft.start.x),
      height: Math.abs(draft.current.y - draft.start.y),
      ...strokeStyle,
    };
  }, [draft, strokeStyle.stroke, strokeStyle.lineWidth]);

  const renderShape = (shape: AnnotationShape, provisional = false) => {
    const common = {
      id: shape.id,
      opacity: provisional ? 0.75 : 1,
      listening: !provisional,
      draggable: !provisional && shape.id === selectedId,
      onClick: () => tool === shape.type && setSelectedId(shape.id),
      onTap: () => tool === shape.type && setSelectedId(shape.id),
      onDragEnd: (e: Konva.KonvaEventObject<DragEvent>) => onDragEnd(shape, e.target),
      onTransformEnd: (e: Konva.KonvaEventObject<Event>) => onTransformEnd(shape, e.target),
    };
    switch (shape.type) {
      case 'rect':
        return <Rect key={shape.id}
            {...common} x={shape.x} y={shape.y} width={shape.width} height={shape.height} stroke={shape.stroke} strokeWidth={shape.lineWidth} />;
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
        return <Line key={shape.id}
            {...common} points={shape.points} stroke={shape.stroke} strokeWidth={shape.lineWidth} lineJoin="round" lineCap="round" />;
      case 'text':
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
            onDblClick={() => setTextEdit({ x: shape.x, y: shape.y, value: shape.text, shapeId: shape.id })}
            onDblTap={() => setTextEdit({ x: shape.x, y: shape.y, value: shape.text, shapeId: shape.id })}
          />
        );
    }
  };

  const selectionColour =
    (typeof document !== 'undefined' && getComputedStyle(document.documentElement).getPropertyValue('--node-selection').trim()) || '#6366f1';

  return (
    <div className="flex flex-col gap-3" data-testid="annotation-editor">
      <div className="flex flex-wrap items-center gap-1">
        {tools.map((name) => (
          <UiButton key={name} size="sm" variant={tool === name ? 'primary' : 'muted'} onClick={() => setTool(name)} data-testid={`annotate-tool-${name}`}>
            {t(`toolEditor.annotate.${name}`)}
          </UiButton>
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-2 text-[length:var(--text-sm)]">
        <input type="color" value={style.color} onChange={(e) => restyle({ color: e.target.value })} aria-label="color" data-testid="annotate-color" />
        {tool === 'text' ? (
          <label className="flex items-center gap-1">
            <input
              type="number"
              min={fontSizePercentRange.min}
              max={fontSizePercentRange.max}
              step={0.5}
              value={style.fontSizePercent}
              onChange={(e) => restyle({ fontSizePercent: Number(e.target.value) })}
              className="w-16 rounded border border-[var(--border-medium)] bg-transparent px-1"
            />
            %
          </label>
        ) : (
          <label className="flex items-center gap-1">
            <input
              type="range"
              min={lineWidthPercentRange.min}
              max={lineWidthPercentRange.max}
              step={0.5}
              value={style.lineWidthPercent}
              onChange={(e) => restyle({ lineWidthPercent: Number(e.target.value) })}
            />
            {style.lineWidthPercent.toFixed(1)}%
          </label>
        )}
        <UiButton size="sm" disabled={history.undo.length === 0} onClick={() => applyHistory(undoChange(history))} data-testid="annotate-undo">
          {t('toolEditor.annotate.undo')}
        </UiButton>
        <UiButton size="sm" disabled={history.redo.length === 0} onClick={() => applyHistory(redoChange(history))} data-testid="annotate-redo">
          {t('toolEditor.annotate.redo')}
        </UiButton>
        <UiButton size="sm" disabled={!selected} onClick={deleteSelected} data-testid="annotate-delete">
          {t('toolEditor.annotate.deleteSelected')}
        </UiButton>
        <UiButton
          size="sm"
          disabled={shapes.length === 0}
          onClick={() => {
            commit([]);
            setSelectedId(null);
          }}
          data-testid="annotate-clear"
        >
          {t('toolEditor.annotate.clear')}
        </UiButton>
      </div>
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
          onMouseDown={onPointerDown}
          onTouchStart={onPointerDown}
          onMouseMove={onPointerMove}
          onTouchMove={onPointerMove}
          onMouseUp={finishStroke}
          onTouchEnd={finishStroke}
          onMouseLeave={finishStroke}
        >
          <Layer>
            <Group ref={groupRef} scaleX={scale} scaleY={scale}>
              {image ? <KonvaImage image={image} name="annotation-background" /> : null}
              {shapes.map((shape) => renderShape(shape))}
              {draftShape ? renderShape(draftShape as AnnotationShape, true) : null}
            </Group>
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
          </Layer>
        </Stage>
        {textEdit ? (
          <div
            className="absolute flex flex-col gap-1 rounded bg-[var(--surface-elevated)] p-2 shadow-[var(--shadow-md)]"
            style={{ left: textEdit.x * scale, top: Math.max(0, textEdit.y * scale - 110), minWidth: 180, maxWidth: 300 }}
          >
            <textarea
              autoFocus
              rows={3}
              value={textEdit.value}
              onChange={(e) => setTextEdit({ ...textEdit, value: e.target.value })}
              onKeyDown={(e) => {
                if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') commitText();
                else if (e.key === 'Escape') setTextEdit(null);
                e.stopPropagation();
              }}
              className={cx('w-full rounded border border-[var(--border-medium)] bg-transparent p-1')}
              data-testid="annotate-text-input"
            />
            <div className="flex justify-end gap-1">
              <UiButton size="sm" onClick={() => setTextEdit(null)}>
                {t('toolEditor.annotate.cancel')}
              </UiButton>
              <UiButton size="sm" variant="primary" onClick={commitText}>
                {t('toolEditor.annotate.confirm')}
              </UiButton>
            </div>
          </div>
        ) : null}
      </div>
    </div>
  );
}
