// Stand-in for the production documents' group menu: in "group" mode a group
// button and the batch colour row, otherwise ungroup and the group's colour.
// Closes on Escape, a click outside and a context menu outside.
import { useEffect, useRef } from 'react';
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
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const outside = (event: Event) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    const escape = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    window.addEventListener('mousedown', outside, true);
    window.addEventListener('contextmenu', outside, true);
    window.addEventListener('keydown', escape);
    return () => {
      window.removeEventListener('mousedown', outside, true);
      window.removeEventListener('contextmenu', outside, true);
      window.removeEventListener('keydown', escape);
    };
  }, [onClose]);

  const item = 'flex w-full items-center rounded-[var(--ui-radius-lg)] px-3 py-1.5 text-left hover:bg-[var(--bg-secondary)]';
  return (
    <div
      ref={menu}
      className="fixed z-[300] w-[200px] rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1.5 text-[length:var(--text-sm)] text-[var(--text)] shadow-[var(--shadow-lg)]"
      style={{ left: position.x, top: position.y }}
      data-testid="pane-group-menu"
      onContextMenu={(event) => event.preventDefault()}
    >
      {mode === 'group' ? (
        <button type="button" className={item} onClick={onGroup} data-testid="pane-group-menu-group">
          {t('paneGroupMenu.groupNodes')}
        </button>
      ) : (
        <button type="button" className={item} onClick={onUngroup}>
          {t('paneGroupMenu.ungroup')}
        </button>
      )}
      <div className="px-3 pb-1 pt-2 text-[length:var(--text-xs)] text-[var(--text-muted)]">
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
            onClick={() => onColorChange(color)}
          />
        ))}
        {mode !== 'group' && currentColorLabel ? (
          <button type="button" className="ml-1 text-[length:var(--text-xs)] text-[var(--text-muted)]" onClick={() => onColorChange(null)}>
            {t('node.contextMenu.colorLabel_clear')}
          </button>
        ) : null}
      </div>
    </div>
  );
}
