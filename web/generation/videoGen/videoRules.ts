// The video node's rules: its inputs split by edge relation, the frames it
// resolves, how the image mode follows the model and the connections, the
// frame check, which images it sends, their compression limits, and the
// duration and size it sends.
import type { ImageMode, VideoModelDefinition } from '../../catalogue';
import { NodeCheckError } from '../submission/flow';
import type { Data } from '../../shell/records';

export interface VideoInputs {
  firstFrameImages: string[];
  lastFrameImages: string[];
  referenceImages: string[];
  videos: string[];
  audios: string[];
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const imageModes: readonly ImageMode[] = ['none', 'first_frame', 'first_last_frame', 'reference', 'multimodal'];

export const imageModeOf = (data: Data): ImageMode => (imageModes.includes(data.imageMode as ImageMode) ? (data.imageMode as ImageMode) : 'none');

/** The frames set: the explicit choice, else the first image on a first-frame (last-frame) edge. */
export const setFrames = (data: Data, inputs: VideoInputs) => ({
  first: text(data.firstFrameImageUrl) || inputs.firstFrameImages[0] || '',
  last: text(data.lastFrameImageUrl) || inputs.lastFrameImages[0] || '',
});

/** The frames shown: the set ones, else the first and second reference images. */
export function resolvedFrames(data: Data, inputs: VideoInputs) {
  const set = setFrames(data, inputs);
  return { first: set.first || inputs.referenceImages[0] || '', last: set.last || inputs.referenceImages[1] || '' };
}

/** Reference images connected to a node still in "none" mode, with no frame chosen, switch it to "first_frame". */
export function autoImageMode(data: Data, inputs: VideoInputs): Data | undefined {
  const unchosen = !text(data.firstFrameImageUrl) && !text(data.lastFrameImageUrl);
  return inputs.referenceImages.length > 0 && imageModeOf(data) === 'none' && unchosen ? { imageMode: 'first_frame' } : undefined;
}

/** A model that lists image modes but not the current one brings its default mode along. */
export function modelChange(data: Data, next: VideoModelDefinition): Data {
  const mode = imageModeOf(data);
  if (next.supportedImageModes.length > 0 && !next.supportedImageModes.some((m) => m.value === mode)) return { model: next.id, imageMode: next.defaultImageMode ?? 'none' };
  return { model: next.id };
}

export function modeChange(mode: ImageMode): Data {
  if (mode === 'none') return { imageMode: mode, firstFrameImageUrl: null, lastFrameImageUrl: null };
  if (mode === 'first_frame') return { imageMode: mode, lastFrameImageUrl: null };
  return { imageMode: mode };
}

export interface FrameCheckFailure {
  key: string;
  values?: Record<string, unknown>;
}

const modeNeed: Partial<Record<ImageMode, number>> = { first_last_frame: 2, first_frame: 1 };

/** Whether the model, the mode and the images fit together; the first failure's message key. */
export function checkFrames(model: VideoModelDefinition, mode: ImageMode, inputs: VideoInputs, data: Data): FrameCheckFailure | undefined {
  const set = setFrames(data, inputs);
  const chosen = [set.first, set.last].filter(Boolean).length;
  const counted = chosen > 0 ? chosen : inputs.referenceImages.length;
  const connected = new Set([...inputs.firstFrameImages, ...inputs.lastFrameImages, ...inputs.referenceImages]).size;
  const need = modeNeed[mode] ?? 0;
  const enough = connected >= need || chosen >= need;
  const caps = model.capabilities;
  if (!caps.firstFrameImage && !caps.lastFrameImage && counted > 0) return { key: 'node.videoGen.error.modelNotSupportImage', values: { model: model.displayName } };
  if (mode === 'first_frame' && !enough) return { key: 'node.videoGen.error.onlyOneImageSupported' };
  if (caps.firstFrameImage && caps.lastFrameImage && mode === 'first_last_frame' && !enough) return { key: 'node.videoGen.error.firstLastFrameNeedTwo' };
  if (counted > 9 && ((mode === 'reference' && caps.referenceImages) || (mode === 'multimodal' && caps.referenceVideo))) {
    return { key: 'node.videoGen.error.referenceModeMaxNine' };
  }
  return undefined;
}

const modeCut: Partial<Record<ImageMode, number>> = { first_last_frame: 2, first_frame: 1, reference: 9 };

/** The set frames (first, then last) when any is set, else the reference images cut by the mode. */
export function imagesToSend(mode: ImageMode, inputs: VideoInputs, data: Data): string[] {
  const set = setFrames(data, inputs);
  const frames = [set.first, set.last].filter(Boolean);
  return frames.length ? frames : inputs.referenceImages.slice(0, modeCut[mode] ?? inputs.referenceImages.length);
}

/** The node's duration when the model offers it (as a number), else the model's default. */
export function durationToSend(model: VideoModelDefinition, stored: unknown): number {
  const wanted = Number(stored);
  return Number.isFinite(wanted) && model.supportedDurations.some((o) => Number(o.value) === wanted) ? wanted : Number(model.defaultDuration);
}

export const storedResolution = (data: Data) => text(data.size) || text(data.resolution) || '720P';

/** The node's resolution when the model lists it, else the model's default size, else its first resolution. */
export function sizeToSend(model: VideoModelDefinition, data: Data): string {
  const stored = storedResolution(data);
  if (model.resolutions.some((o) => o.value === stored)) return stored;
  const fallback = model.defaultExtraParams?.size;
  if (fallback?.trim()) return fallback;
  return model.resolutions[0]?.value ?? stored;
}

export const maxImagesMiB = 6;
export const compressTimeoutMs = 30_000;

type Translate = (key: string, values?: Record<string, unknown>) => string;

/**
 * Every image compressed for the API within 30 s; the compressed images'
 * encoded text together at most 6 MiB. Failures are the node's own checks.
 */
export async function compressForVideo(images: readonly string[], compress: (source: string) => Promise<string>, t: Translate, timeoutMs = compressTimeoutMs): Promise<string[]> {
  const compressed = await Promise.all(
    images.map(async (source, i) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new NodeCheckError(`图片${i + 1}压缩超时（>30秒），请尝试使用分辨率更低的图片`)), timeoutMs);
      });
      try {
        return await Promise.race([compress(source), timeout]);
      } catch (error) {
        if (error instanceof NodeCheckError) throw error;
        const details = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
        throw new NodeCheckError(details ? t('node.videoGen.error.imageValidationFailed', { index: i + 1, details }) : t('node.videoGen.error.imageValidationFailedUnknown'));
      } finally {
        clearTimeout(timer);
      }
    }),
  );
  const mib = compressed.reduce((sum, s) => sum + s.length, 0) / 1_048_576;
  if (mib > maxImagesMiB) throw new NodeCheckError(t('node.videoGen.error.imagesTooLarge', { size: mib.toFixed(1), maxSize: String(maxImagesMiB) }));
  return compressed;
}

export interface VideoReferenceEntry {
  kind: 'image' | 'video' | 'audio';
  url: string;
  number: number;
}

/** Reference images, then videos, then audio clips, numbered on from 1. */
export function videoReferenceEntries(inputs: VideoInputs): VideoReferenceEntry[] {
  const entries: VideoReferenceEntry[] = [];
  for (const [kind, urls] of [
    ['image', inputs.referenceImages],
    ['video', inputs.videos],
    ['audio', inputs.audios],
  ] as const) {
    for (const url of urls) entries.push({ kind, url, number: entries.length + 1 });
  }
  return entries;
}
