// The text note card: Markdown shown when not edited, edited in place after a
// double-click, links opened in the system browser, and the transmit switch.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { lazy, memo, Suspense, useCallback, useEffect, useRef, useState, type Ref } from 'react';
import { useTranslation } from 'react-i18next';

import { colorLabels, nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { PromptLibraryPicker } from '../../generation/views';
import { ColorLabelMenu, cx, UiCutText, UiOwnForm, useNodeColorMenu, useTextDraft } from '../../shell/ui';
import { getTextMarkdown, writeTextDocument } from '../../documents';

export const textNoteSize = { minWidth: 240, minHeight: 140, maxWidth: 900, maxHeight: 900, defaultWidth: 360, defaultHeight: 240 };
/** Pixels one line of a line-based wheel step scrolls. */
const wheelLinePixels = 16;

// The Markdown reader is large and only notes use it: it loads with the first note shown,
// which reads as plain text until then.
const NoteMarkdown = lazy(() => import('./NoteMarkdown'));

export const TextAnnotationNode = memo(function TextAnnotationNode({ id, data: editorData, selected, width, height }: NodeCardProps<'textNode'>) {
  const { t } = useTranslation();
  // The editor keeps its node while only the data changes (a key typed here): the store has the current data.
  const data = useZezazeStore((s) => s.nodes.find((n) => n.id === id)?.data) ?? editorData;
  const [editing, setEditing] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const markdown = getTextMarkdown(data);
  const transmitting = data.transmitDefault !== false;
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => useZezazeStore.getState().setSelectedNode(id),
    (colorLabel) => useZezazeStore.getState().updateNodeData(id, { colorLabel }),
  );

  useEffect(() => {
    if (!selected) setEditing(false);
  }, [selected]);

  // The wheel scrolls overflowing text; with Ctrl, or nothing to scroll, it stays the canvas's.
  useEffect(() => {
    const element = body.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || element.scrollHeight <= element.clientHeight) return;
      event.stopPropagation();
      event.preventDefault();
      element.scrollTop += event.deltaMode === WheelEvent.DOM_DELTA_LINE ? event.deltaY * wheelLinePixels : event.deltaY;
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [editing]);

  const startEditing = () => {
    useZezazeStore.getState().setSelectedNode(id);
    setEditing(true);
    requestAnimationFrame(() => field.current?.focus());
  };
  // Written over the note's data as it is when the text arrives.
  const write = useCallback(
    (text: string) => {
      const store = useZezazeStore.getState();
      const current = store.nodes.find((n) => n.id === id)?.data;
      if (current) store.updateNodeData(id, writeTextDocument(current, text, Date.now()));
    },
    [id],
  );
  const stopEditing = useCallback(() => setEditing(false), []);

  const shownWidth = Math.max(textNoteSize.minWidth, Math.round(width ?? textNoteSize.defaultWidth));
  const shownHeight = Math.max(textNoteSize.minHeight, Math.round(height ?? textNoteSize.defaultHeight));
  return (
    <div
      className={cx('zezaze-note', selected && 'node-shadow-selected')}
      style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type="textNode"
      onClick={() => useZezazeStore.getState().setSelectedNode(id)}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={selected === true} minWidth={textNoteSize.minWidth} minHeight={textNoteSize.minHeight} maxWidth={textNoteSize.maxWidth} maxHeight={textNoteSize.maxHeight} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-note__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <UiCutText text={nodeTitle('textNode', data)} />
      </div>
      {editing && selected ? (
        <NoteField fieldRef={field} text={markdown} placeholder={t('node.textAnnotation.placeholder')} onText={write} onLeave={stopEditing} />
      ) : (
        <div ref={body} className="zezaze-note__body" onDoubleClick={startEditing} data-testid="note-body">
          {markdown.trim() ? (
            <Suspense fallback={<p className="whitespace-pre-wrap">{markdown}</p>}>
              <NoteMarkdown markdown={markdown} />
            </Suspense>
          ) : (
            <span className="zezaze-note__empty">{t('node.textAnnotation.empty')}</span>
          )}
        </div>
      )}
      <div className="zezaze-note__footer">
        {/* Using the tools takes the focus from the field, which hands its text on first. */}
        <PromptLibraryPicker nodeId={id} text={markdown} onTextChange={write} />
        <button
          type="button"
          className="zezaze-note__transmit nodrag"
          data-tooltip={t('node.text.transmitModeHint')}
          data-testid="note-transmit"
          data-transmit={transmitting}
          onClick={(event) => {
            event.stopPropagation();
            useZezazeStore.getState().toggleTextNodeTransmit(id);
          }}
        >
          <span className={cx('zezaze-note__dot', transmitting && 'is-on')} />
          {transmitting ? t('node.text.transmitModeTransmit') : t('node.text.transmitModePreview')}
        </button>
      </div>
      <Handle type="source" id="source" position={Position.Right} />
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
    </div>
  );
});

interface NoteFieldProps {
  fieldRef: Ref<HTMLTextAreaElement>;
  text: string;
  placeholder: string;
  onText: (text: string) => void;
  onLeave: () => void;
}

/**
 * The note's text being edited, its own component so a key draws the field alone. The field shows a key at
 * once; the store (its undo step, the save, the nodes fed by the note) gets the text in the task after the
 * frame that shows it, and at once when the field loses the focus.
 */
const NoteField = memo(function NoteField({ fieldRef, text, placeholder, onText, onLeave }: NoteFieldProps) {
  const { draft, change, flush } = useTextDraft(text, onText, 'after-frame');
  return (
    <UiOwnForm>
      <textarea
        ref={fieldRef}
        className="zezaze-note__field nodrag nowheel"
        value={draft}
        placeholder={placeholder}
        onChange={(event) => change(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Escape') event.currentTarget.blur();
        }}
        onBlur={() => {
          flush();
          onLeave();
        }}
        data-testid="note-field"
      />
    </UiOwnForm>
  );
});
