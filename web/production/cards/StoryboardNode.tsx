// The storyboard split node: the frames of a cut grid in order, each with its
// note, reordered by dragging, replaced from a connected image or opened as an
// editable image node; merged back into one picture that keeps the grid, or
// downloaded frame by frame into a folder named after the project.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { memo, useCallback, useRef, useState } from 'react';

import { ColorLabelMenu, cx, useNodeColorMenu } from '../../shell/ui';
import { colorLabels, nodeTitle, useZezazeStore, type NodeCardProps } from '../../zezaze';
import { cardAspectRatio, frameAspectRatioCss, normalizeStoryboardExportOptions, orderedFrames, type StoryboardExportOptions } from '../storyboardSplit';
import { EditableTitle } from './EditableTitle';
import { FrameImagePicker, type FramePickerPlace } from './FrameImagePicker';
import { editStoryboardFrame, viewStoryboardFrame } from './storyboardFrameActions';
import { PackedFramesDialog, StoryboardExportPanel } from './StoryboardExportPanel';
import { StoryboardFrameCard } from './StoryboardFrameCard';
import { useFrameDrag } from './useFrameDrag';
import { useStoryboardExport } from './useStoryboardExport';

export const storyboardNodeSize = { minWidth: 318, minHeight: 320, maxWidth: 1800, maxHeight: 1600 };

const store = () => useZezazeStore.getState();
export const StoryboardNode = memo(function StoryboardNode({ id, data, selected, width, height }: NodeCardProps<'storyboardNode'>) {
  const frames = orderedFrames(data);
  const options = normalizeStoryboardExportOptions(data.exportOptions);
  const rows = Math.max(1, Number(data.gridRows) || 1);
  const cols = Math.max(1, Number(data.gridCols) || 1);
  const ratioCss = frameAspectRatioCss(cardAspectRatio(data, frames));
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => store().setSelectedNode(id),
    (colorLabel) => store().updateNodeData(id, { colorLabel }),
  );
  const root = useRef<HTMLDivElement>(null);
  const [picker, setPicker] = useState<FramePickerPlace | null>(null);
  const closePicker = useCallback(() => setPicker(null), []);
  const drag = useFrameDrag(id);
  const exports = useStoryboardExport(id, { frames, options, rows, cols });
  const patchOptions = (patch: Partial<StoryboardExportOptions>) => store().updateNodeData(id, { exportOptions: { ...options, ...patch } });

  const shownWidth = Math.max(storyboardNodeSize.minWidth, Math.round(width ?? storyboardNodeSize.minWidth));
  const shownHeight = Math.max(storyboardNodeSize.minHeight, Math.round(height ?? storyboardNodeSize.minHeight));
  return (
    <div
      ref={root}
      className={cx('zezaze-note storyboard-node', selected && 'node-shadow-selected')}
      style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type="storyboardNode"
      onClick={() => store().setSelectedNode(id)}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={selected === true} {...storyboardNodeSize} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-note__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <EditableTitle value={nodeTitle('storyboardNode', data)} onCommit={(title) => store().updateNodeData(id, { displayName: title.trim() })} testId="storyboard-title" />
      </div>
      <div className="storyboard-node__grid nowheel" style={{ gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` }}>
        {frames.map((frame, index) => (
          <StoryboardFrameCard
            key={frame.id}
            frame={frame}
            index={index}
            ratioCss={ratioCss}
            fit={options.imageFit}
            dragged={drag.isDragged(frame.id)}
            dropTarget={drag.isDropTarget(frame.id)}
            onSortStart={() => drag.start(frame.id)}
            onSortHover={() => drag.hover(frame.id)}
            onTogglePicker={(at) => setPicker((p) => (p?.frameId === frame.id ? null : { frameId: frame.id, ...at }))}
            onEditFrame={() =>
              void editStoryboardFrame(id, frames, frame).then((failure) => {
                if (failure) exports.setError(failure);
              })
            }
            onNote={(note) => store().updateStoryboardFrame(id, frame.id, { note })}
            onView={() => void viewStoryboardFrame(frames, frame.id)}
          />
        ))}
      </div>
      <StoryboardExportPanel
        exportOptions={options}
        onPatchExportOptions={patchOptions}
        isExporting={exports.busy === 'merge'}
        isPackingSingleImages={exports.busy === 'pack'}
        onExport={() => void exports.merge()}
        onPackSingleImages={() => void exports.pack()}
        gridRows={rows}
        gridCols={cols}
        totalFrames={frames.length}
      />
      {exports.error ? (
        <div className="storyboard-node__error" data-testid="storyboard-error">
          {exports.error}
        </div>
      ) : null}
      <Handle type="source" id="source" position={Position.Right} />
      {picker ? <FrameImagePicker id={id} place={picker} nodeRoot={root} onClose={closePicker} /> : null}
      <PackedFramesDialog directory={exports.packedDirectory} onOpenFolder={() => void exports.openFolder()} onClose={exports.closePacked} />
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
    </div>
  );
});
