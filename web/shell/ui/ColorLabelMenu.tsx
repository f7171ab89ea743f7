// The canvas's colour-label choice: a row of swatches with a clear button, and
// a menu at a screen position that holds it under any entries of its own. The
// labels are handed in (the canvas owns them); the caller stores the choice.
import { useCallback, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { cx } from './cx';
import { UiMenuLayer } from './overlayLayer';

export type ColorLabelTable = Readonly<Record<string, { hex: string }>>;

export interface ColorLabelSwatchesProps {
  labels: ColorLabelTable;
  current?: string | null;
  /** A label, or undefined for the clear button (shown only while a label is set). */
  onChoose: (label: string | undefined) => void;
  /** Test ids: `{testId}-color-{label}` and `{testId}-clear`. */
  testId?: string;
  classNames?: { row?: string; swatch?: string; current?: string };
}

const plain = {
  row: 'flex items-center gap-1.5 px-3 pb-1.5',
  swatch: 'h-5 w-5 rounded-full',
  current: 'ring-2 ring-[var(--text)] ring-offset-1 ring-offset-[var(--surface-elevated)]',
};

export function ColorLabelSwatches({ labels, current, onChoose, testId = 'color-label', classNames = plain }: ColorLabelSwatchesProps) {
  const { t } = useTranslation();
  const known = current && current in labels ? current : undefined;
  return (
    <div className={classNames.row}>
      {Object.entries(labels).map(([label, { hex }]) => (
        <button
          key={label}
          type="button"
          className={cx(classNames.swatch, label === known && classNames.current)}
          style={{ background: hex }}
          data-tooltip={t(`node.contextMenu.colorLabel_${label}`)}
          aria-label={t(`node.contextMenu.colorLabel_${label}`)}
          data-testid={`${testId}-color-${label}`}
          onClick={() => onChoose(label)}
        />
      ))}
      {known ? (
        <button
          type="button"
          className={cx(classNames.swatch, 'text-[length:var(--text-sm)] text-[var(--text-muted)]')}
          data-tooltip={t('node.contextMenu.colorLabel_clear')}
          aria-label={t('node.contextMenu.colorLabel_clear')}
          data-testid={`${testId}-clear`}
          onClick={() => onChoose(undefined)}
        >
          ×
        </button>
      ) : null}
    </div>
  );
}

export interface ColorLabelMenuProps extends Omit<ColorLabelSwatchesProps, 'classNames'> {
  position: { x: number; y: number };
  onClose: () => void;
  /** A line above the swatches. */
  heading?: ReactNode;
  /** Entries above the colours. */
  children?: ReactNode;
}

/** Drawn over the window with a backdrop that closes it on a click or a right-click; Escape closes it too. */
export function ColorLabelMenu({ position, onClose, heading, children, testId = 'color-label-menu', ...swatches }: ColorLabelMenuProps) {
  return (
    <UiMenuLayer
      at={position}
      onClose={onClose}
      testId={testId}
      className="min-w-[200px] rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1.5 text-[length:var(--text-sm)] text-[var(--text)] shadow-[var(--shadow-lg)]"
    >
      {children}
      {children ? <div className="my-1 h-px bg-[var(--border-soft)]" /> : null}
      {heading ? <div className="px-3 pb-1 pt-1 text-[length:var(--text-xs)] text-[var(--text-muted)]">{heading}</div> : null}
      <ColorLabelSwatches testId={testId} {...swatches} />
    </UiMenuLayer>
  );
}

/** A node card's colour menu: opened at the pointer by a right-click, closed by a choice or outside. */
export function useNodeColorMenu(select: () => void, store: (label: string | undefined) => void) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const open = useCallback(
    (event: ReactMouseEvent) => {
      event.preventDefault();
      event.stopPropagation();
      select();
      setAt({ x: event.clientX, y: event.clientY });
    },
    [select],
  );
  const close = useCallback(() => setAt(null), []);
  const choose = (label: string | undefined) => {
    store(label);
    setAt(null);
  };
  return { at, open, close, choose };
}
