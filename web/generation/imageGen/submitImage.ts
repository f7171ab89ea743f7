// The image node's submission: checks, one result node per requested image,
// one submission per result node (all at once), then each result node is
// accepted or failed on its own; only when every one is refused does the
// batch fail as a whole.
import { buildImagePlaceholders, getRuntimeEnvironment, runtimeSessionId } from '../../shell/errors';
import { translate } from '../../shell/i18n';
import { getImageHostStatus } from '../../shell/host';
import type { ImagePayload } from '../jobRequests';
import { generationInputCollector } from '../inputCollector';
import { detectAspectRatio, parseAspectRatio, pickClosestAspectRatio } from '../../media';
import { generationErrorReport } from '../../library';
import { markKeyframeFailed, markKeyframeGenerating } from '../../documents';
import { generationRunners, type SubmissionReceipt, type SubmissionRequest } from '../runners';
import { multiplyQuote, type PriceQuote } from '../frame/GenerationConfirmationDialog';
import { collectGenerationReferences } from '../submission/references';
import { stripReferenceMarks } from '../submission/referenceTokens';
import {
  acceptResultNode,
  extraParamsOf,
  failResultNode,
  hasAccess,
  normalizeSubmissionError,
  resolvePromptSource,
  showGenerationFailure,
  submissionRequest,
  writeRunReceipt,
  type ShownFailure,
} from '../submission/flow';
import { resolveImageSelection, type ImageSelection } from './parameterBar';
import { useZezazeStore } from '../../zezaze';
import { providerAccess } from '../settingsAccess';

const providerTerms = () => ({ origin: 'provider-generated', license: { status: 'provider-terms' } });
const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** The quote for the selection: the model's price of one image times the count. */
export function imageQuote(selection: ImageSelection): PriceQuote | null {
  const quote = selection.model.pricing?.quote({ resolution: selection.size.value }) ?? null;
  return multiplyQuote(quote, selection.count);
}

/** "auto" becomes the first image's ratio (else 1:1) mapped to the nearest one the model offers. */
export async function ratioToSend(selection: ImageSelection, images: readonly string[]): Promise<string> {
  if (selection.aspectRatio !== 'auto') return selection.aspectRatio;
  let wanted = 1;
  if (images[0]) {
    try {
      wanted = parseAspectRatio(await detectAspectRatio(images[0]));
    } catch {
      // an unreadable image counts as square
      wanted = 1;
    }
  }
  const supported = selection.model.aspectRatios.map((o) => o.value).filter((v) => v !== 'auto');
  const picked = supported.length ? pickClosestAspectRatio(wanted, supported) : 'auto';
  return picked === 'auto' ? '1:1' : picked;
}

/** With images connected, the refusal when the image host cannot upload them. */
export async function imageHostRefusal(images: readonly string[]): Promise<ShownFailure | undefined> {
  if (images.length === 0) return undefined;
  const status = await getImageHostStatus().catch(() => ({ canUploadImages: false }));
  return status.canUploadImages ? undefined : { message: translate('node.imageEdit.imageHostNotConfigured'), details: translate('node.imageEdit.imageHostNotConfiguredDetail') };
}

/**
 * The check that comes before the price is shown: connected images that the image host cannot upload stop the
 * node there, with what is missing, instead of after the user confirmed a charge.
 */
export async function refuseBeforeConfirmation(images: readonly string[]): Promise<ShownFailure | undefined> {
  const refusal = await imageHostRefusal(images);
  if (refusal) showGenerationFailure(refusal);
  return refusal;
}

export type SubmitOutcome = { ok: true; accepted: number; refused: number } | { ok: false; failure: ShownFailure };

/** A refusal before any request: shown in the error dialog and handed back for the node. */
export function refuseBatch(message: string, details?: string): SubmitOutcome {
  const failure = details ? { message, details } : { message };
  showGenerationFailure(failure);
  return { ok: false, failure };
}

export async function submitImageGeneration(nodeId: string): Promise<SubmitOutcome> {
  const store = useZezazeStore.getState();
  const node = store.nodes.find((n) => n.id === nodeId);
  if (!node) return refuseBatch(translate('ai.error'));
  const { nodes, edges } = store;
  const data = node.data;
  const selection = resolveImageSelection(data);
  const { model } = selection;
  const images = generationInputCollector.collectInputImages(nodeId, nodes, edges);

  const source = resolvePromptSource(nodeId, nodes, edges, typeof data.prompt === 'string' ? data.prompt : '', 'image-gen');
  const prompt = stripReferenceMarks(source, ['image'], { image: images.length }).trim();
  if (!prompt) return refuseBatch(translate('node.imageEdit.promptRequired'));
  const access = providerAccess(model.providerId);
  if (!hasAccess(access)) return refuseBatch(translate('node.imageEdit.apiKeyRequired'));
  const hostRefusal = await imageHostRefusal(images);
  if (hostRefusal) return refuseBatch(hostRefusal.message, hostRefusal.details);

  const expected = model.expectedDurationMs || 60_000;
  const storedExtra = extraParamsOf(data);
  const { count: _count, ...extraParams } = storedExtra;
  const { references, referenceNodeIds } = collectGenerationReferences(nodeId, nodes, edges);
  const draft = nonBlank(data.agentMainBrainThreadId) && nonBlank(data.agentMainBrainDraftOperationId);
  // The ratio is known before the results are made, so each is made at the size its picture will take.
  const aspectRatio = await ratioToSend(selection, images);
  const startedAt = Date.now();
  // One result node per image, placed together: the view moves once at most.
  const resultData = {
    isGenerating: true,
    aspectRatio,
    generationStartedAt: startedAt,
    generationDurationMs: expected,
    resultKind: 'generic',
    displayName: prompt || translate('node.imageEdit.resultTitle'),
    generationModelId: model.id,
    generationPrompt: prompt,
    size: selection.size.value,
    requestAspectRatio: selection.aspectRatio,
    generationCount: selection.count,
    generationSourceNodeId: nodeId,
    agentGenerationMedia: 'image',
    agentProductionReferences: references,
    agentReferenceNodeIds: referenceNodeIds,
    ...(draft ? { agentVNextGeneration: { actionId: data.agentMainBrainDraftOperationId, threadId: data.agentMainBrainThreadId, providerTaskId: '', providerId: model.providerId } } : {}),
    assetProvenance: providerTerms(),
  };
  const resultIds = store.addConnectedNodes(nodeId, 'exportImageNode', Array.from({ length: selection.count }, () => ({ ...resultData })), undefined, { inView: true });
  if (resultIds.length === 0) return refuseBatch(translate('node.imageNode.generationFailed'));

  const referenceImages = model.maxReferenceImages > 0 ? images.slice(0, model.maxReferenceImages) : [...images];
  const { requestModel, modeLabel } = model.resolveRequest({ referenceImageCount: images.length });
  const payload: ImagePayload = { prompt, model: requestModel, size: selection.size.value, aspectRatio, referenceImages, extraParams };
  const request = submissionRequest(model, access, expected, payload);
  const canvasNodes = () => useZezazeStore.getState().nodes;
  // Production rows change the graph's meaning, so those writes count as graph changes.
  const writeRows = (updates: { nodeId: string; data: Record<string, unknown> }[]) =>
    updates.forEach((u) => useZezazeStore.getState().updateNodeData(u.nodeId, u.data, { history: 'skip' }));
  return submitImageBatch({
    nodeId,
    resultIds,
    request,
    debugContext: {
      sourceType: 'imageEdit',
      providerId: model.providerId,
      requestModel,
      requestSize: selection.size.value,
      requestAspectRatio: aspectRatio,
      prompt,
      extraParams,
      referenceImageCount: images.length,
      referenceImagePlaceholders: buildImagePlaceholders(images.length),
    },
    reportContext: { requestAspectRatio: selection.aspectRatio, extraParams: storedExtra },
    acceptExtra: (receipt) => ({
      generationSourceType: 'imageEdit',
      generationModelDisplayName: receipt.modelDisplayName || model.displayName,
      generationResolution: selection.size.label || selection.size.value,
      generationMode: modeLabel,
      generationPrompt: prompt,
      ...(draft ? { agentVNextGeneration: { actionId: data.agentMainBrainDraftOperationId, threadId: data.agentMainBrainThreadId, providerTaskId: receipt.taskId, providerId: model.providerId } } : {}),
    }),
    batchFailExtra: { generationPrompt: prompt },
    onAccepted: async (resultNodeId, receipt) => {
      writeRunReceipt(nodeId, { status: 'running', taskId: receipt.taskId, resultNodeId, startedAt });
      writeRows(markKeyframeGenerating(canvasNodes(), references, receipt.taskId));
    },
    onRefused: async (resultNodeId, failure) => {
      writeRunReceipt(nodeId, { status: 'failed', resultNodeId, startedAt, completedAt: Date.now(), error: failure.message });
      writeRows(markKeyframeFailed(canvasNodes(), references, { message: failure.message }));
    },
  });
}

export interface ImageBatch {
  nodeId: string;
  resultIds: string[];
  request: SubmissionRequest<ImagePayload>;
  /** The request context for error reports, without the runtime description. */
  debugContext: Record<string, unknown>;
  /** What the error report's context shows differently from the request. */
  reportContext: Record<string, unknown>;
  acceptExtra: (receipt: SubmissionReceipt) => Record<string, unknown>;
  batchFailExtra: Record<string, unknown>;
  onAccepted?: (resultNodeId: string, receipt: SubmissionReceipt) => Promise<void>;
  onRefused?: (resultNodeId: string, failure: ShownFailure) => Promise<void>;
}

/**
 * One submission per result node, all at once, alongside the runtime
 * description; each result node is accepted or failed on its own, and only
 * when every one is refused does the batch fail as a whole, with the report to copy.
 */
export async function submitImageBatch(batch: ImageBatch): Promise<SubmitOutcome> {
  const runner = generationRunners.get('image');
  const [environment, ...settled] = await Promise.all([getRuntimeEnvironment(), ...batch.resultIds.map(() => runner.submit(batch.request, 'node').then(ok, bad))]);
  const debugContext = { ...batch.debugContext, ...environment };
  const outcomes = settled as Settled[];

  if (outcomes.every((o) => !o.ok)) {
    const failure = normalizeSubmissionError((outcomes[0] as { ok: false; error: unknown }).error);
    const report = await generationErrorReport({
      errorMessage: failure.message,
      errorDetails: failure.details,
      context: { ...debugContext, ...batch.reportContext },
    });
    showGenerationFailure(failure, report);
    for (const id of batch.resultIds) {
      failResultNode(id, failure.message, failure.details, { generationClientSessionId: null, generationDebugContext: debugContext, ...batch.batchFailExtra });
    }
    return { ok: false, failure };
  }

  for (const [i, outcome] of outcomes.entries()) {
    const resultNodeId = batch.resultIds[i]!;
    if (outcome.ok) {
      acceptResultNode(resultNodeId, outcome.receipt, { ...batch.acceptExtra(outcome.receipt), generationClientSessionId: runtimeSessionId, generationDebugContext: debugContext });
      await batch.onAccepted?.(resultNodeId, outcome.receipt);
    } else {
      const failure = normalizeSubmissionError(outcome.error);
      failResultNode(resultNodeId, failure.message, failure.details);
      await batch.onRefused?.(resultNodeId, failure);
    }
  }
  const accepted = outcomes.filter((o) => o.ok).length;
  return { ok: true, accepted, refused: outcomes.length - accepted };
}

type Settled = { ok: true; receipt: SubmissionReceipt } | { ok: false; error: unknown };
const ok = (receipt: SubmissionReceipt): Settled => ({ ok: true, receipt });
const bad = (error: unknown): Settled => ({ ok: false, error });
