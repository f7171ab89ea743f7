// The shot bridge card: one shot's prompts edited in place and written into
// its table row in the same change, still and video drafts for the shot; or,
// for a selection of shots, their grid, a storyboard grid node kept in step
// with the rows, and reselecting the shots.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { ChevronDown, ChevronRight, Network } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { colorLabels, placeBesideBridge, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { defaultVideoModelId, getVideoModel } from '../../generation';
import { writeShotBridgeField } from '../../production';
import { ColorLabelMenu, cx, useNodeColorMenu } from '../../shell/ui';
import { bridgeRevision, bridgeRoles, tableDataOf, bridgeTitle, connectedGridNode, gridSourceKey, gridSyncPatch, planDraft, promptGlimpse } from './shotBridgeModel';
import './shotBridge.css';

/** Keystrokes closer together than this are one burst: one undo step. */
export const typingBurstMs = 1000;
const collapsedHeight = 160;
const maxHeight = 500;
/** Header and padding around the sections' content. */
const chromeHeight = 38 + 4;

type Field = 'imagePrompt' | 'videoPrompt';
const text = (v: unknown) => (typeof v === 'string' ? v : '');

const store = () => useZezazeStore.getState();

function PromptSection({ id, field, value, open, onToggle }: { id: string; field: Field; value: string; open: boolean; onToggle: () => void }) {
  const { t } = useTranslation();
  const burst = useRef<number | null>(null);
  const endBurst = () => {
    if (burst.current !== null) window.clearTimeout(burst.current);
    burst.current = null;
  };
  useEffect(() => endBurst, []);
  const write = (next: string) => {
    // The first keystroke of a burst takes the undo step; the rest ride on it.
    writeShotBridgeField(id, field, next, burst.current === null ? {} : { history: 'skip' });
    endBurst();
    burst.current = window.setTimeout(() => (burst.current = null), typingBurstMs);
  };
  const label = field === 'imagePrompt' ? 'node.shotBridge.imagePrompt' : 'node.shotBridge.videoPrompt';
  return (
    <div className="shot-bridge__section">
      <button type="button" className="shot-bridge__section-head nodrag" onClick={onToggle} data-testid={`shot-bridge-toggle-${field}`}>
        {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        <span>{t(label)}</span>
        {!open ? <span className="shot-bridge__glimpse truncate" data-cut-tooltip={value}>{promptGlimpse(value)}</span> : null}
      </button>
      {open ? (
        <textarea
          className="shot-bridge__prompt nodrag nowheel"
          value={value}
          placeholder={t(`${label}Placeholder`)}
          onChange={(event) => write(event.target.value)}
          onBlur={endBurst}
          data-testid={`shot-bridge-${field}`}
        />
      ) : null}
    </div>
  );
}

export const ShotBridgeNode = memo(function ShotBridgeNode({ id, type, data, selected, width, height }: NodeCardProps<'shotBridgeNode'>) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<Record<Field, boolean>>({ imagePrompt: false, videoPrompt: false });
  const content = useRef<HTMLDivElement>(null);
  const requested = useRef<number | null>(null);
  const table = useZezazeStore((s) => s.nodes.find((n) => n.id === data.workbenchNodeId));
  const storyboard = data.isStoryboardBridge === true;
  const grid = useZezazeStore((s) => (storyboard ? connectedGridNode(s.nodes, s.edges, id) : undefined));
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => store().setSelectedNode(id),
    (colorLabel) => store().updateNodeData(id, { colorLabel }),
  );

  // The node asks for the height its open sections need.
  useLayoutEffect(() => {
    if (storyboard) return;
    const anyOpen = open.imagePrompt || open.videoPrompt;
    const wanted = anyOpen ? Math.min(maxHeight, Math.max(collapsedHeight, (content.current?.scrollHeight ?? 0) + chromeHeight)) : collapsedHeight;
    if (wanted === height || wanted === requested.current) return;
    requested.current = wanted;
    store().updateNodeSize(id, { width: width ?? 240, height: wanted });
  });

  // A storyboard bridge keeps its grid node's frames in step with the rows, from the moment one is connected.
  const sourceKey = storyboard ? gridSourceKey(data, table) : '';
  const gridId = grid?.id;
  useEffect(() => {
    if (!storyboard) return;
    const s = store();
    const bridge = s.nodes.find((n) => n.id === id);
    const grid = connectedGridNode(s.nodes, s.edges, id);
    if (!bridge || !grid) return;
    const patch = gridSyncPatch(grid, bridge, s.nodes.find((n) => n.id === bridge.data.workbenchNodeId), Date.now());
    if (patch) s.updateNodeData(grid.id, patch, { history: 'skip' });
  }, [storyboard, sourceKey, gridId, id]);

  const place = (fallbackOffset: number) => {
    const bridge = store().nodes.find((n) => n.id === id);
    if (!bridge) return undefined;
    return table ? placeBesideBridge(bridge, table) : { x: bridge.position.x + fallbackOffset, y: bridge.position.y };
  };
  const createDraft = (kind: 'still' | 'video') => {
    const model = getVideoModel(defaultVideoModelId);
    const plan = planDraft(kind, t, { ...data, id }, table, model, Date.now());
    const made = store().addConnectedNode(id, kind === 'still' ? 'imageNode' : 'videoGenNode', place(400), plan.data, kind === 'still' ? bridgeRoles.image : bridgeRoles.video);
    if (made && plan.tableData && table) store().updateNodeData(table.id, plan.tableData, { history: 'skip' });
  };
  const createGrid = () => {
    store().addConnectedNode(id, 'storyboardGenNode', place(320), {}, bridgeRoles.storyboard);
  };
  const reselect = () => {
    if (!table) return;
    const trigger = typeof table.data.draftSelectionTrigger === 'number' ? table.data.draftSelectionTrigger : 0;
    store().updateNodeData(table.id, { draftSelectionTrigger: trigger + 1, reselectBridgeNodeId: id });
  };

  const scene = text(data.scene);
  return (
    <div
      className={cx('zezaze-card shot-bridge', selected && 'node-shadow-selected')}
      style={{ borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type={type}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={!!selected} minWidth={200} minHeight={200} maxWidth={600} maxHeight={600} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="shot-bridge__header" onClick={() => store().setSelectedNode(id)}>
        <Network size={14} />
        <span className="truncate" data-cut-tooltip={bridgeTitle(t, data)} data-testid="shot-bridge-title">
          {bridgeTitle(t, data)}
        </span>
      </div>
      {scene ? <div className="shot-bridge__scene truncate" data-cut-tooltip={scene}>{scene}</div> : null}
      <div className="shot-bridge__content nowheel" ref={content}>
        {storyboard ? (
          <StoryboardCells data={data} table={table} grid={grid} />
        ) : (
          <>
            {(['imagePrompt', 'videoPrompt'] as const).map((field) => (
              <PromptSection key={field} id={id} field={field} value={text(data[field])} open={open[field]} onToggle={() => setOpen((o) => ({ ...o, [field]: !o[field] }))} />
            ))}
          </>
        )}
      </div>
      <div className="shot-bridge__actions">
        {storyboard ? (
          <>
            <button type="button" className="shot-bridge__button nodrag" onClick={createGrid} data-testid="shot-bridge-create-storyboard">
              {t('node.shotBridge.createStoryboard')}
            </button>
            <button type="button" className="shot-bridge__button nodrag" title={t('node.shotBridge.reselectShotsHint')} onClick={reselect} data-testid="shot-bridge-reselect">
              {t('node.shotBridge.reselectShots')}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="shot-bridge__button nodrag" title={t('node.shotBridge.createKeyframe')} onClick={() => createDraft('still')} data-testid="shot-bridge-create-still">
              {t('node.shotBridge.createKeyframeShort')}
            </button>
            <button type="button" className="shot-bridge__button nodrag" title={t('node.shotBridge.createVideo')} onClick={() => createDraft('video')} data-testid="shot-bridge-create-video">
              {t('node.shotBridge.createVideoShort')}
            </button>
          </>
        )}
      </div>
      <Handle type="source" id="source" position={Position.Right} />
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
    </div>
  );
});

function StoryboardCells({ data, table, grid }: { data: Record<string, unknown>; table: ZezazeNode | undefined; grid: ZezazeNode | undefined }) {
  const revision = bridgeRevision(tableDataOf(table), data);
  const rows = Array.isArray(revision?.rows) ? revision.rows : [];
  const ids = Array.isArray(data.shotRowIds) ? data.shotRowIds : [];
  const cols = typeof grid?.data.gridCols === 'number' ? grid.data.gridCols : 1;
  return (
    <div className="shot-bridge__cells" style={{ gridTemplateColumns: `repeat(${Math.max(1, cols)}, minmax(0, 1fr))` }}>
      {ids.map((rowId, index) => {
        const row = rows.find((r) => r.id === rowId);
        return (
          <div key={`${String(rowId)}-${index}`} className="shot-bridge__cell" data-testid="shot-bridge-cell">
            <div className="shot-bridge__cell-number">#{text(row?.shotNumber) || index + 1}</div>
            <div className="shot-bridge__cell-text" data-cut-tooltip={text(row?.imagePrompt) || text(row?.visualDescription)}>
              {text(row?.imagePrompt) || text(row?.visualDescription)}
            </div>
          </div>
        );
      })}
    </div>
  );
}
