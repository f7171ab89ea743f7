// The image generation node: model, the parameter bar, the prompt with its
// reference tokens (or the text slots feeding it), the confirmation with the
// quote, and the submission of one request per requested image.
import type { NodeProps } from '@xyflow/react';
import { Wand2 } from 'lucide-react';
import { memo, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { ZezazeNode } from '../../zezaze';
import { listImageModels } from '../catalogue/modelCatalog';
import { generationInputCollector } from '../inputCollector';
import { resolveImageDisplayUrl } from '../mediaResolver';
import { generationCanvas } from '../frame/canvas';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { GenerationConfirmationDialog } from '../frame/GenerationConfirmationDialog';
import { ReferencePromptEditor, type ReferenceItem } from '../submission/ReferencePromptEditor';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { chooseRatio, chooseTier, groupedResolutions, ratioChoices, resolveImageSelection, selectionWriteBack, sizeRatio, sizeTier, tierRatios, tiers, type Tier } from './parameterBar';
import { imageQuote, submitImageGeneration } from './submitImage';

const quiet = { history: 'skip', graph: 'skip' } as const;
export const imageEditSizes = { minWidth: 390, minHeight: 280, maxWidth: 1400, maxHeight: 1000 };

export const ImageEditNode = memo(function ImageEditNode({ id, data, selected }: NodeProps<ZezazeNode>) {
  const { t } = useTranslation();
  const canvas = generationCanvas();
  const graphVersion = canvas.useZezazeStore((s) => s.graphDataVersion);
  const edges = canvas.useZezazeStore((s) => s.edges);
  const [confirming, setConfirming] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState('');
  const selection = resolveImageSelection(data);
  const { model } = selection;
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => canvas.useZezazeStore.getState().updateNodeData(id, patch, options);

  useEffect(() => {
    const patch = selectionWriteBack(data, selection);
    if (patch) write(patch, quiet);
  });

  const images = useMemo(() => {
    const s = canvas.useZezazeStore.getState();
    return generationInputCollector.collectInputImages(id, s.nodes, s.edges);
  }, [canvas, id, graphVersion, edges]);
  const hasSlots = edges.some((e) => e.target === id && (e.data?.inputSlot || e.data?.relations?.some((r) => r.role === 'generation-text-slot')));
  const max = model.maxReferenceImages > 0 ? model.maxReferenceImages : undefined;
  const items: ReferenceItem[] = images.map((url, i) => ({
    kind: 'image',
    number: i + 1,
    label: t('node.storyboard.imageLabel', { index: i + 1 }),
    previewUrl: resolveImageDisplayUrl(url),
    disabled: max !== undefined && i >= max,
  }));
  const extra = (data.extraParams && typeof data.extraParams === 'object' ? data.extraParams : {}) as Record<string, unknown>;
  const setExtra = (key: string, value: unknown) => write({ extraParams: { ...extra, [key]: value } });
  const placeholderKey = model.promptPlaceholderMap?.default ?? 'node.imageEdit.promptPlaceholder';
  const quote = imageQuote(selection);
  const ratioLabel = ratioChoices(model).find((o) => o.value === selection.aspectRatio)?.label ?? selection.aspectRatio;
  const sources = ['quorin', 'official'] as const;
  const source = model.providerId === 'quorin' ? 'quorin' : 'official';
  const sourceModels = listImageModels().filter((m) => (source === 'quorin') === (m.providerId === 'quorin'));
  const tierMode = model.resolutionPickerMode === 'tier-ratio';
  const tier = sizeTier(selection.size.value);
  const slotsReady = !hasSlots || data.validationState === 'valid';

  const generate = async () => {
    setSubmitting(true);
    setError('');
    try {
      const outcome = await submitImageGeneration(id);
      if (!outcome.ok) setError(outcome.failure.message);
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <GenerationNodeShell
      nodeId={id}
      nodeType="imageNode"
      selected={!!selected}
      icon={<Wand2 size={14} />}
      title={canvas.nodeTitle('imageNode', data)}
      onTitleChange={(title) => write({ displayName: title })}
      colorLabel={typeof data.colorLabel === 'string' ? data.colorLabel : undefined}
      resizeHandle={imageEditSizes}
      footerSlot={<GenerateButton label={t('zezaze.generate')} isGenerating={submitting} disabled={!slotsReady} onGenerate={() => setConfirming(true)} />}
    >
      <div className="vz-node__row">
        <select className="vz-select" aria-label={t('modelParams.provider')} value={source} onChange={(e) => write({ model: listImageModels().find((m) => (e.target.value === 'quorin') === (m.providerId === 'quorin'))?.id })}>
          {sources.map((s) => (
            <option key={s} value={s}>
              {t(s === 'quorin' ? 'modelParams.sourceQuorin' : 'modelParams.sourceOfficial')}
            </option>
          ))}
        </select>
        <select className="vz-select" aria-label={t('modelParams.model')} data-testid="image-model" value={model.id} onChange={(e) => write({ model: e.target.value })}>
          {sourceModels.map((m) => (
            <option key={m.id} value={m.id}>
              {m.displayName}
            </option>
          ))}
        </select>
      </div>
      <div className="vz-node__row" data-testid="image-parameters">
        {tierMode ? (
          <>
            <select className="vz-select" aria-label={t('modelParams.resolutionTier')} value={tier} onChange={(e) => write({ size: chooseTier(model, selection.size.value, e.target.value as Tier) })}>
              {tiers.map((v) => (
                <option key={v} value={v}>
                  {v === 'auto' ? 'Auto' : v}
                </option>
              ))}
            </select>
            {tier !== 'auto' && tierRatios(model, tier).length > 0 ? (
              <select className="vz-select" aria-label={t('modelParams.ratio')} value={sizeRatio(selection.size.value) ?? ''} onChange={(e) => write({ size: chooseRatio(model, selection.size.value, e.target.value) })}>
                {tierRatios(model, tier).map((r) => (
                  <option key={r} value={r}>
                    {r} · {tier}
                  </option>
                ))}
              </select>
            ) : null}
          </>
        ) : (
          <select className="vz-select" aria-label={t('modelParams.resolution')} data-testid="image-size" value={selection.size.value} onChange={(e) => write({ size: e.target.value })}>
            {groupedResolutions(model).map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        )}
        {ratioChoices(model).length > 1 ? (
          <select
            className="vz-select"
            aria-label={t('modelParams.aspectRatio')}
            title={images.length > 0 && selection.aspectRatio === 'auto' ? t('modelParams.autoAspectRatioI2IHint') : undefined}
            value={selection.aspectRatio}
            onChange={(e) => write({ requestAspectRatio: e.target.value })}
          >
            {ratioChoices(model).map((o) => (
              <option key={o.value} value={o.value}>
                {o.value === 'auto' ? t('modelParams.autoAspectRatio') : o.label}
              </option>
            ))}
          </select>
        ) : null}
        {tierMode && selection.quality !== undefined ? (
          <select className="vz-select" aria-label={t('modelParams.quality')} value={selection.quality} onChange={(e) => setExtra('quality', e.target.value)}>
            {model.extraParamsSchema!.find((p) => p.key === 'quality')!.options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        ) : null}
        {model.maxGenerationCount > 1 ? (
          <CountField value={selection.count} max={model.maxGenerationCount} label={t('modelParams.count')} onChange={(count) => setExtra('count', count)} />
        ) : null}
      </div>
      {hasSlots ? (
        <GenerationSlotList targetNodeId={id} />
      ) : (
        <ReferencePromptEditor
          value={typeof data.prompt === 'string' ? data.prompt : ''}
          onChange={(prompt) => write({ prompt }, quiet)}
          items={items}
          placeholder={t(placeholderKey)}
          onSubmitShortcut={() => slotsReady && setConfirming(true)}
          footer={max !== undefined && images.length > 0 ? `${images.length}/${max}` : undefined}
        />
      )}
      {error ? (
        <p className="vz-node__error" data-testid="node-error">
          {error}
        </p>
      ) : null}
      {confirming ? (
        <GenerationConfirmationDialog
          media="image"
          modelName={model.displayName}
          rows={[
            [t('node.generationConfirmation.output'), `${selection.size.label || selection.size.value} · ${ratioLabel}`],
            [t('node.generationConfirmation.quantity'), t('node.generationConfirmation.items', { count: selection.count })],
          ]}
          quote={quote}
          onClose={() => setConfirming(false)}
          onConfirm={() => void generate()}
        />
      ) : null}
    </GenerationNodeShell>
  );
});

/** Whole numbers from 1 to the maximum; an emptied field becomes 1 when it loses focus. */
function CountField({ value, max, label, onChange }: { value: number; max: number; label: string; onChange: (n: number) => void }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  return (
    <label className="vz-node__count">
      {label}
      <input
        type="number"
        min={1}
        max={max}
        value={text}
        data-testid="image-count"
        onChange={(e) => {
          setText(e.target.value);
          const n = Number(e.target.value);
          if (e.target.value !== '' && Number.isFinite(n)) onChange(Math.min(Math.max(Math.round(n), 1), max));
        }}
        onBlur={() => {
          if (text === '') onChange(1);
          setText(String(value));
        }}
      />
    </label>
  );
}
