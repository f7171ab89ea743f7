// The image model selector (the source, then its models) and the image
// parameter bar (tier and ratio, or resolution and ratio, quality, count)
// shared by the image and storyboard nodes; choices are written into the node.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { listImageModels } from '../../catalogue';
import type { ImageModelDefinition } from '../../catalogue';
import { CardSelect, useCanvasZoomReader } from '../frame/nodeParts';
import { PreviewSelect } from '../frame/PreviewSelect';
import { chooseRatio, chooseTier, groupedResolutions, ratioChoices, sizeRatio, sizeTier, tierRatios, tiers, type ImageSelection, type Tier } from './parameterBar';

const sources = ['quorin', 'official'] as const;

export function ImageModelSelector({ model, onChoose }: { model: ImageModelDefinition; onChoose: (modelId: string | undefined) => void }) {
  const { t } = useTranslation();
  const source = model.providerId === 'quorin' ? 'quorin' : 'official';
  const sourceModels = listImageModels().filter((m) => (source === 'quorin') === (m.providerId === 'quorin'));
  const write = (patch: { model?: string }) => onChoose(patch.model);
  return (
    <div className="vz-node__row">
      <CardSelect label={t('modelParams.provider')} value={source} onChange={(next) => write({ model: listImageModels().find((m) => (next === 'quorin') === (m.providerId === 'quorin'))?.id })}>
        {sources.map((s) => (
          <option key={s} value={s}>
            {t(s === 'quorin' ? 'modelParams.sourceQuorin' : 'modelParams.sourceOfficial')}
          </option>
        ))}
      </CardSelect>
      <CardSelect label={t('modelParams.model')} testId="image-model" value={model.id} onChange={(next) => write({ model: next })}>
        {sourceModels.map((m) => (
          <option key={m.id} value={m.id}>
            {m.displayName}
          </option>
        ))}
      </CardSelect>
    </div>
  );
}

/** A ratio's shape: 22 pixels on the long side, at least 8 on the short. */
export function swatchSize(ratio: string): { width: number; height: number } {
  const [w, h] = ratio.split(':').map(Number);
  if (!w || !h || !Number.isFinite(w) || !Number.isFinite(h)) return { width: 22, height: 22 };
  const short = Math.max(8, Math.round((22 * Math.min(w, h)) / Math.max(w, h)));
  return w >= h ? { width: 22, height: short } : { width: short, height: 22 };
}

function Swatch({ ratio }: { ratio: string }) {
  const auto = ratio === 'auto';
  return <span className={auto ? 'vz-ratio-swatch is-auto' : 'vz-ratio-swatch'} style={swatchSize(auto ? '1:1' : ratio)} />;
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
  const zoom = useCanvasZoomReader();
  return (
    <div className="vz-node__row" data-testid="image-parameters">
      {tierMode ? (
        <>
          <CardSelect label={t('modelParams.resolutionTier')} value={tier} onChange={(next) => write({ size: chooseTier(model, selection.size.value, next as Tier) })}>
            {tiers.map((v) => (
              <option key={v} value={v}>
                {v === 'auto' ? 'Auto' : v}
              </option>
            ))}
          </CardSelect>
          {tier !== 'auto' && tierRatios(model, tier).length > 0 ? (
            <PreviewSelect
              className="vz-select"
              testId="image-ratio"
              label={t('modelParams.ratio')}
              gridMode
              gridCols={4}
              menuMinWidth={256}
              zoom={zoom}
              value={sizeRatio(selection.size.value) ?? ''}
              options={tierRatios(model, tier).map((r) => ({ value: r, label: r, renderPreview: () => <Swatch ratio={r} /> }))}
              renderOptionExtra={() => <span className="vz-ratio-badge">{tier}</span>}
              onChange={(next) => write({ size: chooseRatio(model, selection.size.value, next) })}
            />
          ) : null}
        </>
      ) : (
        <CardSelect label={t('modelParams.resolution')} testId="image-size" value={selection.size.value} onChange={(next) => write({ size: next })}>
          {groupedResolutions(model).map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </CardSelect>
      )}
      {ratioChoices(model).length > 1 ? (
        <PreviewSelect
          className="vz-select"
          testId="image-aspect-ratio"
          label={t('modelParams.aspectRatio')}
          title={hasImages && selection.aspectRatio === 'auto' ? t('modelParams.autoAspectRatioI2IHint') : undefined}
          gridMode
          gridCols={5}
          zoom={zoom}
          value={selection.aspectRatio}
          options={ratioChoices(model).map((o) => ({ value: o.value, label: o.value === 'auto' ? t('modelParams.autoAspectRatio') : o.label, renderPreview: () => <Swatch ratio={o.value} /> }))}
          onChange={(next) => write({ requestAspectRatio: next })}
        />
      ) : null}
      {tierMode && selection.quality !== undefined ? (
        <CardSelect label={t('modelParams.quality')} value={selection.quality} onChange={(next) => setExtra('quality', next)}>
          {model.extraParamsSchema!.find((p) => p.key === 'quality')!.options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </CardSelect>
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
        {/* A text field: a number field's spin button repaints on every frame of a canvas pan. */}
        <input
          type="text"
          inputMode="numeric"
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
