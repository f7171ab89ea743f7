// One frame of the storyboard split node: its picture (pressed to start a
// drag, double-clicked to view), the buttons to edit it or replace it from a
// connected image, and its note.
import { useTranslation } from 'react-i18next';

import { cx } from '../../shell/ui';
import { useMediaUrl } from '../../zezaze';
import { frameSource, type StoryboardExportOptions, type StoryboardFrame } from '../storyboardSplit';

const text = (v: unknown) => (typeof v === 'string' ? v : '');

interface FrameCardProps {
  frame: StoryboardFrame;
  index: number;
  ratioCss: string;
  fit: StoryboardExportOptions['imageFit'];
  dragged: boolean;
  dropTarget: boolean;
  onSortStart: () => void;
  onSortHover: () => void;
  onTogglePicker: (at: { x: number; y: number }) => void;
  onEditFrame: () => void;
  onNote: (note: string) => void;
  onView: () => void;
}

export function StoryboardFrameCard({ frame, index, ratioCss, fit, dragged, dropTarget, onSortStart, onSortHover, onTogglePicker, onEditFrame, onNote, onView }: FrameCardProps) {
  const { t } = useTranslation();
  const url = useMediaUrl(frameSource(frame));
  return (
    <div className={cx('storyboard-frame', dragged && 'is-dragged', dropTarget && 'is-target')} onPointerEnter={onSortHover} data-testid="storyboard-frame" data-frame-id={frame.id}>
      <div
        className="storyboard-frame__image nodrag"
        style={{ aspectRatio: ratioCss }}
        onPointerDown={(event) => {
          if (event.button !== 0) return;
          event.preventDefault();
          onSortStart();
        }}
        onDoubleClick={onView}
      >
        {text(frame.imageUrl) && url ? (
          <img src={url} alt="" draggable={false} style={{ objectFit: fit === 'contain' ? 'contain' : 'cover' }} />
        ) : (
          <span className="storyboard-frame__empty">{t('node.storyboard.emptyFrame')}</span>
        )}
        <button
          type="button"
          className="storyboard-frame__action is-top"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={onEditFrame}
          data-testid="storyboard-frame-edit"
        >
          {t('node.storyboard.editFrame')}
        </button>
        <button
          type="button"
          className="storyboard-frame__action is-bottom"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => onTogglePicker({ x: e.clientX, y: e.clientY })}
          data-testid="storyboard-frame-replace"
        >
          {t('node.storyboard.replaceFromInput')}
        </button>
      </div>
      <textarea
        className="storyboard-frame__note nodrag nowheel"
        rows={2}
        value={text(frame.note)}
        placeholder={t('node.storyboard.frameDescriptionPlaceholder', { index: String(index + 1).padStart(2, '0') })}
        onChange={(event) => onNote(event.target.value)}
        data-testid="storyboard-frame-note"
      />
    </div>
  );
}
