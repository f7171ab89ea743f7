// The image generation node: model, the parameter bar, the prompt with its
// reference tokens (or the text slots feeding it), the confirmation with the
// quote, and the submission of one request per requested image.
import { Wand2 } from 'lucide-react';
import { memo, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';

import { nodeTitle, useZezazeStore, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { generationInputCollector, incomingEdges } from '../inputCollector';
import { resolveImageDisplayUrl } from '../../media';
import { GenerateButton, GenerationNodeShell } from '../frame/NodeFrame';
import { NodeNotes } from '../frame/nodeParts';
import { GenerationConfirmationDialog } from '../frame/GenerationConfirmationDialog';
import { ReferencePromptEditor, type ReferenceItem } from '../submission/ReferencePromptEditor';
import { GenerationSlotList } from '../submission/GenerationSlotList';
import { ImageModelSelector, ImageParameterBar } from './ImageParameterBar';
import { ratioChoices, resolveImageSelection, selectionWriteBack } from './parameterBar';
import { imageQuote, refuseBeforeConfirmation, submitImageGeneration } from './submitImage';

const quiet = { history: 'skip', graph: 'skip' } as const;
export const imageEditSizes = { minWidth: 390, minHeight: 280, maxWidth: 1400, maxHeight: 1000 };

export const ImageEditNode = memo(function ImageEditNode({ id, data, selected }: NodeCardProps<'imageNode'>) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState('');
  const selection = resolveImageSelection(data);
  const { model } = selection;
  const write = (patch: Record<string, unknown>, options?: typeof quiet) => useZezazeStore.getState().updateNodeData(id, patch, options);

  useEffect(() => {
    const patch = selectionWriteBack(data, selection);
    if (patch) write(patch, quiet);
  });

  // Selected values, not the lists: a change elsewhere on the canvas (a key typed into a note) draws nothing here.
  const images = useZezazeStore(useShallow((s) => generationInputCollector.collectInputImages(id, s.nodes, s.edges)));
  const hasSlots = useZezazeStore((s) =>
    incomingEdges(s.edges, id).some((e) => e.data?.inputSlot || e.data?.relations?.some((r) => r.role === 'generation-text-slot')),
  );
  const max = model.maxReferenceImages > 0 ? model.maxReferenceImages : undefined;
  const items: ReferenceItem[] = images.map((url, i) => ({
    kind: 'image',
    number: i + 1,
    label: t('node.storyboard.imageLabel', { index: i + 1 }),
    previewUrl: resolveImageDisplayUrl(url),
    disabled: max !== undefined && i >= max,
  }));
  const placeholderKey = model.promptPlaceholderMap?.default ?? 'node.imageEdit.promptPlaceholder';
  const quote = imageQuote(selection);
  const ratioLabel = ratioChoices(model).find((o) => o.value === selection.aspectRatio)?.label ?? selection.aspectRatio;
  const slotsReady = !hasSlots || data.validationState === 'valid';

  const askToConfirm = async () => {
    setError('');
    const refusal = await refuseBeforeConfirmation(images);
    if (refusal) setError(refusal.message);
    else setConfirming(true);
  };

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
      title={nodeTitle('imageNode', data)}
      onTitleChange={(title) => write({ displayName: title })}
      colorLabel={typeof data.colorLabel === 'string' ? data.colorLabel : undefined}
      resizeHandle={imageEditSizes}
      footerSlot={<GenerateButton label={t('zezaze.generate')} isGenerating={submitting} disabled={!slotsReady} onGenerate={() => void askToConfirm()} />}
    >
      <ImageModelSelector model={model} onChoose={(id) => write({ model: id })} />
      <ImageParameterBar selection={selection} hasImages={images.length > 0} onWrite={write} />
      {hasSlots ? (
        <GenerationSlotList targetNodeId={id} />
      ) : (
        <ReferencePromptEditor
          value={typeof data.prompt === 'string' ? data.prompt : ''}
          onChange={(prompt) => write({ prompt }, quiet)}
          items={items}
          placeholder={t(placeholderKey)}
          onSubmitShortcut={() => slotsReady && void askToConfirm()}
          footer={max !== undefined && images.length > 0 ? `${images.length}/${max}` : undefined}
        />
      )}
      <NodeNotes error={error} slotsWaiting={!slotsReady} />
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
