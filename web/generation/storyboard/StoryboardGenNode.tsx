// The storyboard grid node: presets and the grid size, the image model and
// its parameters, one text per frame (or the shot slots feeding frames), the
// preview of the guide, the confirmation and the submission.
import { LayoutGrid } from 'lucide-react';
import { memo, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { generationInputCollector, incomingEdges } from '../inputCollector';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { GenerationConfirmationDialog, multiplyQuote } from '../frame/GenerationConfirmationDialog';
import { ImageModelSelector, ImageParameterBar } from '../imageGen/ImageParameterBar';
import { refuseBeforeConfirmation } from '../imageGen/submitImage';
import { NodeNotes, useNodeSubmission } from '../frame/nodeParts';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { cellRatioValue } from './guide';
import { baseLayout, frameLayout, gridSize } from './layout';
import { previewStoryboardGrid, storyboardSelection, submitStoryboardGeneration } from './submitStoryboard';
import { storyboardSettings } from '../settingsAccess';
import { StoryboardFrameGrid } from './StoryboardFrameGrid';
import { StoryboardGridControls } from './StoryboardGridControls';
import { useStoryboardGenUpkeep } from './useStoryboardGenUpkeep';

const quiet = { history: 'skip', graph: 'skip' } as const;
/** The largest the node is resized to. */
const maxSize = { maxWidth: 1800, maxHeight: 1400 };

export const StoryboardGenNode = memo(function StoryboardGenNode({ id, data, selected, width, height }: NodeCardProps<'storyboardGenNode'>) {
  const { t } = useTranslation();
  const nodes = useZezazeStore((s) => s.nodes);
  const edges = useZezazeStore((s) => s.edges);
  const [confirming, setConfirming] = useState(false);
  const { submitting, error, run } = useNodeSubmission();
  const selection = storyboardSelection(data);
  const { model, ratios } = selection;
  const rows = gridSize(data.gridRows);
  const cols = gridSize(data.gridCols);
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => useZezazeStore.getState().updateNodeData(id, patch, options);
  const images = useMemo(() => generationInputCollector.collectInputImages(id, nodes, edges), [id, nodes, edges]);
  const slotCount = incomingEdges(edges, id).filter((e) => e.data?.inputSlot).length;
  const cellRatio = cellRatioValue(ratios.overall, rows, cols);
  const base = baseLayout(cellRatio, rows, cols, slotCount);
  const cells = frameLayout(width ?? base.width, height ?? base.height, cellRatio, rows, cols, slotCount);
  useStoryboardGenUpkeep(id, data, selection, { width, height, base });
  const askToConfirm = () =>
    void run(async () => {
      const refusal = await refuseBeforeConfirmation(images);
      if (refusal) return { ok: false, failure: refusal };
      setConfirming(true);
      return { ok: true };
    });
  const hasSlots = slotCount > 0;
  const slotsReady = !hasSlots || data.validationState === 'valid';
  const ratioLabel = ratios.selected === 'auto' ? '' : (model.aspectRatios.find((o) => o.value === ratios.selected)?.label ?? ratios.selected);
  const quote = multiplyQuote(model.pricing?.quote({ resolution: selection.size.value }) ?? null, selection.count);

  return (
    <GenerationNodeShell
      nodeId={id}
      nodeType="storyboardGenNode"
      selected={!!selected}
      icon={<LayoutGrid size={13} />}
      title={nodeTitle('storyboardGenNode', data)}
      onTitleChange={(title) => write({ displayName: title })}
      colorLabel={typeof data.colorLabel === 'string' ? data.colorLabel : undefined}
      resizeHandle={{ minWidth: base.width, minHeight: base.height, ...maxSize }}
      footerSlot={
        <div className="vz-node__row">
          <button type="button" className="vz-chip" disabled={submitting} data-testid="storyboard-preview" onClick={() => void run(() => previewStoryboardGrid(id))}>
            {t('node.storyboardGen.preview')}
          </button>
          <GenerateButton label={t('zezaze.generate')} isGenerating={submitting} disabled={!slotsReady} onGenerate={askToConfirm} />
        </div>
      }
    >
      <StoryboardGridControls rows={rows} cols={cols} cellRatio={cellRatio} onWrite={write} />
      <ImageModelSelector model={model} onChoose={(modelId) => write({ model: modelId })} />
      {hasSlots ? <GenerationSlotList targetNodeId={id} /> : null}
      <StoryboardFrameGrid
        id={id}
        data={data}
        nodes={nodes}
        edges={edges}
        rows={rows}
        cols={cols}
        cells={cells}
        images={images}
        maxReferenceImages={model.maxReferenceImages}
        onFrames={(frames) => write({ frames }, quiet)}
        onSubmitShortcut={() => slotsReady && askToConfirm()}
      />
      <ImageParameterBar selection={{ ...selection, aspectRatio: ratios.selected }} hasImages={images.length > 0} onWrite={write} />
      <NodeNotes error={error} slotsWaiting={hasSlots && !slotsReady} />
      {confirming ? (
        <GenerationConfirmationDialog
          media="image"
          modelName={model.displayName}
          rows={[
            [t('node.generationConfirmation.output'), `${selection.size.label || selection.size.value} · ${ratioLabel}`],
            [t('node.generationConfirmation.quantity'), t('node.generationConfirmation.storyboardFrames', { count: rows * cols })],
          ]}
          quote={quote}
          onClose={() => setConfirming(false)}
          onConfirm={() => void run(() => submitStoryboardGeneration(id, storyboardSettings()))}
        />
      ) : null}
    </GenerationNodeShell>
  );
});
