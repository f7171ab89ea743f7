// The two caches that hold file bytes: blob URLs of local files and data URLs
// of images. Both are bounded by bytes, least recently used first; a blob URL
// that something on screen still holds is neither evicted nor revoked.
import { imageCommandsGateway } from '../shell/host';

export const blobCacheBudgetBytes = 256 * 1024 * 1024;
export const dataUrlCacheBudgetBytes = 64 * 1024 * 1024;

const mimeByExtension: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  bmp: 'image/bmp',
  tiff: 'image/tiff',
  tif: 'image/tiff',
  avif: 'image/avif',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  ogg: 'audio/ogg',
  flac: 'audio/flac',
  aac: 'audio/aac',
  m4a: 'audio/mp4',
  wma: 'audio/x-ms-wma',
  mp4: 'video/mp4',
  webm: 'video/webm',
  avi: 'video/x-msvideo',
  mov: 'video/quicktime',
  mkv: 'video/x-matroska',
  wmv: 'video/x-ms-wmv',
  flv: 'video/x-flv',
};

/** The MIME type of a path by its extension. */
export function mimeTypeOfPath(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return (dot > 0 && mimeByExtension[name.slice(dot + 1).toLowerCase()]) || 'application/octet-stream';
}

interface BlobEntry {
  url: string;
  bytes: number;
  holders: number;
}

/** A least-recently-used map whose values have a size; entries `pinned` says are kept. */
export class ByteLru<V> {
  private readonly entries = new Map<string, { value: V; bytes: number }>();
  private total = 0;
  constructor(
    private readonly budget: number,
    private readonly onEvict: (value: V) => void = () => undefined,
    private readonly pinned: (value: V) => boolean = () => false,
  ) {}

  get(key: string): V | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.value;
  }

  set(key: string, value: V, bytes: number): void {
    this.delete(key);
    this.entries.set(key, { value, bytes });
    this.total += bytes;
    this.trim();
  }

  delete(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    this.total -= entry.bytes;
    this.onEvict(entry.value);
  }

  /** Evicts unpinned entries, oldest first, until the total fits the budget. */
  trim(): void {
    for (const [key, entry] of this.entries) {
      if (this.total <= this.budget) return;
      if (!this.pinned(entry.value)) this.delete(key);
    }
  }

  clear(): void {
    for (const key of [...this.entries.keys()]) this.delete(key);
  }

  get size(): number {
    return this.entries.size;
  }
  get totalBytes(): number {
    return this.total;
  }
}

const blobCache = new ByteLru<BlobEntry>(blobCacheBudgetBytes, (e) => URL.revokeObjectURL(e.url), (e) => e.holders > 0);
const blobFailures = new Set<string>();
const blobReads = new Map<string, Promise<string | null>>();
let blobGeneration = 0;

/** A blob: URL of a local file's bytes, read through the host; null on failure. */
export function readFileAsBlobUrl(path: string, mimeType?: string): Promise<string | null> {
  const cached = blobCache.get(path);
  if (cached) return Promise.resolve(cached.url);
  const running = blobReads.get(path);
  if (running) return running;
  const generation = blobGeneration;
  const read = imageCommandsGateway
    .readFileBytes(path)
    .then((bytes) => {
      const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType || mimeTypeOfPath(path) });
      const url = URL.createObjectURL(blob);
      if (generation !== blobGeneration) {
        URL.revokeObjectURL(url);
        return null;
      }
      blobCache.set(path, { url, bytes: blob.size, holders: 0 }, blob.size);
      blobFailures.delete(path);
      return url;
    })
    .catch(() => {
      if (generation === blobGeneration) blobFailures.add(path);
      return null;
    })
    .finally(() => {
      if (blobReads.get(path) === read) blobReads.delete(path);
    });
  blobReads.set(path, read);
  return read;
}

/** Whether a file's bytes can be read through the host. */
export async function probeFileReadable(path: string): Promise<boolean> {
  try {
    await imageCommandsGateway.readFileBytes(path);
    return true;
  } catch {
    // unreadable is the answer
    return false;
  }
}

export type KnownBlobUrl = { state: 'ready'; url: string } | { state: 'failed' } | { state: 'reading'; read: Promise<string | null> };

/** Synchronous: a path's blob URL when it was read, its failure, or the read (started by this call when none runs). */
export function knownBlobUrl(path: string): KnownBlobUrl {
  const cached = blobCache.get(path);
  if (cached) return { state: 'ready', url: cached.url };
  if (blobFailures.has(path)) return { state: 'failed' };
  return { state: 'reading', read: blobReads.get(path) ?? readFileAsBlobUrl(path) };
}

/** Keeps a path's blob URL alive while something shows it; the answer lets it go again. */
export function holdBlobUrl(path: string): () => void {
  const entry = blobCache.get(path);
  if (!entry) return () => undefined;
  entry.holders += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    entry.holders -= 1;
    blobCache.trim();
  };
}

const dataUrlCache = new ByteLru<string>(dataUrlCacheBudgetBytes);
const dataUrlReads = new Map<string, Promise<string>>();

/** A data URL of a source through `load`, cached by bytes and shared while loading. */
export function cachedDataUrl(source: string, load: () => Promise<string>): Promise<string> {
  if (source.startsWith('data:')) return Promise.resolve(source);
  const cached = dataUrlCache.get(source);
  if (cached !== undefined) return Promise.resolve(cached);
  const running = dataUrlReads.get(source);
  if (running) return running;
  const read = load()
    .then((url) => {
      // A data URL's text is what it costs; two bytes per UTF-16 unit.
      dataUrlCache.set(source, url, url.length * 2);
      return url;
    })
    .finally(() => dataUrlReads.delete(source));
  dataUrlReads.set(source, read);
  return read;
}

/** Empties both caches, revoking every blob URL; reads still running drop their results. */
export function clearByteCaches(): void {
  blobGeneration += 1;
  blobCache.clear();
  blobFailures.clear();
  blobReads.clear();
  dataUrlCache.clear();
  dataUrlReads.clear();
}

