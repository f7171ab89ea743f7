// The setting rows of the video generation node: the source, family and model
// with the image mode, and the parameters (duration, aspect ratio, size and the
// model's extra parameters for the mode), with the values they show.
import { useTranslation } from 'react-i18next';

import { isRecord, type NodeData } from '../../zezaze';
import { getVideoModel, listVideoModels } from '../../catalogue';
import type { ImageMode, VideoModelDefinition } from '../../catalogue';
import { CardSelect, OptionSelect } from '../frame/nodeParts';
import { modeChange, modelChange, storedResolution } from './videoRules';

type Write = (patch: Record<string, unknown>) => void;

interface RowProps {
  data: NodeData;
  model: VideoModelDefinition;
  mode: ImageMode;
  onWrite: Write;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const modeApplies = (mode: ImageMode, wanted?: string | string[]) => !wanted || (Array.isArray(wanted) ? wanted.includes(mode) : wanted === mode);
/** The source a model is listed under: the platform's own, or the official providers. */
const sourceOf = (model: VideoModelDefinition) => (model.providerId === 'quorin' ? 'quorin' : 'official');
const modelsOf = (source: string) => listVideoModels().filter((m) => (source === 'quorin') === (m.providerId === 'quorin'));

/** The parameter values the node shows and submits: a stored one the model lacks gives way to the model's default. */
export function videoParameters(data: NodeData, model: VideoModelDefinition, mode: ImageMode) {
  return {
    resolution: model.resolutions.some((o) => o.value === storedResolution(data)) ? storedResolution(data) : (model.resolutions[0]?.value ?? ''),
    ratio: text(data.aspectRatio) || model.defaultAspectRatio,
    ratioShown: !(mode === 'first_frame' || mode === 'first_last_frame') || model.forceAspectRatioVisible,
    duration: model.supportedDurations.some((o) => Number(o.value) === Number(data.duration)) ? String(Number(data.duration)) : model.defaultDuration,
    extra: isRecord(data.extraParams) ? data.extraParams : {},
  };
}

export function VideoModelRow({ data, model, mode, onWrite }: RowProps) {
  const { t } = useTranslation();
  const source = sourceOf(model);
  const sourceModels = modelsOf(source);
  const families = [...new Set(sourceModels.map((m) => m.modelFamily))].sort();
  const choose = (next: VideoModelDefinition | undefined) => next && onWrite(modelChange(data, next));
  return (
    <div className="vz-node__row">
      <CardSelect label={t('modelParams.provider')} value={source} onChange={(v) => choose(modelsOf(v)[0])}>
        <option value="quorin">{t('modelParams.sourceQuorin')}</option>
        <option value="official">{t('modelParams.sourceOfficial')}</option>
      </CardSelect>
      <CardSelect value={model.modelFamily} onChange={(v) => choose(sourceModels.find((m) => m.modelFamily === v))}>
        {families.map((f) => (
          <option key={f} value={f}>
            {f}
          </option>
        ))}
      </CardSelect>
      <CardSelect label={t('modelParams.model')} testId="video-model" value={model.id} onChange={(v) => choose(getVideoModel(v))}>
        {sourceModels
          .filter((m) => m.modelFamily === model.modelFamily)
          .map((m) => (
            <option key={m.id} value={m.id}>
              {m.displayName}
            </option>
          ))}
      </CardSelect>
      {model.supportedImageModes.length > 1 ? (
        <OptionSelect options={model.supportedImageModes} label={t('node.videoGen.imageMode')} testId="video-image-mode" value={mode} onChange={(v) => onWrite(modeChange(v as ImageMode))} />
      ) : null}
    </div>
  );
}

export function VideoParameterRow({ data, model, mode, onWrite }: RowProps) {
  const { t } = useTranslation();
  const { resolution, ratio, ratioShown, duration, extra } = videoParameters(data, model, mode);
  return (
    <div className="vz-node__row">
      <OptionSelect options={model.supportedDurations} label={t('node.videoGen.duration')} value={duration} onChange={(v) => onWrite({ duration: Number(v) })} />
      {ratioShown ? <OptionSelect options={model.aspectRatios} label={t('node.videoGen.aspectRatio')} value={ratio} onChange={(v) => onWrite({ aspectRatio: v, requestAspectRatio: v })} /> : null}
      {model.resolutions.length ? <OptionSelect options={model.resolutions} label={t('node.videoGen.size')} value={resolution} onChange={(v) => onWrite({ size: v, resolution: v })} /> : null}
      {(model.extraParamsSchema ?? [])
        .filter((p) => modeApplies(mode, p.mode))
        .map((p) => (
          <OptionSelect
            key={p.key}
            options={p.options}
            label={p.label}
            value={text(extra[p.key]) || p.defaultValue || (p.options[0]?.value ?? '')}
            onChange={(v) => onWrite({ extraParams: { ...extra, [p.key]: v } })}
          />
        ))}
    </div>
  );
}
