// The video generation node: source, family and model, the image mode, the
// parameter bar, the frame, reference or multimodal area for what is
// connected, the prompt with reference tokens (or the text slots feeding it),
// the confirmation and the submission.
import { Video } from 'lucide-react';
import { memo, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { getVideoModel, listVideoModels } from '../catalogue/modelCatalog';
import type { ImageMode, VideoModelDefinition } from '../catalogue/types';
import { resolveImageDisplayUrl, resolveKnownDisplayUrl, subscribeAssetCacheUpdate } from '../media/mediaResolver';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { GenerationConfirmationDialog } from '../frame/GenerationConfirmationDialog';
import { CardSelect, NodeNotes, OptionSelect, useNodeSubmission } from '../frame/nodeParts';
import { incomingEdges } from '../inputCollector';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { ReferencePromptEditor, type ReferenceItem } from '../submission/ReferencePromptEditor';
import { collectVideoInputs, hasFirstFrame, submitVideoGeneration } from './submitVideo';
import { autoImageMode, imageModeOf, modeChange, modelChange, resolvedFrames, storedResolution, videoReferenceEntries } from './videoRules';

const quiet = { history: 'skip', graph: 'skip' } as const;
const sizes = { minWidth: 480, minHeight: 280, maxWidth: 1400, maxHeight: 1000 };
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const frameShapes = new Set(['16:9', '9:16', '2:3', '3:2']);

let assetVersion = 0;
const subscribeAssets = (listener: () => void) =>
  subscribeAssetCacheUpdate(() => {
    assetVersion += 1;
    listener();
  });
/** Bumps when the asset cache reports an update, so resolved previews are read again. */
const useAssetVersion = () => useSyncExternalStore(subscribeAssets, () => assetVersion);

const modeApplies = (mode: ImageMode, wanted?: string | string[]) => !wanted || (Array.isArray(wanted) ? wanted.includes(mode) : wanted === mode);

interface ImageChoice {
  url: string;
  title: string;
}

export const VideoGenNode = memo(function VideoGenNode({ id, data, selected }: NodeCardProps<'videoGenNode'>) {
  const { t } = useTranslation();
  const nodes = useZezazeStore((s) => s.nodes);
  const edges = useZezazeStore((s) => s.edges);
  const assets = useAssetVersion();
  const [confirming, setConfirming] = useState(false);
  const { submitting, error, run } = useNodeSubmission();
  const [choosing, setChoosing] = useState<'first' | 'last' | null>(null);
  const model = getVideoModel(text(data.model));
  const mode = imageModeOf(data);
  const inputs = useMemo(() => collectVideoInputs(id, nodes, edges), [id, nodes, edges]);
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => useZezazeStore.getState().updateNodeData(id, patch, options);

  useEffect(() => {
    const patch = { ...(data.model !== model.id ? { model: model.id } : {}), ...autoImageMode(data, inputs) };
    if (Object.keys(patch).length) write(patch, quiet);
  });

  const caps = model.capabilities;
  const source = model.providerId === 'quorin' ? 'quorin' : 'official';
  const ofSource = (s: string) => listVideoModels().filter((m) => (s === 'quorin') === (m.providerId === 'quorin'));
  const sourceModels = ofSource(source);
  const families = [...new Set(sourceModels.map((m) => m.modelFamily))].sort();
  const choose = (next: VideoModelDefinition | undefined) => next && write(modelChange(data, next));
  const frames = resolvedFrames(data, inputs);
  const connectedImages: ImageChoice[] = [...new Set([...inputs.firstFrameImages, ...inputs.lastFrameImages, ...inputs.referenceImages])].map((url) => ({
    url,
    title: nodeTitle(nodes.find((n) => n.data.imageUrl === url)?.type ?? 'uploadNode', nodes.find((n) => n.data.imageUrl === url)?.data ?? {}),
  }));
  const entries = videoReferenceEntries(inputs);
  const holderOf = (url: string, key: 'videoUrl' | 'audioUrl') => nodes.find((n) => n.data[key] === url);
  const items: ReferenceItem[] = entries.map((entry) => ({
    kind: entry.kind,
    number: entry.number,
    label: entry.kind === 'image' ? `图${entry.number}` : t(`node.multimediaLabel.${entry.kind}`, { index: entry.number }),
    previewUrl:
      entry.kind === 'image'
        ? resolveImageDisplayUrl(entry.url)
        : resolveKnownDisplayUrl(text(holderOf(entry.url, entry.kind === 'video' ? 'videoUrl' : 'audioUrl')?.data.previewVideoUrl) || entry.url, { mediaType: entry.kind }),
  }));
  void assets;
  const resolution = model.resolutions.some((o) => o.value === storedResolution(data)) ? storedResolution(data) : (model.resolutions[0]?.value ?? '');
  const ratio = text(data.aspectRatio) || model.defaultAspectRatio;
  const ratioShown = !(mode === 'first_frame' || mode === 'first_last_frame') || model.forceAspectRatioVisible;
  const extra = (data.extraParams && typeof data.extraParams === 'object' ? data.extraParams : {}) as Record<string, unknown>;
  const duration = model.supportedDurations.some((o) => Number(o.value) === Number(data.duration)) ? String(Number(data.duration)) : model.defaultDuration;
  const hasSlots = incomingEdges(edges, id).some((e) => e.data?.inputSlot);
  const slotsReady = !hasSlots || data.validationState === 'valid';
  const multimodalMode = text(extra._quan_neng_mode) || 'quan_neng';
  const shape = frameShapes.has(ratio) ? ratio : '16:9';


  const frameBox = (which: 'first' | 'last') => {
    const url = which === 'first' ? frames.first : frames.last;
    const label = t(which === 'first' ? 'node.videoGen.firstFrame' : 'node.videoGen.lastFrame');
    const several = connectedImages.length > 1;
    return (
      <button
        type="button"
        className="vz-frame-box nodrag"
        data-shape={shape}
        data-testid={`video-frame-${which}`}
        title={several ? t('node.videoGen.switchImage') : undefined}
        onClick={() => several && setChoosing(which)}
      >
        {url ? <img src={resolveImageDisplayUrl(url)} alt="" draggable={false} /> : null}
        <span>
          {label}
          {several ? ` (${connectedImages.length})` : ''}
        </span>
      </button>
    );
  };

  return (
    <GenerationNodeShell
      nodeId={id}
      nodeType="videoGenNode"
      selected={!!selected}
      icon={<Video size={14} />}
      title={nodeTitle('videoGenNode', data)}
      onTitleChange={(title) => write({ displayName: title })}
      colorLabel={typeof data.colorLabel === 'string' ? data.colorLabel : undefined}
      resizeHandle={sizes}
      footerSlot={<GenerateButton label={t('node.videoGen.generateVideo')} isGenerating={submitting} disabled={!slotsReady} onGenerate={() => setConfirming(true)} />}
    >
      <div className="vz-node__row">
        <CardSelect label={t('modelParams.provider')} value={source} onChange={(v) => choose(ofSource(v)[0])}>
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
          <OptionSelect options={model.supportedImageModes} label={t('node.videoGen.imageMode')} testId="video-image-mode" value={mode} onChange={(v) => write(modeChange(v as ImageMode))} />
        ) : null}
      </div>
      <div className="vz-node__row">
        <OptionSelect options={model.supportedDurations} label={t('node.videoGen.duration')} value={duration} onChange={(v) => write({ duration: Number(v) })} />
        {ratioShown ? <OptionSelect options={model.aspectRatios} label={t('node.videoGen.aspectRatio')} value={ratio} onChange={(v) => write({ aspectRatio: v, requestAspectRatio: v })} /> : null}
        {model.resolutions.length ? <OptionSelect options={model.resolutions} label={t('node.videoGen.size')} value={resolution} onChange={(v) => write({ size: v, resolution: v })} /> : null}
        {(model.extraParamsSchema ?? [])
          .filter((p) => modeApplies(mode, p.mode))
          .map((p) => (
            <OptionSelect
              key={p.key}
              options={p.options}
              label={p.label}
              value={text(extra[p.key]) || p.defaultValue || (p.options[0]?.value ?? '')}
              onChange={(v) => write({ extraParams: { ...extra, [p.key]: v } })}
            />
          ))}
      </div>
      {(caps.firstFrameImage || caps.lastFrameImage) && (mode === 'first_frame' || mode === 'first_last_frame') ? (
        <div className="vz-frames">
          {frameBox('first')}
          {mode === 'first_last_frame' && caps.lastFrameImage ? frameBox('last') : null}
        </div>
      ) : null}
      {choosing ? (
        <FrameSelector
          images={connectedImages}
          selected={choosing === 'first' ? frames.first : frames.last}
          frameType={t(choosing === 'first' ? 'node.videoGen.firstFrame' : 'node.videoGen.lastFrame')}
          onChoose={(url) => {
            write(choosing === 'first' ? { firstFrameImageUrl: url || null } : { lastFrameImageUrl: url || null });
            setChoosing(null);
          }}
        />
      ) : null}
      {mode === 'reference' && caps.referenceImages ? (
        <Thumbs urls={inputs.referenceImages} max={9} empty={`${t('node.videoGen.waitingForConnection')} (${t('node.videoGen.referenceImagesHint')})`} label={t('node.videoGen.referenceImagesCount', { count: `${Math.min(inputs.referenceImages.length, 9)}/9` })} />
      ) : null}
      {mode === 'multimodal' && (caps.referenceVideo || caps.referenceAudio) ? (
        <>
          {multimodalMode === 'quan_neng' || multimodalMode === 'edit' ? <Thumbs urls={inputs.referenceImages} max={9} label={`${Math.min(inputs.referenceImages.length, 9)}/9`} /> : null}
          <Thumbs
            urls={[]}
            max={3}
            label={`${t('node.videoGen.connectedVideo')} ${Math.min(inputs.videos.length, 3)}/3`}
            empty={inputs.videos.length ? undefined : `${t('node.videoGen.waitingForConnection')}${multimodalMode === 'edit' ? '*' : multimodalMode === 'extend' ? ' (1~3)' : ' (0/3)'}`}
          />
          {multimodalMode !== 'extend' ? <Thumbs urls={[]} max={3} label={`${t('node.videoGen.connectedAudio')} ${Math.min(inputs.audios.length, 3)}/3`} /> : null}
        </>
      ) : null}
      {hasSlots ? (
        <GenerationSlotList targetNodeId={id} />
      ) : (
        <ReferencePromptEditor
          value={text(data.prompt)}
          onChange={(prompt) => write({ prompt }, quiet)}
          items={items}
          placeholder={t(model.promptPlaceholderMap?.[mode] ?? 'node.videoGen.promptPlaceholder')}
          onSubmitShortcut={() => slotsReady && setConfirming(true)}
        />
      )}
      <NodeNotes error={error} slotsWaiting={hasSlots && !slotsReady} />
      {confirming ? (
        <GenerationConfirmationDialog
          media="video"
          modelName={model.displayName}
          rows={[
            [t('node.generationConfirmation.duration'), t('node.generationConfirmation.seconds', { seconds: duration })],
            [t('node.generationConfirmation.reference'), t(hasFirstFrame(data, inputs) ? 'node.generationConfirmation.hasFirstFrame' : 'node.generationConfirmation.noFirstFrame')],
            [t('node.generationConfirmation.output'), `${ratio} · ${resolution}`],
          ]}
          quote={model.pricing?.quote({ resolution, durationSeconds: Number(duration) }) ?? null}
          onClose={() => setConfirming(false)}
          onConfirm={() => void run(() => submitVideoGeneration(id))}
        />
      ) : null}
    </GenerationNodeShell>
  );
});

function FrameSelector({ images, selected, frameType, onChoose }: { images: ImageChoice[]; selected: string; frameType: string; onChoose: (url: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="vz-frame-selector nodrag" role="listbox" data-testid="video-frame-selector">
      <strong>{t('node.videoGen.pleaseSelectOne', { frameType })}</strong>
      {images.map((image) => (
        <button key={image.url} type="button" role="option" aria-selected={image.url === selected} onClick={() => onChoose(image.url)}>
          <img src={resolveImageDisplayUrl(image.url)} alt="" draggable={false} />
          <span>
            {image.title} · {t('node.videoGen.imageFromConnection')}
          </span>
          {image.url === selected ? <span>✓</span> : null}
        </button>
      ))}
      <button type="button" onClick={() => onChoose('')}>
        {t('node.videoGen.clearSelection')}
      </button>
    </div>
  );
}

function Thumbs({ urls, max, label, empty }: { urls: string[]; max: number; label: string; empty?: string }) {
  return (
    <div className="vz-thumbs">
      {urls.slice(0, max).map((url) => (
        <img key={url} src={resolveImageDisplayUrl(url)} alt="" draggable={false} />
      ))}
      <span className="vz-node__hint">{urls.length === 0 && empty ? empty : label}</span>
    </div>
  );
}
