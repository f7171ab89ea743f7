// Keeping a finished job's result: stored under the storage root as an asset,
// required to resolve to a real file, recorded in the history, and turned into
// the update of the result node. These never throw: a result that cannot be
// kept becomes a failure update that keeps the cost (the job itself succeeded).
import { getFileMetadata } from '../../shell/host';
import { takeCodePoints } from '../../shell/text/codePoints';
import { recordGenerationHistory, type NormalisedCost } from '../../library';
import type { GenerationJobSnapshot } from '../../shell/host';
import { mimeTypeOfPath } from '../../media';
import { parseAssetReference, prepareMediaSource, prepareNodeImage, resolveToRealPath } from '../../media';

export interface GraphNode {
  id: string;
  type?: string;
  data: Record<string, unknown>;
}
export interface GraphEdge {
  source: string;
  target: string;
}

export interface PersistContext {
  node: GraphNode;
  nodeId: string;
  nodes: GraphNode[];
  edges: GraphEdge[];
  data: Record<string, unknown>;
  cost: NormalisedCost;
  durationSeconds: number;
  snapshot: GenerationJobSnapshot;
  snapshots?: GenerationJobSnapshot[];
  allFinal?: boolean;
  /** The project the history record names. */
  project?: { id?: string; name?: string };
}

export type NodeUpdate = Record<string, unknown>;

export const fileNamePromptLimit = 50;
export const persistedPreviewSize = 512;
const forbiddenNameChars = new Set(['<', '>', ':', '"', '/', '\\', '|', '?', '*']);

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** Settlement details of a snapshot; a value failing its test is left out, not cleared. */
export function settlementFields(snapshot: GenerationJobSnapshot | undefined): NodeUpdate {
  const out: NodeUpdate = {};
  if (!snapshot) return out;
  if (typeof snapshot.channel_group === 'string' && snapshot.channel_group.trim()) out.generationChannelGroup = snapshot.channel_group.trim();
  const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
  if (finite(snapshot.duration_seconds)) out.generationProviderDurationSeconds = snapshot.duration_seconds;
  if (typeof snapshot.refunded === 'boolean') out.generationRefunded = snapshot.refunded;
  if (finite(snapshot.refunded_amount)) out.generationRefundedAmount = snapshot.refunded_amount;
  return out;
}

export const clearedJobFields: NodeUpdate = {
  isGenerating: false,
  generationStartedAt: null,
  generationJobId: null,
  generationProviderId: null,
  generationClientSessionId: null,
};

const costFields = (ctx: PersistContext): NodeUpdate => ({
  generationActualCost: ctx.cost.cost,
  generationCostStatus: ctx.cost.status,
  generationDurationMs: Math.round(ctx.durationSeconds * 1000),
});

/** The update of a result that could not be kept. */
export function failureUpdate(ctx: PersistContext, error: unknown, base: NodeUpdate = {}, withSettlement = true): NodeUpdate {
  return {
    ...base,
    ...(withSettlement ? settlementFields(ctx.snapshot) : {}),
    ...clearedJobFields,
    generationError: '素材保存失败',
    generationErrorDetails: errorText(error),
    generationDebugContext: undefined,
    ...costFields(ctx),
  };
}

/** The file-name prefix of a prompt: printable, none of the nine forbidden characters, at most 50 code points. */
export function fileNamePrefix(prompt: string): string {
  let kept = '';
  for (const ch of prompt) {
    if (ch.codePointAt(0)! >= 32 && !forbiddenNameChars.has(ch)) kept += ch;
  }
  return takeCodePoints(kept.trim(), fileNamePromptLimit);
}

/** The asset reference must resolve to a local file. */
async function requirePersistedAsset(reference: string, label: string): Promise<string> {
  if (!reference.startsWith('asset:')) throw new Error(`${label} was not persisted as an asset`);
  let path = '';
  try {
    path = await resolveToRealPath(reference);
  } catch {
    // unresolved: refused just below
    path = '';
  }
  if (!path || path.startsWith('asset:')) throw new Error(`${label} asset could not be resolved to a local file`);
  return path;
}

/** The prompt of the node connected into the result node (its style for instrumental music). */
export function sourceNodePrompt(ctx: PersistContext, instrumentalStyle = false): string {
  const edge = ctx.edges.find((e) => e.target === ctx.nodeId);
  const source = edge && ctx.nodes.find((n) => n.id === edge.source);
  if (!source) return '';
  if (instrumentalStyle && source.data.mode === 'instrumental') return text(source.data.style);
  return text(source.data.prompt) || text(source.data.generationPrompt);
}

/** The request parameters recorded with a history row, each only when of the right type. */
export function generationParamsJson(data: Record<string, unknown>): string {
  const params: Record<string, unknown> = {};
  const modelId = text(data.generationModelId).trim() ? data.generationModelId : text(data.generationModelDisplayName);
  params.modelId = modelId;
  const str = (key: string, value: unknown) => {
    if (typeof value === 'string') params[key] = value;
  };
  str('size', data.size);
  str('aspectRatio', typeof data.requestAspectRatio === 'string' ? data.requestAspectRatio : data.aspectRatio);
  if (typeof data.duration === 'number') params.duration = data.duration;
  str('mode', data.mode);
  str('imageMode', data.imageMode);
  if (typeof data.generationCount === 'number') params.count = data.generationCount;
  if (typeof data.sampleRate === 'number' || typeof data.sampleRate === 'string') params.sampleRate = data.sampleRate;
  if (typeof data.bitrate === 'number' || typeof data.bitrate === 'string') params.bitrate = data.bitrate;
  if (Array.isArray(data.agentReferenceNodeIds)) params.referenceImageCount = data.agentReferenceNodeIds.length;
  return JSON.stringify(params);
}

async function recordHistory(ctx: PersistContext, mediaType: string, reference: string, path: string, prompt: string, previewPath?: string): Promise<void> {
  let fileSize = 0;
  try {
    const meta = (await getFileMetadata(path)) as { size?: unknown } | null;
    if (typeof meta?.size === 'number') fileSize = meta.size;
  } catch (error) {
    console.warn('[GenerationPolling] Could not read the stored file size:', error);
  }
  await recordGenerationHistory({
    mediaType,
    filePath: path,
    previewPath,
    fileSize,
    mimeType: mimeTypeOfPath(path),
    generationModel: text(ctx.data.generationModelDisplayName) || text(ctx.data.generationModelId),
    generationProvider: text(ctx.data.generationProviderId) || text(ctx.data.providerId),
    generationPrompt: prompt,
    generationParamsJson: generationParamsJson(ctx.data),
    generationCost: ctx.cost.cost ?? 0,
    generationCostStatus: ctx.cost.status,
    generationDurationMs: Math.round(ctx.durationSeconds * 1000),
    sourceNodeId: ctx.nodeId,
    assetId: parseAssetReference(reference),
    sourceProjectId: ctx.project?.id,
    sourceProjectName: ctx.project?.name,
  });
}

export async function persistVideoResult(ctx: PersistContext): Promise<NodeUpdate> {
  const prompt = sourceNodePrompt(ctx);
  try {
    const { mediaUrl } = await prepareMediaSource(text(ctx.snapshot.result), 'video', true, 'generated');
    const path = await requirePersistedAsset(mediaUrl, 'video');
    await recordHistory(ctx, 'video', mediaUrl, path, prompt);
    return {
      ...settlementFields(ctx.snapshot),
      videoUrl: mediaUrl,
      duration: 6,
      ...clearedJobFields,
      generationPrompt: prompt || null,
      generationError: null,
      generationErrorDetails: null,
      ...costFields(ctx),
    };
  } catch (error) {
    console.error('[GenerationPolling] Failed to persist generated video', error);
    return failureUpdate(ctx, error, { videoUrl: '', duration: 0, generationPrompt: prompt || null });
  }
}

export async function persistMusicResult(ctx: PersistContext): Promise<NodeUpdate> {
  const snapshots = ctx.snapshots ?? [ctx.snapshot];
  const single = snapshots.length <= 1;
  const existing = Array.isArray(ctx.data.audioUrls) ? (ctx.data.audioUrls as unknown[]).filter((u): u is string => typeof u === 'string' && !!u) : text(ctx.data.audioUrl) ? [text(ctx.data.audioUrl)] : [];
  const results = snapshots.filter((s) => s.status === 'succeeded' && text(s.result).trim()).map((s) => text(s.result));
  if (results.length === 0) return failureUpdate(ctx, new Error('No generated music result was returned'), { audioUrl: '', audioUrls: existing }, single);
  const stored: string[] = [];
  let lastPath = '';
  try {
    for (const result of results) {
      const { mediaUrl } = await prepareMediaSource(result, 'audio', true, 'generated');
      lastPath = await requirePersistedAsset(mediaUrl, 'music');
      stored.push(mediaUrl);
    }
  } catch (error) {
    console.error('Failed to persist generated music:', error);
    return failureUpdate(ctx, error, { audioUrl: '', audioUrls: existing }, single);
  }
  const audioUrls = [...existing, ...stored];
  const prompt = sourceNodePrompt(ctx, true);
  await recordHistory(ctx, 'music', stored.at(-1)!, lastPath, prompt);
  const final = ctx.allFinal ?? true;
  return {
    ...(single ? settlementFields(ctx.snapshot) : {}),
    audioUrls,
    audioUrl: audioUrls.at(-1),
    ...(final ? clearedJobFields : {}),
    generationError: null,
    generationErrorDetails: null,
    ...costFields(ctx),
  };
}

export async function persistTtsResult(ctx: PersistContext): Promise<NodeUpdate> {
  const result = text(ctx.snapshot.result).trim();
  if (!result) return failureUpdate(ctx, new Error('No generated TTS result was returned'));
  try {
    const { mediaUrl } = await prepareMediaSource(result, 'tts', true, 'generated');
    const path = await requirePersistedAsset(mediaUrl, 'tts');
    await recordHistory(ctx, 'tts', mediaUrl, path, text(ctx.data.generationPrompt) || sourceNodePrompt(ctx));
    return {
      ...settlementFields(ctx.snapshot),
      audioUrl: mediaUrl,
      duration: 0,
      ...clearedJobFields,
      generationError: null,
      generationErrorDetails: null,
      ...costFields(ctx),
    };
  } catch (error) {
    console.error('Failed to persist generated TTS audio:', error);
    return failureUpdate(ctx, error, { audioUrl: '' });
  }
}

export interface ImagePersistResult {
  nodeDataUpdates: NodeUpdate;
  imageWithMetadata?: string;
  previewWithMetadata?: string;
}

export async function persistImageResult(ctx: PersistContext, embedStoryboard?: (source: string, metadata: { gridRows: number; gridCols: number; frameNotes: string[] }) => Promise<string>): Promise<ImagePersistResult> {
  try {
    const prompt = text(ctx.data.generationPrompt) || text(ctx.data.prompt);
    const prefix = fileNamePrefix(prompt);
    const suggested = `${prefix || text(ctx.data.generationModelDisplayName) || 'image'}_${Date.now()}`;
    const prepared = await prepareNodeImage(text(ctx.snapshot.result), persistedPreviewSize, undefined, suggested);
    let image = prepared.imageUrl;
    let path = await requirePersistedAsset(image, 'image');
    const meta = ctx.data.generationStoryboardMetadata as { gridRows?: unknown; gridCols?: unknown; frameNotes?: unknown } | undefined;
    if (meta && embedStoryboard && Number.isFinite(meta.gridRows) && Number.isFinite(meta.gridCols) && Array.isArray(meta.frameNotes)) {
      image = await embedStoryboard(image, {
        gridRows: Math.max(1, Math.round(meta.gridRows as number)),
        gridCols: Math.max(1, Math.round(meta.gridCols as number)),
        frameNotes: meta.frameNotes as string[],
      });
      path = await requirePersistedAsset(image, 'storyboard image');
    }
    const preview = prepared.previewImageUrl === prepared.imageUrl ? image : prepared.previewImageUrl;
    await recordHistory(ctx, 'image', image, path, prompt, preview !== image ? preview : undefined);
    return {
      nodeDataUpdates: {
        ...settlementFields(ctx.snapshot),
        imageUrl: image,
        previewImageUrl: preview,
        aspectRatio: prepared.aspectRatio,
        ...clearedJobFields,
        generationStoryboardMetadata: undefined,
        generationDebugContext: undefined,
        generationError: null,
        generationErrorDetails: null,
        ...costFields(ctx),
      },
      imageWithMetadata: image,
      previewWithMetadata: preview,
    };
  } catch (error) {
    console.error('[GenPoll] Image persistence failed:', error);
    return { nodeDataUpdates: failureUpdate(ctx, error, { imageUrl: '', previewImageUrl: '', generationStoryboardMetadata: undefined }) };
  }
}
