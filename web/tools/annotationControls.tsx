// The annotate editor's controls: the drawing tools, the colour and size of
// the next or selected shape, undo, redo, delete and clear; and the box that
// writes or edits a text shape.
import { useTranslation } from 'react-i18next';

import { UiButton, cx } from '../shell/ui';
import { fontSizePercentRange, lineWidthPercentRange, type DrawTool } from './annotationModel';
import type { TextEdit } from './annotationShapes';

const tools: DrawTool[] = ['rect', 'ellipse', 'arrow', 'pen', 'text'];

export interface AnnotationStyle {
  color: string;
  lineWidthPercent: number;
  fontSizePercent: number;
}

interface ToolbarProps {
  tool: DrawTool;
  onTool: (tool: DrawTool) => void;
  style: AnnotationStyle;
  onRestyle: (patch: Partial<AnnotationStyle>) => void;
  canUndo: boolean;
  canRedo: boolean;
  hasSelection: boolean;
  hasShapes: boolean;
  onUndo: () => void;
  onRedo: () => void;
  onDelete: () => void;
  onClear: () => void;
}

export function AnnotationToolbar(props: ToolbarProps) {
  const { tool, onTool, style, onRestyle } = props;
  const { t } = useTranslation();
  return (
    <>
      <div className="flex flex-wrap items-center gap-1">
        {tools.map((name) => (
          <UiButton key={name} size="sm" variant={tool === name ? 'primary' : 'muted'} onClick={() => onTool(name)} data-testid={`annotate-tool-${name}`}>
            {t(`toolEditor.annotate.${name}`)}
          </UiButton>
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-2 text-[length:var(--text-sm)]">
        <input type="color" value={style.color} onChange={(e) => onRestyle({ color: e.target.value })} aria-label="color" data-testid="annotate-color" />
        {tool === 'text' ? (
          <label className="flex items-center gap-1">
            <input
              type="number"
              min={fontSizePercentRange.min}
              max={fontSizePercentRange.max}
              step={0.5}
              value={style.fontSizePercent}
              onChange={(e) => onRestyle({ fontSizePercent: Number(e.target.value) })}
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
              onChange={(e) => onRestyle({ lineWidthPercent: Number(e.target.value) })}
            />
            {style.lineWidthPercent.toFixed(1)}%
          </label>
        )}
        <UiButton size="sm" disabled={!props.canUndo} onClick={props.onUndo} data-testid="annotate-undo">
          {t('toolEditor.annotate.undo')}
        </UiButton>
        <UiButton size="sm" disabled={!props.canRedo} onClick={props.onRedo} data-testid="annotate-redo">
          {t('toolEditor.annotate.redo')}
        </UiButton>
        <UiButton size="sm" disabled={!props.hasSelection} onClick={props.onDelete} data-testid="annotate-delete">
          {t('toolEditor.annotate.deleteSelected')}
        </UiButton>
        <UiButton size="sm" disabled={!props.hasShapes} onClick={props.onClear} data-testid="annotate-clear">
          {t('toolEditor.annotate.clear')}
        </UiButton>
      </div>
    </>
  );
}

interface TextBoxProps {
  edit: TextEdit;
  scale: number;
  onEdit: (edit: TextEdit | null) => void;
  onCommit: () => void;
}

/** Ctrl or Cmd with Enter writes the text, Escape drops it; keys stay out of the stage's shortcuts. */
export function AnnotationTextBox({ edit, scale, onEdit, onCommit }: TextBoxProps) {
  const { t } = useTranslation();
  return (
    <div
      className="absolute flex flex-col gap-1 rounded bg-[var(--surface-elevated)] p-2 shadow-[var(--shadow-md)]"
      style={{ left: edit.x * scale, top: Math.max(0, edit.y * scale - 110), minWidth: 180, maxWidth: 300 }}
    >
      <textarea
        autoFocus
        rows={3}
        value={edit.value}
        onChange={(e) => onEdit({ ...edit, value: e.target.value })}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') onCommit();
          else if (e.key === 'Escape') onEdit(null);
          e.stopPropagation();
        }}
        className={cx('w-full rounded border border-[var(--border-medium)] bg-transparent p-1')}
        data-testid="annotate-text-input"
      />
      <div className="flex justify-end gap-1">
        <UiButton size="sm" onClick={() => onEdit(null)}>
          {t('toolEditor.annotate.cancel')}
        </UiButton>
        <UiButton size="sm" variant="primary" onClick={onCommit}>
          {t('toolEditor.annotate.confirm')}
        </UiButton>
      </div>
    </div>
  );
}
