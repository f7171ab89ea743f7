// The storyboard grid node: presets and the grid size, the image model and
// its parameters, one text per frame (or the shot slots feeding frames), the
// preview of the guide, the confirmation and the submission.
import { LayoutGrid } from 'lucide-react';
import { memo, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { generationInputCollector, incomingEdges } from '../inputCollector';
import { resolveImageDisplayUrl } from '../media/mediaResolver';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { GenerationConfirmationDialog, multiplyQuote } from '../frame/GenerationConfirmationDialog';
import { ImageModelSelector, ImageParameterBar } from '../imageGen/ImageParameterBar';
import { refuseBeforeConfirmation } from '../imageGen/submitImage';
import { CardSelect, NodeNotes, useNodeSubmission } from '../frame/nodeParts';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { ReferencePromptEditor, type ReferenceItem } from '../submission/ReferencePromptEditor';
import { cellRatioLabel, cellRatioValue } from './guide';
import { baseLayout, frameLayout, frameReferenceIndex, framesOf, gridPresets, gridSize, syncFrames, type StoryboardFrame } from './layout';
import { resolveShotTextOverrides, sourceShotNumbers } from './shots';
import { previewStoryboardGrid, storyboardSelection, submitStoryboardGeneration } from './submitStoryboard';
import { storyboardSettings } from '../settingsAccess';

const quiet = { history: 'skip', graph: 'skip' } as const;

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
  const frames = framesOf(data);
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => useZezazeStore.getState().updateNodeData(id, patch, options);
  const images = useMemo(() => generationInputCollector.collectInputImages(id, nodes, edges), [id, nodes, edges]);
  const slotCount = incomingEdges(edges, id).filter((e) => e.data?.inputSlot).length;
  const overrides = useMemo(() => {
    const self = nodes.find((n) => n.id === id);
    return self ? resolveShotTextOverrides(self, nodes, edges, framesOf(self.data)) : new Map<string, { text: string }>();
  }, [id, nodes, edges]);
  const sourceShots = useMemo(() => sourceShotNumbers(data, nodes), [data, nodes]);
  const cellRatio = cellRatioValue(ratios.overall, rows, cols);
  const base = baseLayout(cellRatio, rows, cols, slotCount);
  const cells = frameLayout(width ?? base.width, height ?? base.height, cellRatio, rows, cols, slotCount);
  const askToConfirm = () =>
    void run(async () => {
      const refusal = await refuseBeforeConfirmation(images);
      if (refusal) return { ok: false, failure: refusal };
      setConfirming(true);
      return { ok: true };
    });

  useEffect(() => {
    const patch: Record<string, unknown> = {};
    if (data.model !== model.id) patch.model = model.id;
    if (data.size !== selection.size.value) patch.size = selection.size.value;
    if (data.requestAspectRatio !== ratios.selected) patch.requestAspectRatio = ratios.selected;
    // From the store, not this render: the shot bridge may have written the grid's frames since.
    const current = useZezazeStore.getState().nodes.find((n) => n.id === id)?.data ?? data;
    const synced = syncFrames(framesOf(current), gridSize(current.gridRows) * gridSize(current.gridCols));
    if (synced) patch.frames = synced;
    if (Object.keys(patch).length) write(patch, quiet);
  });
  useEffect(() => {
    if ((width ?? 0) >= base.width && (height ?? 0) >= base.height) return;
    useZezazeStore.getState().updateNodeSize(id, { width: Math.max(width ?? 0, base.width), height: Math.max(height ?? 0, base.height) });
    // The size follows the layout and the model only, not every resize.
  }, [base.width, base.height, model.id]);

  const setFrame = (frame: StoryboardFrame, description: string) => {
    const referenceIndex = frameReferenceIndex(description, images.length);
    if (frame.description === description && frame.referenceIndex === referenceIndex) return;
    write({ frames: frames.map((f) => (f.id === frame.id ? { ...f, description, referenceIndex } : f)) }, quiet);
  };
  const max = model.maxReferenceImages > 0 ? model.maxReferenceImages - 1 : undefined;
  const items: ReferenceItem[] = images.map((url, i) => ({
    kind: 'image',
    number: i + 1,
    label: t('node.storyboardGen.imageLabel', { index: i + 1 }),
    previewUrl: resolveImageDisplayUrl(url),
    disabled: max !== undefined && i >= max,
  }));
  const hasSlots = slotCount > 0;
  const slotsReady = !hasSlots || data.validationState === 'valid';
  const ratioLabel = ratios.selected === 'auto' ? '' : (model.aspectRatios.find((o) => o.value === ratios.selected)?.label ?? ratios.selected);
  const quote = multiplyQuote(model.pricing?.quote({ resolution: selection.size.value }) ?? null, selection.count);

  const stepper = (label: string, value: number, key: 'gridRows' | 'gridCols') => (
    <span className="vz-toggle" role="group" aria-label={label}>
      <button type="button" disabled={value <= 1} onClick={() => write({ [key]: value - 1 })}>
        −
      </button>
      <span className="px-1" data-testid={`storyboard-${key}`}>
        {label} {value}
      </span>
      <button type="button" disabled={value >= 9} onClick={() => write({ [key]: value + 1 })}>
        +
      </button>
    </span>
  );

  return (
    <GenerationNodeShell
      nodeId={id}
      nodeType="storyboardGenNode"
      selected={!!selected}
      icon={<LayoutGrid size={13} />}
      title={nodeTitle('storyboardGenNode', data)}
      onTitleChange={(title) => write({ displayName: title })}
      colorLabel={typeof data.colorLabel === 'string' ? data.colorLabel : undefined}
      resizeHandle={{ minWidth: base.width, minHeight: base.height, maxWidth: 1800, maxHeight: 1400 }}
      footerSlot={
        <div className="vz-node__row">
          <button type="button" className="vz-chip" disabled={submitting} data-testid="storyboard-preview" onClick={() => void run(() => previewStoryboardGrid(id))}>
            {t('node.storyboardGen.preview')}
          </button>
          <GenerateButton label={t('zezaze.generate')} isGenerating={submitting} disabled={!slotsReady} onGenerate={askToConfirm} />
        </div>
      }
    >
      <div className="vz-node__row">
        <CardSelect
          label={t('node.storyboardGen.preset.label')}
          value=""
          onChange={(v) => {
            const preset = gridPresets.find((p) => p.id === v);
            if (preset) write({ gridRows: preset.rows, gridCols: preset.cols, requestAspectRatio: preset.ratio, aspectRatio: preset.ratio });
          }}
        >
          <option value="">{t('node.storyboardGen.preset.label')}</option>
          {gridPresets.map((p) => (
            <option key={p.id} value={p.id}>
              {t(`node.storyboardGen.preset.${p.id}`)}
            </option>
          ))}
        </CardSelect>
        {stepper(t('node.storyboardGen.rowsShort'), rows, 'gridRows')}
        {stepper(t('node.storyboardGen.colsShort'), cols, 'gridCols')}
        <span className="vz-node__hint" data-testid="storyboard-cell-ratio">
          {t('node.storyboardGen.cellRatio', { ratio: cellRatioLabel(cellRatio) })} · {t('node.storyboardGen.frameCount', { count: rows * cols })}
        </span>
      </div>
      <ImageModelSelector model={model} onChoose={(modelId) => write({ model: modelId })} />
      {hasSlots ? <GenerationSlotList targetNodeId={id} /> : null}
      <div className="vz-storyboard__grid" style={{ gridTemplateColumns: `repeat(${cols}, ${cells.cellWidth}px)` }} data-testid="storyboard-grid">
        {frames.slice(0, rows * cols).map((frame, i) => {
          const external = overrides.get(frame.id);
          return (
            <div key={frame.id || i} className="vz-storyboard__cell" style={{ height: cells.cellHeight }} data-testid="storyboard-frame">
              <span className="vz-storyboard__label">{data.workbenchSourceBinding ? t('node.storyboardGen.sourceShot', { shot: sourceShots[i] ?? i + 1 }) : i + 1}</span>
              {external ? (
                <div className="vz-storyboard__external">{external.text}</div>
              ) : (
                <ReferencePromptEditor
                  value={frame.description}
                  onChange={(description) => setFrame(frame, description)}
                  items={items}
                  placeholder={t('node.storyboardGen.framePlaceholder', { index: String(i + 1).padStart(2, '0') })}
                  onSubmitShortcut={() => slotsReady && askToConfirm()}
                />
              )}
            </div>
          );
        })}
      </div>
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
