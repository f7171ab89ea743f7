// The group card: a named, coloured frame with its own layout and collapse
// buttons, resizable while expanded, and the ungroup and colour menu on a right-click.
import { NodeResizer } from '@xyflow/react';
import { Group, LayoutGrid, Maximize2, Minimize2 } from 'lucide-react';
import { memo, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { cx, UiCutText } from '../../shell/ui';
import { groupColor, groupFrameStyle, groupHeaderHeight, PaneGroupContextMenu } from '../../zezaze/views';

export const groupMinSize = { width: 220, height: Math.max(140, groupHeaderHeight) };
/** A menu opened this close to the window's right or bottom edge moves by the same amount. */
export const groupMenuEdge = { right: 200, bottom: 120 };

/** Where the group menu opens for a pointer at `x`, `y` in a window of the given size. */
export function groupMenuPosition(x: number, y: number, windowWidth: number, windowHeight: number) {
  return {
    x: Math.max(0, windowWidth - x < groupMenuEdge.right ? x - groupMenuEdge.right : x),
    y: Math.max(0, windowHeight - y < groupMenuEdge.bottom ? y - groupMenuEdge.bottom : y),
  };
}

const stopPointer = (event: ReactPointerEvent | ReactMouseEvent) => event.stopPropagation();

export const GroupNode = memo(function GroupNode({ id, data, selected }: NodeCardProps<'groupNode'>) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [editingTitle, setEditingTitle] = useState(false);
  const title = nodeTitle('groupNode', data);
  const collapsed = data.isCollapsed === true;
  const color = groupColor(data);
  const stage = typeof data.workflowStage === 'string' && data.workflowStage ? t(`zezazeAgent.v2.workflowProgress.modules.${data.workflowStage}`) : '';
  const store = () => useZezazeStore.getState();
  const rename = (text: string) => {
    setEditingTitle(false);
    const name = text.trim();
    if (name && name !== title) store().updateNodeData(id, { displayName: name, label: name });
  };
  return (
    <div
      className={cx('zezaze-group-node', selected && 'is-selected', collapsed && 'is-collapsed')}
      style={groupFrameStyle(color, selected === true)}
      data-testid="zezaze-group"
      data-collapsed={collapsed}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        setMenu(groupMenuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight));
      }}
    >
      {!collapsed ? <NodeResizer isVisible={selected === true} minWidth={groupMinSize.width} minHeight={groupMinSize.height} /> : null}
      <div className="zezaze-group-node__header" style={{ height: groupHeaderHeight }}>
        <Group size={44} className="shrink-0" />
        <div className="min-w-0 flex-1">
          {editingTitle ? (
            <input
              className="zezaze-group-node__title-input nodrag"
              defaultValue={title}
              autoFocus
              data-testid="group-title-input"
              onBlur={(event) => rename(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') rename(event.currentTarget.value);
                if (event.key === 'Escape') setEditingTitle(false);
              }}
            />
          ) : (
            <div className="zezaze-group-node__title truncate" data-cut-tooltip={title} onDoubleClick={() => setEditingTitle(true)} data-testid="group-title">
              {title}
            </div>
          )}
          {stage && stage !== title ? <UiCutText as="div" text={stage} className="zezaze-group-node__subtitle" data-testid="group-subtitle" /> : null}
        </div>
        {!collapsed ? (
          <button
            type="button"
            className="zezaze-group-node__button nodrag"
            data-tooltip={t('paneGroupMenu.autoLayoutGroup')}
            aria-label={t('paneGroupMenu.autoLayoutGroup')}
            data-testid="group-auto-layout"
            onPointerDown={stopPointer}
            onMouseDown={stopPointer}
            onClick={(event) => {
              event.stopPropagation();
              store().autoLayoutGroup(id);
            }}
          >
            <LayoutGrid size={18} />
          </button>
        ) : null}
        <button
          type="button"
          className="zezaze-group-node__button nodrag"
          data-tooltip={collapsed ? t('paneGroupMenu.expandGroup') : t('paneGroupMenu.collapseGroup')}
          aria-label={collapsed ? t('paneGroupMenu.expandGroup') : t('paneGroupMenu.collapseGroup')}
          data-testid="group-collapse"
          onPointerDown={stopPointer}
          onMouseDown={stopPointer}
          onClick={(event) => {
            event.stopPropagation();
            store().toggleGroupCollapsed(id);
          }}
        >
          {collapsed ? <Maximize2 size={18} /> : <Minimize2 size={18} />}
        </button>
      </div>
      {menu ? (
        <PaneGroupContextMenu
          position={menu}
          mode="ungroup"
          count={0}
          currentColorLabel={color ?? null}
          onUngroup={() => {
            store().ungroupNode(id);
            setMenu(null);
          }}
          onColorChange={(next) => store().updateNodeData(id, { colorLabel: next ?? '' })}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
});
