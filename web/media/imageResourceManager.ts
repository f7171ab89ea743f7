// The display cache of the images on screen: one entry per display URL with a
// reference count, kept 3 s after its last release and evicted, least recently
// used first, while the estimated memory passes 200 MiB. Entries in use are
// never evicted. Zoomed in, originals are shown; between zoom 0.5 and 1.2 the
// preview is shown and the original preloaded.
import { clearByteCaches, holdBlobUrl, knownBlobUrl } from './byteCaches';
import {
  assetPathCache,
  assetUpdateKey,
  clearAssetResolverCache,
  failedAssetResolves,
  isLikelyLocalPath,
  notifyAssetCacheUpdate,
  parseAssetReference,
  pendingAssetResolves,
  resolveAssetIdToRealPath,
  resolveDisplayUrlFromRealPath,
  resolveLocalDisplayUrl,
} from './mediaResolver';

const mib = 1024 * 1024;
export const displayBudgetBytes = 200 * mib;
/** Estimates until an image's real size is known. */
export const originalEstimateBytes = 2 * mib;
export const previewEstimateBytes = 100 * 1024;
export const originalZoomThreshold = 1.2;
export const preloadZoomFloor = 0.5;
export const evictionDelayMs = 3_000;

export type DisplayEntryType = 'original' | 'preview';

export interface DisplayEntry {
  resolvedUrl: string;
  type: DisplayEntryType;
  refCount: number;
  lastAccessed: number;
  estimatedBytes: number;
  evictionTimer: ReturnType<typeof setTimeout> | null;
  preloadImage: HTMLImageElement | null;
  /** Lets the blob cache revoke the URL again once no entry shows it. */
  releaseBlob: (() => void) | null;
}

export interface AcquiredImage {
  displayUrl: string | null;
  release: () => void;
  isLoading: boolean;
  /** The update keys of the reads this answer waits on; asking again after one of them ends may answer better. */
  waitingOn: readonly string[];
}

interface Candidate {
  url: string;
  isLoading: boolean;
  needsFallback: boolean;
  blobPath?: string;
}

const nothing = () => undefined;
const loading: Candidate = { url: '', isLoading: true, needsFallback: true };

/** Insertion order is recency order: touching an entry re-inserts it. */
const entries = new Map<string, DisplayEntry>();
let totalBytes = 0;

/** Reads already followed: one update per read is enough, however many cards ask while it runs. */
const followedReads = new WeakSet<Promise<unknown>>();

/** `waits` collects the update keys of the reads still running. */
function pathCandidate(path: string, waits?: string[]): Candidate {
  const blob = knownBlobUrl(path);
  if (blob.state === 'ready') return { url: blob.url, isLoading: false, needsFallback: false, blobPath: path };
  if (blob.state === 'failed') return { url: resolveDisplayUrlFromRealPath(path), isLoading: false, needsFallback: false };
  if (!followedReads.has(blob.read)) {
    followedReads.add(blob.read);
    const ended = () => notifyAssetCacheUpdate(path);
    void blob.read.then(ended, ended);
  }
  waits?.push(path);
  return loading;
}

function candidate(reference: string, waits?: string[]): Candidate {
  const assetId = parseAssetReference(reference);
  if (assetId) {
    const path = assetPathCache.get(assetId);
    if (path !== undefined) return pathCandidate(path, waits);
    if (failedAssetResolves.has(assetId)) return { url: '', isLoading: false, needsFallback: true };
    if (!pendingAssetResolves.has(assetId)) {
      resolveAssetIdToRealPath(assetId).then((resolved) => pathCandidate(resolved), nothing);
    }
    waits?.push(assetUpdateKey(assetId));
    return loading;
  }
  if (isLikelyLocalPath(reference)) return pathCandidate(reference, waits);
  return { url: resolveLocalDisplayUrl(reference), isLoading: false, needsFallback: false };
}

function touch(url: string): DisplayEntry | undefined {
  const entry = entries.get(url);
  if (!entry) return undefined;
  entry.lastAccessed = Date.now();
  entries.delete(url);
  entries.set(url, entry);
  return entry;
}

function getOrCreateEntry(url: string, type: DisplayEntryType, blobPath?: string): DisplayEntry {
  const existing = entries.get(url);
  if (existing) {
    if (existing.evictionTimer !== null) clearTimeout(existing.evictionTimer);
    existing.evictionTimer = null;
    return existing;
  }
  const entry: DisplayEntry = {
    resolvedUrl: url,
    type,
    refCount: 0,
    lastAccessed: Date.now(),
    estimatedBytes: type === 'original' ? originalEstimateBytes : previewEstimateBytes,
    evictionTimer: null,
    preloadImage: null,
    releaseBlob: blobPath ? holdBlobUrl(blobPath) : null,
  };
  entries.set(url, entry);
  totalBytes += entry.estimatedBytes;
  return entry;
}

function evictEntry(url: string): void {
  const entry = entries.get(url);
  if (!entry) return;
  if (entry.evictionTimer !== null) clearTimeout(entry.evictionTimer);
  if (entry.preloadImage) {
    entry.preloadImage.onload = null;
    entry.preloadImage.src = '';
  }
  entry.releaseBlob?.();
  entries.delete(url);
  totalBytes -= entry.estimatedBytes;
}

/** Evicts unused entries, least recently used first, until the estimate fits; entries in use stay. */
function enforceBudget(): void {
  for (const [url, entry] of entries) {
    if (totalBytes <= displayBudgetBytes) return;
    if (entry.refCount === 0) evictEntry(url);
  }
}

function releaseRef(url: string): void {
  const entry = entries.get(url);
  if (entry) {
    entry.refCount = Math.max(0, entry.refCount - 1);
    if (entry.refCount === 0) {
      if (entry.evictionTimer !== null) clearTimeout(entry.evictionTimer);
      entry.evictionTimer = setTimeout(() => evictEntry(url), evictionDelayMs);
    }
  }
  enforceBudget();
}

function held(url: string, type: DisplayEntryType, blobPath?: string): () => void {
  const entry = getOrCreateEntry(url, type, blobPath);
  entry.refCount += 1;
  touch(url);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    releaseRef(url);
  };
}

/** Loads an original in the background so zooming in finds it decoded; its real size replaces the estimate. */
function schedulePreload(reference: string): void {
  const assetId = parseAssetReference(reference);
  if (assetId && !assetPathCache.has(assetId)) return;
  const found = candidate(reference);
  if (found.needsFallback || !found.url) return;
  const url = resolveLocalDisplayUrl(found.url);
  const entry = getOrCreateEntry(url, 'original', found.blobPath);
  if (entry.preloadImage) return;
  const image = new Image();
  image.onload = () => {
    if (entries.get(url) !== entry) return;
    const bytes = image.naturalWidth * image.naturalHeight * 4;
    totalBytes += bytes - entry.estimatedBytes;
    entry.estimatedBytes = bytes;
    enforceBudget();
  };
  entry.preloadImage = image;
  image.src = url;
}

/** A display URL for a node's image at a zoom, held until `release` is called. */
function acquire(_key: string, originalRef?: string | null, previewRef?: string | null, zoom?: number, overrideUrl?: string | null): AcquiredImage {
  const original = originalRef || undefined;
  const preview = previewRef || undefined;
  if (!original && !preview) return { displayUrl: null, release: nothing, isLoading: false, waitingOn: [] };
  if (overrideUrl) return { displayUrl: overrideUrl, release: held(overrideUrl, 'original'), isLoading: false, waitingOn: [] };

  const zoomedIn = typeof zoom === 'number' && Number.isFinite(zoom) && zoom >= originalZoomThreshold;
  const primaryRef = zoomedIn ? (original ?? preview)! : (preview ?? original)!;
  const fallbackRef = zoomedIn ? preview : original;
  const waitingOn: string[] = [];
  let chosen = candidate(primaryRef, waitingOn);
  let isLoading = chosen.isLoading;
  if (chosen.needsFallback && fallbackRef && fallbackRef !== primaryRef) {
    const fallback = candidate(fallbackRef, waitingOn);
    isLoading ||= fallback.isLoading;
    if (!fallback.needsFallback) chosen = fallback;
  }
  if (chosen.needsFallback) return { displayUrl: null, release: nothing, isLoading, waitingOn };
  const displayUrl = resolveLocalDisplayUrl(chosen.url);
  if (!displayUrl) return { displayUrl: null, release: nothing, isLoading: false, waitingOn };

  const release = held(displayUrl, zoomedIn ? 'original' : 'preview', chosen.blobPath);
  if (!zoomedIn && original && typeof zoom === 'number' && zoom >= preloadZoomFloor) schedulePreload(original);
  return { displayUrl, release, isLoading: false, waitingOn };
}

function reset(): void {
  for (const url of [...entries.keys()]) evictEntry(url);
  totalBytes = 0;
}

export const imageResourceManager = {
  acquire,
  releaseRef,
  evictEntry,
  enforceBudget,
  schedulePreload,
  reset,
  getOrCreateEntry,
  touch,
  /** The live entries, least recently used first. */
  entries: entries as ReadonlyMap<string, DisplayEntry>,
  totalEstimatedBytes: () => totalBytes,
};

/** Resets the display cache, clears the asset and byte caches (revoking blob URLs), then tells listeners. */
export function clearAllCaches(): void {
  reset();
  clearAssetResolverCache();
  clearByteCaches();
  notifyAssetCacheUpdate();
}
