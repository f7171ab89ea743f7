// The image-draft judgement every agent image draft passes: a titled prompt
// for a registered image model at one of its sizes and aspect ratios.
import { listImageModels } from '../../../generation';
import { isObject, keysWithin, nonBlank, rejected, type Data, type Rejected } from './shared';

export function createImageDraftActionVNext(input: unknown): { status: 'created'; title: string; prompt: string; modelId: string; data: Data } | Rejected {
  if (!isObject(input) || !keysWithin(input, ['title', 'prompt', 'modelId', 'size', 'aspectRatio'])) return rejected('invalid-input');
  if (!nonBlank(input.title)) return rejected('invalid-title');
  if (!nonBlank(input.prompt)) return rejected('invalid-prompt');
  const model = listImageModels().find((m) => m.id === input.modelId);
  if (!model) return rejected('unregistered-model');
  if (!model.resolutions.some((o) => o.value === input.size)) return rejected('invalid-size');
  if (!model.aspectRatios.some((o) => o.value === input.aspectRatio)) return rejected('invalid-aspect-ratio');
  const title = input.title.trim();
  const prompt = input.prompt.trim();
  const [size, aspectRatio] = [input.size as string, input.aspectRatio as string];
  return {
    status: 'created',
    title,
    prompt,
    modelId: model.id,
    data: { displayName: title, prompt, model: model.id, size, aspectRatio, requestAspectRatio: aspectRatio, imageUrl: '', agentGenerationMedia: 'image' },
  };
}
