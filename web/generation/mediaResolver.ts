// Stand-in for the generation feature's media resolver: asset references, the
// asset path cache and persisting media through the host. The full resolver
// keeps these names and answers.
import { assetCommands, assetUrl, imageCommandsGateway, isInsideHost } from '../shell/host';

const assetPrefix = 'asset:';

/** The id of an "asset:<id>" reference, or undefined. */
export function parseAssetReference(text: unknown): string | undefined {
  if (typeof text !== 'string') return undefined;
  const trimmed = text.trim();
  if (!trimmed.startsWith(assetPrefix) || trimmed.startsWith('asset://')) return undefined;
  const id = trimmed.slice(assetPrefix.length).trim();
  return id || undefined;
}

/** Enough ids for the media of a large project; the oldest id leaves first. */
export const assetPathCacheLimit = 5_000;

const assetPaths = new Map<string, string>();
const failedResolutions = new Set<string>();
const subscribers = new Set<() => void>();

export function subscribeAssetCache(listener: () => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

export function cachedAssetPath(assetId: string): string | undefined {
  return assetPaths.get(assetId);
}

export function warmAssetCache(entries: readonly { assetId: string; filePath: string }[]): void {
  let added = false;
  for (const { assetId, filePath } of entries) {
    if (!assetPaths.has(assetId)) {
      added = true;
      if (assetPaths.size >= assetPathCacheLimit) {
        const oldest = assetPaths.keys().next().value;
        if (oldest !== undefined) assetPaths.delete(oldest);
      }
    }
    assetPaths.set(assetId, filePath);
    failedResolutions.delete(assetId);
  }
  if (added && subscribers.size > 0) {
    const notify = () => subscribers.forEach((listener) => listener());
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(notify);
    else setTimeout(notify, 0);
  }
}

export function clearAllCaches(): void {
  assetPaths.clear();
  failedResolutions.clear();
}

const isLocalPath = (source: string) => source.startsWith('/') || /^[A-Za-z]:[\\/]/.test(source);

export async function persistImageLocally(source: string): Promise<string> {
  if (parseAssetReference(source)) return source;
  if (!isInsideHost()) return source;
  if (isLocalPath(source)) {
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
  mediaType: 'video' | 'audio',
  copyToStorage = true,
  category = 'uploaded',
  selectedDir?: string,
): Promise<{ mediaUrl: string }> {
  if (!source) throw new Error('媒体源地址为空');
  if (parseAssetReference(source)) return { mediaUrl: source };
  if (!isInsideHost()) return { mediaUrl: source };
  const mediaUrl = await imageCommandsGateway.persistMediaSource(source, mediaType, copyToStorage, category, selectedDir ?? null);
  return { mediaUrl };
}

/**
 * A URL the page can load for a media source: local paths become the host's
 * asset address, "asset:<id>" references are resolved to their file first, and
 * anything else (web, data and blob URLs) is used as it is.
 */
export async function resolveMediaPlaybackUrl(source: unknown, _options: { mediaType?: 'image' | 'video' | 'audio' } = {}): Promise<string> {
  if (typeof source !== 'string' || !source.trim()) return '';
  const assetId = parseAssetReference(source);
  if (!assetId) return isLocalPath(source) ? assetUrl(source) : source;
  const cached = assetPaths.get(assetId);
  if (cached) return assetUrl(cached);
  if (failedResolutions.has(assetId)) return '';
  try {
    const path = await assetCommands.resolveAssetPath(assetId, { repairMissing: true });
    warmAssetCache([{ assetId, filePath: path }]);
    return assetUrl(path);
  } catch {
    failedResolutions.add(assetId);
    return '';
  }
}

/** A URL an <img> can load for an image source (same rules as media playback). */
export function resolveImageDisplayUrl(source: unknown): Promise<string> {
  return resolveMediaPlaybackUrl(source, { mediaType: 'image' });
}

/** The loaded image of a source; rejects with "图片加载失败" naming both addresses. */
export async function loadImageElement(source: string): Promise<HTMLImageElement> {
  const display = (await resolveImageDisplayUrl(source)) || source;
  return new Promise((resolve, reject) => {
    const image = new Image();
    if (/^https?:/i.test(display)) image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`图片加载失败: ${source} (${display})`));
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

/** The reduced ratio of an image source's natural size. */
export async function detectAspectRatio(source: string): Promise<string> {
  const image = await loadImageElement(source);
  return reduceAspectRatio(image.naturalWidth, image.naturalHeight);
}

/** A stored node image, its preview and its ratio, from any image source. */
export async function prepareNodeImage(source: string, maxPreviewDimension = 512): Promise<{ imageUrl: string; previewImageUrl: string; aspectRatio: string }> {
  const prepared = await imageCommandsGateway.prepareNodeImageSource(source, maxPreviewDimension);
  return { imageUrl: prepared.imagePath, previewImageUrl: prepared.previewImagePath, aspectRatio: prepared.aspectRatio };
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
