// The media resolver: asset references and their path cache, display URLs,
// data URLs, node images prepared by the host (or in the page when it cannot),
// images compressed for AI requests and media persisted under the storage root.
import { assetCommands, assetUrl, currentAssetUrl, fetchUrl, imageCommandsGateway, isInsideHost } from '../shell/host';
import { refusedFile } from '../shell/errors';

import { cachedDataUrl } from './byteCaches';

const assetPrefix = 'asset:';

/** The id of an "asset:<id>" reference, or undefined. */
export function parseAssetReference(text: unknown): string | undefined {
  if (typeof text !== 'string') return undefined;
  const trimmed = text.trim();
  if (!trimmed.startsWith(assetPrefix) || trimmed.startsWith('asset://')) return undefined;
  const id = trimmed.slice(assetPrefix.length).trim();
  return id || undefined;
}

/** Enough ids for the media of a large project; the least recently used leaves first. */
export const assetPathCacheLimit = 5_000;

// Insertion order is recency order: a hit re-inserts the id at the end.
export const assetPathCache = new Map<string, string>();
export const pendingAssetResolves = new Map<string, { promise: Promise<string>; token: number }>();
// A failed resolution's answer, which the display paths give again until the caches are cleared: a missing
// asset on many cards, or cards drawn again while zooming, would each ask the host once more. An explicit
// resolveAssetIdToRealPath asks again.
export const failedAssetResolves = new Map<string, unknown>();
const mediaDisplayCache = new Map<string, string>();
const subscribers = new Set<() => void>();
// Cards listen for the reads they wait on: a global update per finished read would
// redraw every card on screen each time one image arrives.
const keyedSubscribers = new Map<string, Set<() => void>>();
const everyKeyedSubscriber = new Set<() => void>();
let assetGeneration = 0;
let nextToken = 0;
let notifyScheduled = false;
let notifyEveryone = false;
let notifiedKeys = new Set<string>();

export function subscribeAssetCacheUpdate(listener: () => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}
/** Older name of subscribeAssetCacheUpdate. */
export const subscribeAssetCache = subscribeAssetCacheUpdate;

/** The key an update about an asset id's path carries. */
export const assetUpdateKey = (assetId: string) => `${assetPrefix}${assetId}`;

/** Calls `listener` after an update that names one of `keys`, and after every update that names none. */
export function subscribeAssetCacheKeys(keys: readonly string[], listener: () => void): () => void {
  everyKeyedSubscriber.add(listener);
  for (const key of keys) {
    let set = keyedSubscribers.get(key);
    if (!set) keyedSubscribers.set(key, (set = new Set()));
    set.add(listener);
  }
  return () => {
    everyKeyedSubscriber.delete(listener);
    for (const key of keys) {
      const set = keyedSubscribers.get(key);
      if (set?.delete(listener) && set.size === 0) keyedSubscribers.delete(key);
    }
  };
}

/**
 * Tells listeners on the next frame; calls before then merge. An update with a
 * `key` (a path whose bytes were read, an asset id's path) reaches only the keyed
 * listeners of that key; one without reaches every keyed listener.
 */
export function notifyAssetCacheUpdate(key?: string): void {
  if (subscribers.size === 0 && everyKeyedSubscriber.size === 0) return;
  if (key === undefined) notifyEveryone = true;
  else notifiedKeys.add(key);
  if (notifyScheduled) return;
  notifyScheduled = true;
  const run = () => {
    const everyone = notifyEveryone;
    const keys = notifiedKeys;
    notifyScheduled = false;
    notifyEveryone = false;
    notifiedKeys = new Set();
    subscribers.forEach((listener) => listener());
    if (everyone) {
      everyKeyedSubscriber.forEach((listener) => listener());
      return;
    }
    const called = new Set<() => void>();
    for (const key of keys) {
      keyedSubscribers.get(key)?.forEach((listener) => {
        if (called.has(listener)) return;
        called.add(listener);
        listener();
      });
    }
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
  else setTimeout(run, 0);
}

/** Stores a path, evicting the least recently used id when a new one would pass the limit. */
export function setAssetPathCacheWithEviction(assetId: string, path: string): boolean {
  const isNew = !assetPathCache.has(assetId);
  if (isNew && assetPathCache.size >= assetPathCacheLimit) {
    const oldest = assetPathCache.keys().next().value;
    if (oldest !== undefined) assetPathCache.delete(oldest);
  }
  assetPathCache.delete(assetId);
  assetPathCache.set(assetId, path);
  return isNew;
}

export function warmAssetCache(entries: readonly { assetId: string; filePath: string }[]): void {
  let added = false;
  for (const { assetId, filePath } of entries) {
    added = setAssetPathCacheWithEviction(assetId, filePath) || added;
    failedAssetResolves.delete(assetId);
  }
  if (added) notifyAssetCacheUpdate();
}

/** The real path of an asset id: cached and shared while running; a failure is remembered for the display paths. */
export function resolveAssetIdToRealPath(assetId: string): Promise<string> {
  const cached = assetPathCache.get(assetId);
  if (cached !== undefined) {
    assetPathCache.delete(assetId);
    assetPathCache.set(assetId, cached);
    return Promise.resolve(cached);
  }
  const running = pendingAssetResolves.get(assetId);
  if (running) return running.promise;
  const generation = assetGeneration;
  const token = ++nextToken;
  const promise = imageCommandsGateway.resolveAssetPath(assetId, { repairMissing: false }).then(
    (path) => {
      if (generation === assetGeneration) {
        setAssetPathCacheWithEviction(assetId, path);
        failedAssetResolves.delete(assetId);
        notifyAssetCacheUpdate(assetUpdateKey(assetId));
      }
      return path;
    },
    (error: unknown) => {
      if (generation === assetGeneration) {
        failedAssetResolves.set(assetId, error);
        notifyAssetCacheUpdate(assetUpdateKey(assetId));
      }
      throw error;
    },
  );
  pendingAssetResolves.set(assetId, { promise, token });
  const forget = () => {
    if (pendingAssetResolves.get(assetId)?.token === token) pendingAssetResolves.delete(assetId);
  };
  promise.then(forget, forget);
  return promise;
}

/** An asset reference's real path; any other reference unchanged. */
export async function resolveToRealPath(reference: string): Promise<string> {
  const assetId = parseAssetReference(reference);
  return assetId ? resolveAssetIdToRealPath(assetId) : reference;
}

const passThroughPrefixes = ['http:', 'https:', 'blob:', 'data:', 'asset://'];
const notLocalPrefixes = ['data:', 'http://', 'https://', 'blob:', 'asset:', 'file://'];

export function isLikelyLocalPath(text: unknown): boolean {
  if (typeof text !== 'string' || !text) return false;
  const lower = text.toLowerCase();
  if (notLocalPrefixes.some((p) => lower.startsWith(p)) || isAssetProtocolUrl(text)) return false;
  return /^[A-Za-z]:[\\/]/.test(text) || text.startsWith('\\\\') || text.startsWith('/');
}

const assetRoute = '/asset/';

/** A display URL of the channel's asset route, relative or on an http(s) origin. */
export function isAssetProtocolUrl(text: unknown): boolean {
  if (typeof text !== 'string') return false;
  if (text.startsWith(assetRoute)) return true;
  // Only an http(s) address can name the route; parsing anything else throws, which is slow on every card's render.
  if (!/^https?:\/\//i.test(text)) return false;
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.pathname.startsWith(assetRoute) && url.origin === window.location.origin;
  } catch {
    return false;
  }
}

/** The folder of a path: trailing separators dropped, cut before the last separator. */
export function resolveSelectedDir(path: string): string {
  const trimmed = path.trim().replace(/[\\/]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return cut > 0 ? trimmed.slice(0, cut) : '';
}

function fileUrlPath(text: string): string | undefined {
  try {
    const path = decodeURIComponent(new URL(text).pathname);
    return /^\/[A-Za-z]:/.test(path) ? path.slice(1) : path;
  } catch {
    return undefined;
  }
}

/** A URL the page can show for a text, without asking the host. */
export function resolveLocalDisplayUrl(text: unknown): string {
  if (typeof text !== 'string') return '';
  const trimmed = text.trim();
  if (!trimmed) return '';
  const lower = trimmed.toLowerCase();
  if (passThroughPrefixes.some((p) => lower.startsWith(p))) return trimmed;
  // An address kept from an earlier run carries that run's read token, which no longer opens it.
  if (isAssetProtocolUrl(trimmed)) return currentAssetUrl(trimmed);
  if (lower.startsWith('file://')) {
    if (!isInsideHost()) return trimmed;
    const path = fileUrlPath(trimmed);
    return path ? assetUrl(path) : trimmed;
  }
  return isLikelyLocalPath(trimmed) && isInsideHost() ? assetUrl(trimmed) : trimmed;
}

type DisplayMediaType = 'image' | 'video' | 'audio' | 'tts';

export function resolveDisplayUrlFromRealPath(path: string, { mediaType = 'image' }: { mediaType?: DisplayMediaType } = {}): string {
  if (mediaType === 'image') return resolveLocalDisplayUrl(path);
  const key = `${mediaType}\u0000${path}`;
  let url = mediaDisplayCache.get(key);
  if (url === undefined) {
    url = resolveLocalDisplayUrl(path);
    mediaDisplayCache.set(key, url);
  }
  return url;
}

/** Synchronous: an asset's display URL when its path is known (else "" and a resolution starts). */
export function resolveKnownDisplayUrl(reference: unknown, { mediaType = 'image' }: { mediaType?: DisplayMediaType } = {}): string {
  if (typeof reference !== 'string') return '';
  const assetId = parseAssetReference(reference);
  if (!assetId) return resolveLocalDisplayUrl(reference);
  const path = assetPathCache.get(assetId);
  if (path !== undefined) return resolveDisplayUrlFromRealPath(path, { mediaType });
  if (!pendingAssetResolves.has(assetId) && !failedAssetResolves.has(assetId)) resolveAssetIdToRealPath(assetId).catch(() => undefined);
  return '';
}

export const resolveImageDisplayUrl = (reference: unknown): string => resolveKnownDisplayUrl(reference, { mediaType: 'image' });

/** A display URL for any media reference, awaiting the asset's path when needed; "" when it cannot be had. */
export async function resolveDisplayUrl(reference: unknown, { mediaType = 'image' }: { mediaType?: DisplayMediaType } = {}): Promise<string> {
  if (typeof reference !== 'string' || !reference.trim()) return '';
  const assetId = parseAssetReference(reference);
  if (!assetId) return resolveDisplayUrlFromRealPath(reference.trim(), { mediaType });
  if (failedAssetResolves.has(assetId)) return '';
  try {
    return resolveDisplayUrlFromRealPath(await resolveAssetIdToRealPath(assetId), { mediaType });
  } catch {
    return '';
  }
}

/** Empties the asset caches; resolutions still running drop their results. */
export function clearAssetResolverCache(): void {
  assetGeneration += 1;
  assetPathCache.clear();
  pendingAssetResolves.clear();
  failedAssetResolves.clear();
  mediaDisplayCache.clear();
}

/** A reference stored under the storage root: assets stay, local paths are registered, anything else persisted. */
export async function persistImageLocally(source: string): Promise<string> {
  if (parseAssetReference(source)) return source;
  if (!isInsideHost()) return source;
  if (isLikelyLocalPath(source)) {
    try {
      return await assetCommands.registerExistingImageAsAsset(source);
    } catch {
      return source;
    }
  }
  return imageCommandsGateway.persistImageSource(source);
}

export async function prepareMediaSource(
  source: string,
  mediaType: 'video' | 'audio' | 'tts',
  copyToStorage = true,
  category = 'uploaded',
  selectedDir?: string,
): Promise<{ mediaUrl: string }> {
  const trimmed = typeof source === 'string' ? source.trim() : '';
  if (!trimmed) throw new Error('媒体源地址为空');
  if (parseAssetReference(trimmed)) return { mediaUrl: trimmed };
  if (!isInsideHost()) return { mediaUrl: trimmed };
  const mediaUrl = await imageCommandsGateway.persistMediaSource(trimmed, mediaType, copyToStorage, category, selectedDir ?? null);
  return { mediaUrl };
}

/** The loaded image of a source; rejects with "图片加载失败" naming both addresses. */
export async function loadImageElement(source: string): Promise<HTMLImageElement> {
  const display = (await resolveDisplayUrl(source, { mediaType: 'image' })) || source;
  return new Promise((resolve, reject) => {
    const image = new Image();
    if (/^https?:/i.test(display)) image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(createImagePipelineError('图片加载失败', `source=${source}\ndisplaySource=${display}`));
    image.src = display;
  });
}

/** A canvas as a PNG data URL. */
export function zezazeToDataUrl(canvas: HTMLCanvasElement): string {
  return canvas.toDataURL('image/png');
}

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

/** "w:h" in lowest terms for whole sizes; "1:1" when either is missing. */
export function reduceAspectRatio(width: number, height: number): string {
  const w = Math.round(width);
  const h = Math.round(height);
  if (!(w > 0 && h > 0)) return '1:1';
  const d = gcd(w, h);
  return `${w / d}:${h / d}`;
}

/** w / h of a "w:h" text; 1 when either part is not a positive number. */
export function parseAspectRatio(ratio: string): number {
  const [w, h] = ratio.split(':').map(Number);
  return w !== undefined && h !== undefined && w > 0 && h > 0 && Number.isFinite(w) && Number.isFinite(h) ? w / h : 1;
}

/** The option whose ratio is nearest on a log scale; the first on ties. */
export function pickClosestAspectRatio(ratio: number, options: readonly string[]): string {
  if (options.length === 0) return '1:1';
  let best = options[0]!;
  let bestDistance = Infinity;
  for (const option of options) {
    const distance = Math.abs(Math.log(parseAspectRatio(option) / ratio));
    if (distance < bestDistance) {
      best = option;
      bestDistance = distance;
    }
  }
  return best;
}

export interface ImagePipelineError extends Error {
  details?: string;
}

const causeText = (cause: unknown): string => {
  if (typeof cause === 'string') return cause;
  if (cause instanceof Error) return cause.message;
  try {
    return JSON.stringify(cause, null, 2);
  } catch {
    return String(cause);
  }
};

/** An error with a message and technical details on separate lines. */
export function createImagePipelineError(message: string, detail?: string, cause?: unknown): ImagePipelineError {
  const error: ImagePipelineError = new Error(message);
  const lines = [detail, cause === undefined ? undefined : `cause: ${causeText(cause)}`].filter((l): l is string => !!l);
  if (lines.length) error.details = lines.join('\n');
  return error;
}

export const blobSourceRefusal = 'blob: 地址只是页面里的临时引用，桌面端无法读取；请改用真实文件路径、asset: 引用或 data URL。';

/** An image made ready for an AI request (longest side 4096, quality 95 by default); blob URLs refused. */
export async function compressImageForApi(source: string, options: { maxDimension?: number; quality?: number } = {}): Promise<string> {
  if (source.trim().toLowerCase().startsWith('blob:')) throw new Error(blobSourceRefusal);
  return imageCommandsGateway.compressImageForApi(source, options.maxDimension ?? 4096, options.quality ?? 0.95);
}

/** A data URL of an image: read by the host for local files, fetched for URLs; cached by bytes. */
export function imageUrlToDataUrl(reference: string): Promise<string> {
  return cachedDataUrl(reference, async () => {
    const real = await resolveToRealPath(reference);
    if (isLikelyLocalPath(real)) {
      if (isInsideHost()) {
        try {
          return await imageCommandsGateway.loadImage(real);
        } catch (cause) {
          throw createImagePipelineError('无法读取本地图片数据', `source=${real}`, cause);
        }
      }
      const response = await fetchUrl(resolveLocalDisplayUrl(real));
      if (!response.ok) throw createImagePipelineError('无法读取本地图片数据', `source=${real}\nstatus=${response.status}`);
      return blobToDataUrl(await response.blob());
    }
    const response = await fetchUrl(real);
    if (!response.ok) throw createImagePipelineError('无法下载图片数据', `url=${real}\nstatus=${response.status}`);
    return blobToDataUrl(await response.blob());
  });
}

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(createImagePipelineError('图片转换失败', undefined, reader.error));
    reader.readAsDataURL(blob);
  });
}

export function readFileAsDataUrl(file: File): Promise<string> {
  return blobToDataUrl(file).catch((cause: unknown) => {
    throw createImagePipelineError('文件读取失败', undefined, cause);
  });
}

export { readFileAsBlobUrl, probeFileReadable, mimeTypeOfPath } from './byteCaches';

/** The reduced ratio of an image source's natural size. */
export async function detectAspectRatio(source: string): Promise<string> {
  const image = await loadImageElement(source);
  return reduceAspectRatio(image.naturalWidth, image.naturalHeight);
}

export interface PreparedImage {
  imageUrl: string;
  previewImageUrl: string;
  aspectRatio: string;
}

/** Previews are never asked smaller than this. */
export const minPreviewDimension = 64;
const previewSizeOf = (maxPreviewDimension: number) => Math.max(minPreviewDimension, Math.floor(maxPreviewDimension));
/** JPEG previews of sources that are neither PNG nor WebP. */
const previewJpegQuality = 0.86;

const emptyImageResult = () => createImagePipelineError('未获取到可用图片结果', 'imageUrl is empty');

/** The size of an image whose longer side is cut to `maxSide`; unchanged when it already fits. */
export function scaledSize(width: number, height: number, maxSide: number): { width: number; height: number; scaled: boolean } {
  const longer = Math.max(width, height);
  if (longer <= maxSide) return { width, height, scaled: false };
  const factor = maxSide / longer;
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)), scaled: true };
}

/** A data URL of the loaded image scaled to a longest side (PNG and WebP keep their type, the rest JPEG). */
function scaleDataUrl(dataUrl: string, image: HTMLImageElement, maxSide: number): string {
  const size = scaledSize(image.naturalWidth, image.naturalHeight, maxSide);
  if (!size.scaled) return dataUrl;
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Failed to create canvas context');
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, 0, 0, size.width, size.height);
  const type = dataUrl.startsWith('data:image/png') ? 'image/png' : dataUrl.startsWith('data:image/webp') ? 'image/webp' : 'image/jpeg';
  return canvas.toDataURL(type, type === 'image/jpeg' ? previewJpegQuality : undefined);
}

/** The page's own preparation when the host cannot prepare the image. */
async function prepareNodeImageInPage(source: string, maxSide: number): Promise<PreparedImage> {
  try {
    const persisted = await persistImageLocally(source);
    const dataUrl = await imageUrlToDataUrl(persisted);
    const image = await loadImageElement(dataUrl);
    const preview = scaleDataUrl(dataUrl, image, maxSide);
    return {
      imageUrl: persisted,
      previewImageUrl: preview === dataUrl ? persisted : await persistImageLocally(preview),
      aspectRatio: reduceAspectRatio(image.naturalWidth, image.naturalHeight),
    };
  } catch (cause) {
    throw createImagePipelineError('生成结果无法解析为图片', `source=${source}`, cause);
  }
}

const fromHost = (prepared: { imagePath: string; previewImagePath: string; aspectRatio?: string | null }): PreparedImage => ({
  imageUrl: prepared.imagePath,
  previewImageUrl: prepared.previewImagePath,
  aspectRatio: prepared.aspectRatio || '1:1',
});

/** A stored node image, its preview and its ratio, from any image source; the page prepares it when the host cannot. */
export async function prepareNodeImage(source: string, maxPreviewDimension = 512, userStoragePath?: string, suggestedFileName?: string): Promise<PreparedImage> {
  const trimmed = typeof source === 'string' ? source.trim() : '';
  if (!trimmed) throw emptyImageResult();
  const size = previewSizeOf(maxPreviewDimension);
  if (isInsideHost()) {
    try {
      return fromHost(await imageCommandsGateway.prepareNodeImageSource(trimmed, size, userStoragePath, suggestedFileName));
    } catch (error) {
      // A file the host refused as no image would only be stored by the page's own road.
      if (refusedFile(error)) throw error;
      // Otherwise the page can still persist, read and scale it itself.
    }
  }
  return prepareNodeImageInPage(trimmed, size);
}

const extensionByMime: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/bmp': 'bmp',
  'image/tiff': 'tiff',
  'image/avif': 'avif',
};

function extensionOfFile(file: File): string {
  const byMime = extensionByMime[file.type.toLowerCase()];
  if (byMime) return byMime;
  const dot = file.name.lastIndexOf('.');
  return dot > 0 && dot < file.name.length - 1 ? file.name.slice(dot + 1).toLowerCase() : 'png';
}

function fileBytes(file: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(createImagePipelineError('文件读取失败', undefined, reader.error));
    reader.readAsArrayBuffer(file);
  });
}

/** A file the user chose or dropped, prepared as a node image: by its path when it has one, else by its bytes. */
export async function prepareNodeImageFromFile(file: File & { path?: unknown }, maxPreviewDimension = 512): Promise<PreparedImage> {
  const size = previewSizeOf(maxPreviewDimension);
  const path = typeof file.path === 'string' ? file.path.trim() : '';
  if (path && isInsideHost()) {
    const filePath = path.replace(/^file:\/\//i, '');
    try {
      return fromHost(await imageCommandsGateway.prepareNodeImageFromPath(filePath, size, true, resolveSelectedDir(filePath)));
    } catch (error) {
      if (refusedFile(error)) throw error;
      // Falls through to the source and byte roads.
    }
  }
  if (path && (isLikelyLocalPath(path) || path.toLowerCase().startsWith('file://'))) return prepareNodeImage(path, maxPreviewDimension);
  if (isInsideHost()) return fromHost(await imageCommandsGateway.prepareNodeImageBinary(await fileBytes(file), extensionOfFile(file), size));
  return prepareNodeImage(await readFileAsDataUrl(file), maxPreviewDimension);
}

/** An image for the 3D director: prepared by the host; outside it the persisted source stands for both. */
export async function prepareDirector3dImage(source: string, maxPreviewDimension = 512, suggestedFileName?: string): Promise<PreparedImage> {
  const trimmed = typeof source === 'string' ? source.trim() : '';
  if (!trimmed) throw emptyImageResult();
  if (!isInsideHost()) {
    const persisted = await persistImageLocally(trimmed);
    return { imageUrl: persisted, previewImageUrl: persisted, aspectRatio: '1:1' };
  }
  return fromHost(await imageCommandsGateway.prepareDirector3dImage(trimmed, previewSizeOf(maxPreviewDimension), suggestedFileName));
}

export interface ReferenceCheck {
  valid: boolean;
  error?: string;
}

const mib = 1024 * 1024;
/** Limits of the video model's multimodal references. */
export const referenceLimits = { videoBytes: 50 * mib, videoSeconds: 15, audioBytes: 15 * mib } as const;

const sizeMb = (bytes: number) => (bytes / mib).toFixed(1);
const nameOf = (data: Record<string, unknown>, fallback: string) =>
  typeof data.sourceFileName === 'string' && data.sourceFileName ? data.sourceFileName : fallback;

export function checkVideoReference(data: Record<string, unknown>): ReferenceCheck {
  const name = nameOf(data, '视频文件');
  const size = typeof data.fileSize === 'number' ? data.fileSize : 0;
  if (size > referenceLimits.videoBytes) {
    return { valid: false, error: `「${name}」视频文件过大（${sizeMb(size)}MB），SD 2.0 多模态参考限制不超过 50MB` };
  }
  const duration = typeof data.duration === 'number' ? data.duration : 0;
  if (duration > referenceLimits.videoSeconds) {
    return { valid: false, error: `「${name}」视频时长过长（${Math.round(duration)}秒），SD 2.0 多模态参考限制不超过 15 秒` };
  }
  return { valid: true };
}

export function checkAudioReference(data: Record<string, unknown>): ReferenceCheck {
  const name = nameOf(data, '音频文件');
  const size = typeof data.fileSize === 'number' ? data.fileSize : 0;
  if (size > referenceLimits.audioBytes) {
    return { valid: false, error: `「${name}」音频文件过大（${sizeMb(size)}MB），SD 2.0 多模态参考限制不超过 15MB` };
  }
  return { valid: true };
}
