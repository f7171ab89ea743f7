// The storyboard workbench card: the frame on the canvas (title, colour label,
// handles, size) around its face, and the dialog it opens. The dialog's state
// lives here so that it outlasts a close: the shot list and shot design (every
// change a commit that carries the bridges), approval, the production stages
// with their candidates and acceptance, and the check of a newer script.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { memo, useMemo } from 'react';

import { ColorLabelMenu, useNodeColorMenu } from '../../shell/ui';
import { colorLabels, nodeTitle, useZezazeStore, type NodeCardProps } from '../../zezaze';
import { workbenchGenerationFailures, type GenerationFailure } from '../workbench';
import { EditableTitle } from './EditableTitle';
import { useScriptUpdateCheck } from './useScriptUpdateCheck';
import { useShotPicker } from './useShotPicker';
import { useWorkbenchDialog } from './useWorkbenchDialog';
import { useWorkbenchEdits } from './useWorkbenchEdits';
import { useWorkbenchReview } from './useWorkbenchReview';
import { useWorkbenchUpkeep } from './useWorkbenchUpkeep';
import { WorkbenchCardFace } from './WorkbenchCardFace';
import { WorkbenchDialog } from './WorkbenchDialog';

export const workbenchCardSize = { minWidth: 330, minHeight: 230, maxWidth: 1100, maxHeight: 960, defaultWidth: 390, defaultHeight: 290 };

const store = () => useZezazeStore.getState();

export const StoryboardWorkbenchNode = memo(function StoryboardWorkbenchNode({ id, data, selected, width, height }: NodeCardProps<'storyboardWorkbenchNode'>) {
  const table = data;
  const view = useWorkbenchDialog(id, table);
  const edits = useWorkbenchEdits(id, view);
  const review = useWorkbenchReview(id, view.row, edits.setError);
  const update = useScriptUpdateCheck(id, table, () => {
    view.setViewId(null);
    review.markUpdatedDraft();
  });
  const picker = useShotPicker(id, table, view);
  useWorkbenchUpkeep(id, table, view.open);
  const { inView } = view;
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => store().setSelectedNode(id),
    (colorLabel) => store().updateNodeData(id, { colorLabel }),
  );
  const failuresKey = useZezazeStore((s) => JSON.stringify(inView ? workbenchGenerationFailures(s.nodes, id, inView.id) : []));
  // The failures as the store last reported them, compared by content so that every store change does not redraw the card.
  const failures = useMemo(() => JSON.parse(failuresKey) as GenerationFailure[], [failuresKey]);
  const shownWidth = Math.max(workbenchCardSize.minWidth, Math.round(width ?? workbenchCardSize.defaultWidth));
  const shownHeight = Math.max(workbenchCardSize.minHeight, Math.round(height ?? workbenchCardSize.defaultHeight));
  const title = nodeTitle('storyboardWorkbenchNode', data);

  return (
    <div
      className={`zezaze-note production-card${selected ? ' node-shadow-selected' : ''}`}
      style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type="storyboardWorkbenchNode"
      onClick={() => store().setSelectedNode(id)}
      onDoubleClick={() => view.openDialog('design')}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={selected === true} minWidth={workbenchCardSize.minWidth} minHeight={workbenchCardSize.minHeight} maxWidth={workbenchCardSize.maxWidth} maxHeight={workbenchCardSize.maxHeight} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-note__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <EditableTitle value={title} onCommit={(next) => store().updateNodeData(id, { displayName: next.trim() })} testId="workbench-title" />
      </div>
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
      <WorkbenchCardFace table={table} view={view} failures={failures} onCheckUpdates={update.checkUpdates} />
      <Handle type="source" id="source" position={Position.Right} />
      {view.open && inView ? <WorkbenchDialog id={id} title={title} table={table} revision={inView} failures={failures} view={view} edits={edits} review={review} update={update} picker={picker} /> : null}
    </div>
  );
});
