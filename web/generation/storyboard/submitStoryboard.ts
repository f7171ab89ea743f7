// The storyboard node's preview (the guide image alone, no request) and its
// submission: the grid prompt, the guide sent first, one image result per
// count carrying the grid and the frame notes, submitted as one batch.
import { useZezazeStore, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import { buildImagePlaceholders } from '../../shell/errors';
import { translate } from '../../shell/i18n';
import type { ImagePayload } from '../jobRequests';
import { generationInputCollector } from '../inputCollector';
import { detectAspectRatio, parseAspectRatio, pickClosestAspectRatio } from '../../media';
import { resolveImageSelection, type ImageSelection } from '../imageGen/parameterBar';
import { imageHostRefusal, refuseBatch, submitImageBatch, type SubmitOutcome } from '../imageGen/submitImage';
import { cutTitle, hasAccess, showGenerationFailure, submissionRequest } from '../submission/flow';
import { buildStoryboardGridPrompt, buildStoryboardNodePrompt, drawStoryboardGuideImage, isLongImageStoryboard, type StoryboardBinding } from './guide';
import { frameNote, framesOf, gridSize, storyboardRatios, type StoryboardFrame, type StoryboardRatios } from './layout';
import { resolveShotPrompts } from './shots';
import { providerAccess, type StoryboardSettings } from '../settingsAccess';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const titleLength = 50;

export const defaultStoryboardSettings: StoryboardSettings = {
  keepStyleConsistent: true,
  disableTextInImage: true,
  autoInferEmptyFrame: true,
  ignoreAtTagWhenCopyingAndGenerating: true,
};

export interface StoryboardSelection extends ImageSelection {
  ratios: StoryboardRatios;
}

export function storyboardSelection(data: Record<string, unknown>): StoryboardSelection {
  const selection = resolveImageSelection(data);
  return { ...selection, ratios: storyboardRatios(selection.model, data, selection.size.value) };
}

/** Each frame's text as the prompt reads it: a shot slot's text where one feeds the frame, else the frame's own. */
export function frameTexts(node: ZezazeNode, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], frames: readonly StoryboardFrame[]): string[] {
  return resolveShotPrompts(node, nodes, edges, frames).map((p) => p.prompt);
}

export function storyboardPrompt(data: Record<string, unknown>, texts: readonly string[], settings: StoryboardSettings): string {
  const rows = gridSize(data.gridRows);
  const cols = gridSize(data.gridCols);
  if (isLongImageStoryboard(data)) {
    return buildStoryboardGridPrompt({ gridRows: rows, gridCols: cols, workbenchSourceBinding: data.workbenchSourceBinding as StoryboardBinding, frames: texts });
  }
  return buildStoryboardNodePrompt({
    rows,
    cols,
    frameTexts: texts,
    keepStyleConsistent: settings.keepStyleConsistent,
    disableTextInImage: settings.disableTextInImage,
    autoInferEmptyFrame: settings.autoInferEmptyFrame,
  });
}

/** A chosen ratio maps to the nearest supported one; "auto" follows the first connected image (else 1:1). */
export async function storyboardRatioToSend(ratios: StoryboardRatios, images: readonly string[]): Promise<string> {
  if (ratios.selected !== 'auto') return ratios.mapped;
  let wanted = 1;
  if (images[0]) {
    try {
      wanted = Math.max(0.1, parseAspectRatio(await detectAspectRatio(images[0])));
    } catch {
      // an unreadable image counts as square
      wanted = 1;
    }
  }
  return ratios.supported.length ? pickClosestAspectRatio(wanted, ratios.supported) : '1:1';
}

/** The guide first (unless there is none), then the connected images, one place of the model's maximum kept for the guide. */
export function storyboardReferences(guide: string | undefined, images: readonly string[], maxReferenceImages: number): string[] {
  const room = maxReferenceImages > 0 ? Math.max(0, maxReferenceImages - (guide ? 1 : 0)) : images.length;
  return [...(guide ? [guide] : []), ...images.slice(0, room)];
}

export type PreviewOutcome = { ok: true; resultId: string } | { ok: false; failure: { message: string } };

const gridFields = (data: Record<string, unknown>) => ({
  storyboardWorkbenchSourceBinding: data.workbenchSourceBinding,
  storyboardGridRows: gridSize(data.gridRows),
  storyboardGridCols: gridSize(data.gridCols),
});

/** The guide image alone, as an image result, without a request. */
export async function previewStoryboardGrid(nodeId: string): Promise<PreviewOutcome> {
  const store = useZezazeStore.getState();
  const node = store.nodes.find((n) => n.id === nodeId);
  const fail = (message: string): PreviewOutcome => {
    showGenerationFailure({ message });
    return { ok: false, failure: { message } };
  };
  if (!node) return fail(translate('ai.error'));
  const selection = storyboardSelection(node.data);
  const ratio = await storyboardRatioToSend(selection.ratios, generationInputCollector.collectInputImages(nodeId, store.nodes, store.edges));
  const guide = drawStoryboardGuideImage(ratio, gridSize(node.data.gridRows), gridSize(node.data.gridCols), selection.size.value);
  const resultId = store.addConnectedNode(nodeId, 'exportImageNode', undefined, {
    displayName: translate('node.storyboardGen.gridPreviewTitle'),
    resultKind: 'storyboardGenOutput',
    imageUrl: guide,
    previewImageUrl: guide,
    aspectRatio: ratio,
    requestAspectRatio: ratio,
    isGenerating: false,
    generationStartedAt: null,
    ...gridFields(node.data),
  }, undefined, { inView: true });
  return resultId ? { ok: true, resultId } : fail(translate('ai.error'));
}

export async function submitStoryboardGeneration(nodeId: string, settings: StoryboardSettings = defaultStoryboardSettings): Promise<SubmitOutcome> {
  const store = useZezazeStore.getState();
  const node = store.nodes.find((n) => n.id === nodeId);
  if (!node) return refuseBatch(translate('ai.error'));
  const { nodes, edges } = store;
  const data = node.data;
  const rows = gridSize(data.gridRows);
  const cols = gridSize(data.gridCols);
  const frames = framesOf(data).slice(0, rows * cols);
  const selection = storyboardSelection(data);
  const { model } = selection;
  const images = generationInputCollector.collectInputImages(nodeId, nodes, edges);

  const prompt = storyboardPrompt(data, frameTexts(node, nodes, edges, frames), settings);
  if (!prompt.trim()) return refuseBatch(translate('node.storyboardGen.promptRequired'));
  const access = providerAccess(model.providerId);
  if (!hasAccess(access)) return refuseBatch(translate('node.imageEdit.apiKeyRequired'));
  const hostRefusal = await imageHostRefusal(images);
  if (hostRefusal) return refuseBatch(hostRefusal.message, hostRefusal.details);

  const ratio = await storyboardRatioToSend(selection.ratios, images);
  const expected = model.expectedDurationMs || 60_000;
  const firstLine = prompt.split('\n').find((l) => l.trim())?.trim() ?? '';
  const { count: _count, ...extraParams } = selection.extraParams;
  const startedAt = Date.now();
  // One result node per grid, placed together: the view moves once at most.
  const resultData = {
    isGenerating: true,
    generationStartedAt: startedAt,
    generationDurationMs: expected,
    displayName: firstLine ? cutTitle(firstLine, titleLength) : '分镜输出',
    resultKind: 'storyboardGenOutput',
    prompt: '',
    model: model.id,
    size: selection.size.value,
    aspectRatio: ratio,
    requestAspectRatio: ratio,
    ...gridFields(data),
  };
  const resultIds = store.addConnectedNodes(nodeId, 'exportImageNode', Array.from({ length: selection.count }, () => ({ ...resultData })), undefined, { inView: true });
  if (resultIds.length === 0) return refuseBatch(translate('ai.error'));

  const guide = isLongImageStoryboard(data) ? undefined : drawStoryboardGuideImage(ratio, rows, cols, selection.size.value);
  const referenceImages = storyboardReferences(guide, images, model.maxReferenceImages);
  const notes = frames.map((f) => frameNote(f.description, settings.ignoreAtTagWhenCopyingAndGenerating));
  const { requestModel, modeLabel } = model.resolveRequest({ referenceImageCount: images.length });
  const payload: ImagePayload = { prompt, model: requestModel, size: selection.size.value, aspectRatio: ratio, referenceImages, extraParams };
  return submitImageBatch({
    nodeId,
    resultIds,
    request: submissionRequest(model, access, expected, payload),
    debugContext: {
      sourceType: 'storyboardGen',
      providerId: model.providerId,
      requestModel,
      requestSize: selection.size.value,
      requestAspectRatio: ratio,
      prompt,
      extraParams,
      referenceImageCount: referenceImages.length,
      referenceImagePlaceholders: buildImagePlaceholders(referenceImages.length),
    },
    // The guide counts as a reference of its own.
    reportContext: { referenceImageCount: images.length + 1 },
    acceptExtra: (receipt) => ({
      generationSourceType: 'storyboardGen',
      generationModelDisplayName: receipt.modelDisplayName || model.displayName,
      generationResolution: selection.size.label || selection.size.value,
      generationMode: modeLabel,
      generationPrompt: prompt,
      generationStoryboardMetadata: { gridRows: rows, gridCols: cols, frameNotes: notes },
    }),
    batchFailExtra: { generationPrompt: prompt, generationStoryboardMetadata: undefined },
  });
}
