// Stand-in for the generation feature's media resolver: asset references, the
// asset path cache and persisting media through the host. The full resolver
// keeps these names and answers.
import { assetCommands, assetUrl, isInsideHost } from '../shell/host';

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
  return assetCommands.persistImageSource(source);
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
  const mediaUrl = await assetCommands.persistMediaSource({
    source,
    mediaType,
    copyToStorage,
    category,
    selectedDir: selectedDir ?? null,
  });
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
    const path = await assetCommands.resolveAssetPath(assetId);
    warmAssetCache([{ assetId, filePath: path }]);
    return assetUrl(path);
  } catch {
    failedResolutions.add(assetId);
    return '';
  }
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
