// A node's context menu over the window: generation details, the group entry
// that fits the node, and the colour labels.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { type ColorLabel, colorLabels, nodeTitle, useZezazeStore } from '../../zezaze';
import { ColorLabelSwatches, UiMenuLayer, UiRadio } from '../../shell/ui';
import { groupEntryFor, groupNodeType, nearestGroupId } from './contextMenu';

const swatchClasses = { row: 'vz-menu__swatches', swatch: 'vz-menu__swatch', current: 'is-current' };

export interface NodeContextMenuProps {
  nodeId: string;
  position: { x: number; y: number };
  currentColorLabel?: string;
  onViewDetails?: () => void;
  onColorChange: (label: ColorLabel | undefined) => void;
  onClose: () => void;
}

export function NodeContextMenu({ nodeId, position, currentColorLabel, onViewDetails, onColorChange, onClose }: NodeContextMenuProps) {
  const { t } = useTranslation();
  const nodes = useZezazeStore((s) => s.nodes);
  const node = nodes.find((n) => n.id === nodeId);
  const [joining, setJoining] = useState<string | undefined>();
  if (!node) return null;
  const entry = groupEntryFor(node, nodes);
  const groups = nodes.filter((n) => n.type === groupNodeType);
  const store = () => useZezazeStore.getState();
  const run = (action: () => void) => () => {
    action();
    onClose();
  };
  return (
    <UiMenuLayer at={position} onClose={onClose} testId="node-context-menu" className="vz-menu">
      {onViewDetails ? (
        <button type="button" role="menuitem" onClick={run(onViewDetails)}>
          {t('node.contextMenu.viewGenerationInfo')}
        </button>
      ) : null}
      {entry?.kind === 'ungroup' ? (
        <button type="button" role="menuitem" onClick={run(() => store().ungroupNode(entry.groupId))}>
          {t('node.contextMenu.ungroupParentGroup')}
        </button>
      ) : null}
      {entry?.kind === 'detach' ? (
        <button type="button" role="menuitem" onClick={run(() => store().detachNodeFromGroup(nodeId))}>
          {t('node.contextMenu.detachFromGroup')}
        </button>
      ) : null}
      {entry?.kind === 'join' && joining === undefined ? (
        <button type="button" role="menuitem" onClick={() => setJoining(nearestGroupId(node, nodes) ?? '')}>
          {t('node.contextMenu.joinGroup')}
        </button>
      ) : null}
      {joining !== undefined ? (
        <div className="vz-menu__join" data-testid="join-group-dialog">
          <div className="vz-menu__heading">{t('node.contextMenu.joinGroupDialogTitle')}</div>
          {groups.map((g) => (
            <label key={g.id} className="vz-menu__choice">
              <UiRadio name="join-group" checked={joining === g.id} onChange={() => setJoining(g.id)} />
              {nodeTitle(g.type ?? groupNodeType, g.data)} ({nodes.filter((n) => n.parentId === g.id).length})
            </label>
          ))}
          <button type="button" disabled={!joining} onClick={run(() => joining && store().addNodeToGroup(nodeId, joining))}>
            {t('node.contextMenu.joinGroupConfirm')}
          </button>
        </div>
      ) : null}
      <ColorLabelSwatches
        labels={colorLabels}
        current={currentColorLabel}
        onChoose={(label) => {
          onColorChange(label as ColorLabel | undefined);
          onClose();
        }}
        testId="node-context-menu"
        classNames={swatchClasses}
      />
    </UiMenuLayer>
  );
}
