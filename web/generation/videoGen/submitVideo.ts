// The video node's submission: prompt and checks, one result node, the
// production rows marked, images compressed within their limits, one job
// through the video runner waited for at most 130 s (a later job id still lands).
import { useZezazeStore, type ZezazeEdge, type ZezazeNode } from '../../zezaze';
import { translate } from '../../shell/i18n';
import { getVideoModel } from '../../catalogue';
import type { VideoPayload } from '../jobRequests';
import { generationInputCollector } from '../inputCollector';
import { compressImageForApi } from '../../media';
import { generationRunners } from '../runners';
import { setVideoStageStatus, type ProductionReference } from '../../documents';
import { collectGenerationReferences } from '../submission/references';
import { stripReferenceMarks, type ReferenceCounts } from '../submission/referenceTokens';
import { cutTitle, extraParamsOf, failSubmission, failureOf, hasAccess, refuseSubmission, resolvePromptSource, settleSubmission, submissionRequest, type NodeOutcome } from '../submission/flow';
import {
  checkFrames,
  compressForVideo,
  durationToSend,
  imageModeOf,
  imagesToSend,
  setFrames,
  sizeToSend,
  videoReferenceEntries,
  type VideoInputs,
  type VideoReferenceEntry,
} from './videoRules';
import { providerAccess } from '../settingsAccess';

export const videoSubmitTimeoutMs = 130_000;
export const videoTimeoutMessage = 'Submitting the video generation task timed out. Check the network and try again.';
const resultExpectedMs = 180_000;
const titleLength = 50;

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function collectVideoInputs(nodeId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): VideoInputs {
  const n = nodes as ZezazeNode[];
  const e = edges as ZezazeEdge[];
  return {
    ...generationInputCollector.collectVideoImageInputs(nodeId, n, e),
    videos: generationInputCollector.collectInputVideos(nodeId, n, e),
    audios: generationInputCollector.collectInputAudios(nodeId, n, e),
  };
}

/** Each kind's highest number, so tokens parse against what the node numbers. */
export function referenceCountsOf(entries: readonly VideoReferenceEntry[]): ReferenceCounts {
  const counts: ReferenceCounts = {};
  for (const entry of entries) counts[entry.kind] = Math.max(counts[entry.kind] ?? 0, entry.number);
  return counts;
}

/** Whether the confirmation reads "first frame set": an explicit or first-frame image exists. */
export const hasFirstFrame = (data: Record<string, unknown>, inputs: VideoInputs) => setFrames(data, inputs).first !== '';

export async function submitVideoGeneration(nodeId: string, compress: (source: string) => Promise<string> = (s) => compressImageForApi(s)): Promise<NodeOutcome> {
  const store = useZezazeStore.getState();
  const node = store.nodes.find((n) => n.id === nodeId);
  if (!node) return refuseSubmission(translate('ai.error'));
  const { nodes, edges } = store;
  const data = node.data;
  const model = getVideoModel(text(data.model));
  const mode = imageModeOf(data);
  const inputs = collectVideoInputs(nodeId, nodes, edges);
  const counts = referenceCountsOf(videoReferenceEntries(inputs));

  const source = resolvePromptSource(nodeId, nodes, edges, text(data.prompt), 'video-gen');
  const prompt = stripReferenceMarks(source, ['image', 'video', 'audio'], counts).trim();
  if (!prompt) return refuseSubmission(translate('node.videoGen.promptRequired'));
  const access = providerAccess(model.providerId);
  if (!hasAccess(access)) return refuseSubmission(translate('node.videoGen.apiKeyRequired'));
  const frameFailure = checkFrames(model, mode, inputs, data);
  if (frameFailure) return refuseSubmission(translate(frameFailure.key, frameFailure.values));

  const { references, referenceNodeIds } = collectGenerationReferences(nodeId, nodes, edges);
  const aspectRatio = text(data.aspectRatio) || model.defaultAspectRatio;
  const size = sizeToSend(model, data);
  const duration = durationToSend(model, data.duration);
  const startedAt = Date.now();
  const resultId = store.addConnectedNode(nodeId, 'exportVideoNode', undefined, {
    isGenerating: true,
    generationStartedAt: startedAt,
    generationDurationMs: resultExpectedMs,
    displayName: cutTitle(prompt, titleLength) || translate('node.videoGen.resultTitle'),
    generationModelId: model.id,
    generationPrompt: prompt,
    aspectRatio,
    requestAspectRatio: aspectRatio,
    size,
    ...(Number.isFinite(Number(data.duration)) ? { duration: Number(data.duration) } : {}),
    imageMode: mode,
    generationSourceNodeId: nodeId,
    agentGenerationMedia: 'video',
    agentProductionReferences: references,
    agentReferenceNodeIds: referenceNodeIds,
    assetProvenance: { origin: 'provider-generated', license: { status: 'provider-terms' } },
  }, undefined, { inView: true });
  if (!resultId) return refuseSubmission(translate('ai.error'));

  // Production rows change the graph's meaning, so these writes count as graph changes.
  const markRows = (status: string, refs: ProductionReference[]) =>
    setVideoStageStatus(useZezazeStore.getState().nodes, refs, status).forEach((u) => useZezazeStore.getState().updateNodeData(u.nodeId, u.data, { history: 'skip' }));
  markRows('generating', references);

  let referenceImages: string[];
  try {
    referenceImages = await compressForVideo(imagesToSend(mode, inputs, data), compress, translate);
  } catch (error) {
    markRows('needs-rework', references);
    return failSubmission(nodeId, resultId, startedAt, failureOf(error));
  }
  const payload: VideoPayload = {
    prompt,
    model: model.resolveRequest({ referenceImageCount: referenceImages.length, imageMode: mode }).requestModel,
    duration,
    aspectRatio,
    referenceImages,
    referenceImagesPrepared: true,
    ...(inputs.videos.length ? { referenceVideoUrls: inputs.videos } : {}),
    ...(inputs.audios.length ? { referenceAudioUrls: inputs.audios } : {}),
    extraParams: { ...(model.defaultExtraParams ?? {}), ...extraParamsOf(data), size, generate_audio: data.generateAudio === false ? 'false' : 'true', image_mode: mode },
  };
  const submission = generationRunners.get('video').submit(
    submissionRequest(model, access, model.expectedDurationMs, payload),
    'node',
  );
  let landedLate = false;
  const outcome = await settleSubmission({
    nodeId,
    resultId,
    startedAt,
    submission,
    deadline: { ms: videoSubmitTimeoutMs, message: videoTimeoutMessage },
    modelDisplayName: model.displayName,
    acceptExtra: { aspectRatio },
    // The platform took the job after all: its rows are generating again.
    onLateJob: () => {
      landedLate = true;
      markRows('generating', references);
    },
  });
  if (!outcome.ok && !landedLate) markRows('needs-rework', references);
  return outcome;
}
