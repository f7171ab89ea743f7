// Stand-in for the generation feature's media resolver: asset references, the
// asset path cache and persisting media through the host. The full resolver
// keeps these names and answers.
import { assetCommands, isInsideHost } from '../host';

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
