// The group menu: in "group" mode the group item and the batch colour row, in
// "ungroup" mode ungroup and the group's colour, on the shared colour menu.
import { useTranslation } from 'react-i18next';

import { colorLabels, type ColorLabel } from '../model/catalogue';
import { ColorLabelMenu } from '../../shell/ui';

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
}

export function PaneGroupContextMenu({ position, mode, count, currentColorLabel, onGroup, onUngroup, onColorChange, onClose }: PaneGroupContextMenuProps) {
  const { t } = useTranslation();
  const item = 'flex w-full items-center rounded-[var(--ui-radius-lg)] px-3 py-1.5 text-left hover:bg-[var(--bg-secondary)]';
  return (
    <ColorLabelMenu
      position={position}
      labels={colorLabels}
      current={currentColorLabel}
      onChoose={(label) => onColorChange((label as ColorLabel | undefined) ?? null)}
      onClose={onClose}
      heading={mode === 'group' ? t('node.contextMenu.batchColorLabel', { count }) : t('paneGroupMenu.groupColor')}
      testId="pane-group-menu"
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
    </ColorLabelMenu>
  );
}
