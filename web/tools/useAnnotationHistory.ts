// The annotate editor's shapes with their undo history and the selection: the
// shapes are the tool options' "annotations" JSON text, written back on each
// change; a text changed from outside replaces the list.
import { useCallback, useEffect, useRef, useState } from 'react';

import { parseAnnotations, serializeAnnotations, type AnnotationShape } from './annotations';
import { recordChange, startHistory, type AnnotationHistory } from './annotationModel';
import type { ToolOptions } from './processor';

const keptSelection = (shapes: AnnotationShape[]) => (id: string | null) => (id && shapes.some((s) => s.id === id) ? id : null);

export function useAnnotationHistory(options: ToolOptions, onChange: (options: ToolOptions) => void) {
  const annotationsText = typeof options.annotations === 'string' ? options.annotations : serializeAnnotations(parseAnnotations(options.annotations));
  const [history, setHistory] = useState<AnnotationHistory>(() => startHistory(parseAnnotations(annotationsText)));
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const lastWritten = useRef(annotationsText);

  // Outside changes of the annotations text replace the list.
  useEffect(() => {
    if (annotationsText === lastWritten.current) return;
    lastWritten.current = annotationsText;
    const shapes = parseAnnotations(annotationsText);
    setHistory((h) => ({ ...h, current: shapes }));
    setSelectedId(keptSelection(shapes));
  }, [annotationsText]);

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

  /** Moves to an undone or redone step; a selected shape that step lacks is deselected. */
  const applyHistory = (next: AnnotationHistory) => {
    setHistory(next);
    write(next.current);
    setSelectedId(keptSelection(next.current));
  };

  const shapes = history.current;
  const selected = shapes.find((s) => s.id === selectedId) ?? null;
  return { history, shapes, selected, selectedId, setSelectedId, commit, applyHistory };
}
