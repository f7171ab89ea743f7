// The image model selector (the source, then its models) and the image
// parameter bar (tier and ratio, or resolution and ratio, quality, count)
// shared by the image and storyboard nodes; choices are written into the node.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { listImageModels } from '../catalogue/modelCatalog';
import type { ImageModelDefinition } from '../catalogue/types';
import { chooseRatio, chooseTier, groupedResolutions, ratioChoices, sizeRatio, sizeTier, tierRatios, tiers, type ImageSelection, type Tier } from './parameterBar';

const sources = ['quorin', 'official'] as const;

export function ImageModelSelector({ model, onChoose }: { model: ImageModelDefinition; onChoose: (modelId: string | undefined) => void }) {
  const { t } = useTranslation();
  const source = model.providerId === 'quorin' ? 'quorin' : 'official';
  const sourceModels = listImageModels().filter((m) => (source === 'quorin') === (m.providerId === 'quorin'));
  const write = (patch: { model?: string }) => onChoose(patch.model);
  return (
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
  );
}

export interface ImageParameterBarProps {
  selection: ImageSelection;
  /** Whether reference images are connected ("auto" then follows the first one). */
  hasImages: boolean;
  onWrite: (patch: Record<string, unknown>) => void;
}

export function ImageParameterBar({ selection, hasImages, onWrite: write }: ImageParameterBarProps) {
  const { t } = useTranslation();
  const { model } = selection;
  const tierMode = model.resolutionPickerMode === 'tier-ratio';
  const tier = sizeTier(selection.size.value);
  const setExtra = (key: string, value: unknown) => write({ extraParams: { ...selection.extraParams, [key]: value } });
  return (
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
          title={hasImages && selection.aspectRatio === 'auto' ? t('modelParams.autoAspectRatioI2IHint') : undefined}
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
  );
}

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
