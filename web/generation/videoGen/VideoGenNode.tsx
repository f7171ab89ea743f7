// The video generation node: source, family and model, the image mode, the
// parameter bar, the frame, reference or multimodal area for what is
// connected, the prompt with reference tokens (or the text slots feeding it),
// the confirmation and the submission.
import { Video } from 'lucide-react';
import { memo, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';

import { nodeTitle, useZezazeStore, type NodeCardProps } from '../../zezaze';
import { getVideoModel } from '../../catalogue';
import { resolveImageDisplayUrl, resolveKnownDisplayUrl, subscribeAssetCacheUpdate } from '../../media';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { GenerationConfirmationDialog } from '../frame/GenerationConfirmationDialog';
import { NodeNotes, useNodeSubmission } from '../frame/nodeParts';
import { incomingEdges } from '../inputCollector';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { ReferencePromptEditor, type ReferenceItem } from '../submission/ReferencePromptEditor';
import { collectVideoInputs, hasFirstFrame, submitVideoGeneration } from './submitVideo';
import { VideoFrameChoice } from './VideoFrameChoice';
import { VideoReferenceArea } from './VideoReferenceArea';
import { VideoModelRow, VideoParameterRow, videoParameters } from './VideoSettingsRows';
import { autoImageMode, imageModeOf, videoReferenceEntries } from './videoRules';

const quiet = { history: 'skip', graph: 'skip' } as const;
const sizes = { minWidth: 480, minHeight: 280, maxWidth: 1400, maxHeight: 1000 };
const text = (v: unknown) => (typeof v === 'string' ? v : '');

let assetVersion = 0;
const subscribeAssets = (listener: () => void) =>
  subscribeAssetCacheUpdate(() => {
    assetVersion += 1;
    listener();
  });
/** Bumps when the asset cache reports an update, so resolved previews are read again. */
const useAssetVersion = () => useSyncExternalStore(subscribeAssets, () => assetVersion);

export const VideoGenNode = memo(function VideoGenNode({ id, data, selected }: NodeCardProps<'videoGenNode'>) {
  const { t } = useTranslation();
  const nodes = useZezazeStore((s) => s.nodes);
  const edges = useZezazeStore((s) => s.edges);
  const assets = useAssetVersion();
  const [confirming, setConfirming] = useState(false);
  const { submitting, error, run } = useNodeSubmission();
  const model = getVideoModel(text(data.model));
  const mode = imageModeOf(data);
  const inputs = useMemo(() => collectVideoInputs(id, nodes, edges), [id, nodes, edges]);
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => useZezazeStore.getState().updateNodeData(id, patch, options);

  useEffect(() => {
    const patch = { ...(data.model !== model.id ? { model: model.id } : {}), ...autoImageMode(data, inputs) };
    if (Object.keys(patch).length) write(patch, quiet);
  });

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
  const { resolution, ratio, duration, extra } = videoParameters(data, model, mode);
  const hasSlots = incomingEdges(edges, id).some((e) => e.data?.inputSlot);
  const slotsReady = !hasSlots || data.validationState === 'valid';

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
      <VideoModelRow data={data} model={model} mode={mode} onWrite={write} />
      <VideoParameterRow data={data} model={model} mode={mode} onWrite={write} />
      <VideoFrameChoice data={data} nodes={nodes} inputs={inputs} model={model} mode={mode} ratio={ratio} onWrite={write} />
      <VideoReferenceArea inputs={inputs} model={model} mode={mode} extra={extra} />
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
