// The group menu: in "group" mode the group item and the batch colour row, in
// "ungroup" mode ungroup and the group's colour. Drawn over the window with a
// backdrop that closes it on a click or a right-click; Escape closes it too.
import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import type { ColorLabel, colorLabels } from '../zezaze';
import { cx } from '../shell/ui';

export interface PaneGroupContextMenuProps {
  position: { x: number; y: number };
  mode: 'group' | 'ungroup';
  /** How many nodes the menu acts on (shown in the colour heading of "group" mode). */
  count: number;
  currentColorLabel?: ColorLabel | null;
  onGroup?: () => void;
  onUngroup?: () => void;
  onColorChange: (color: ColorLabel | null) => void;
  onClose: () => void;
  /** The canvas's colour labels (the canvas imports this menu, so it hands them in). */
  colorLabels: typeof colorLabels;
}

export function PaneGroupContextMenu({ position, mode, count, currentColorLabel, onGroup, onUngroup, onColorChange, onClose, colorLabels }: PaneGroupContextMenuProps) {
  const { t } = useTranslation();
  useEffect(() => {
    const escape = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    window.addEventListener('keydown', escape);
    return () => window.removeEventListener('keydown', escape);
  }, [onClose]);

  const item = 'flex w-full items-center rounded-[var(--ui-radius-lg)] px-3 py-1.5 text-left hover:bg-[var(--bg-secondary)]';
  // Into the body: inside a node the canvas's transform would move a fixed layer.
  return createPortal(
    <div className="fixed inset-0 z-[300]" data-testid="pane-group-menu-layer">
      <div
        className="absolute inset-0"
        data-testid="pane-group-menu-backdrop"
        onMouseDown={(event) => event.stopPropagation()}
        onClick={onClose}
        onContextMenu={(event) => {
          event.preventDefault();
          onClose();
        }}
      />
      <div
        className="absolute min-w-[200px] rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1.5 text-[length:var(--text-sm)] text-[var(--text)] shadow-[var(--shadow-lg)]"
        style={{ left: position.x, top: position.y }}
        data-testid="pane-group-menu"
        onContextMenu={(event) => event.preventDefault()}
      >
        {mode === 'group' ? (
          <button type="button" className={item} onClick={onGroup} data-testid="pane-group-menu-group">
            {t('paneGroupMenu.groupNodes')}
          </button>
        ) : (
          <button type="button" className={item} onClick={onUngroup} data-testid="pane-group-menu-ungroup">
            {t('paneGroupMenu.ungroup')}
          </button>
        )}
        <div className="my-1 h-px bg-[var(--border-soft)]" />
        <div className="px-3 pb-1 pt-1 text-[length:var(--text-xs)] text-[var(--text-muted)]">
          {mode === 'group' ? t('node.contextMenu.batchColorLabel', { count }) : t('paneGroupMenu.groupColor')}
        </div>
        <div className="flex items-center gap-1.5 px-3 pb-1.5">
          {(Object.keys(colorLabels) as ColorLabel[]).map((color) => (
            <button
              key={color}
              type="button"
              className={cx('h-5 w-5 rounded-full', currentColorLabel === color && 'ring-2 ring-[var(--text)] ring-offset-1 ring-offset-[var(--surface-elevated)]')}
              style={{ background: colorLabels[color].hex }}
              data-tooltip={t(`node.contextMenu.colorLabel_${color}`)}
              aria-label={t(`node.contextMenu.colorLabel_${color}`)}
              data-testid={`pane-group-menu-color-${color}`}
              onClick={() => onColorChange(color)}
            />
          ))}
          {currentColorLabel ? (
            <button
              type="button"
              className="ml-1 text-[length:var(--text-sm)] text-[var(--text-muted)]"
              data-tooltip={t('node.contextMenu.colorLabel_clear')}
              aria-label={t('node.contextMenu.colorLabel_clear')}
              data-testid="pane-group-menu-clear"
              onClick={() => onColorChange(null)}
            >
              ×
            </button>
          ) : null}
        </div>
      </div>
    </div>,
    document.body,
  );
}
