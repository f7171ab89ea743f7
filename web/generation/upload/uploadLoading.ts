// Loading a local file into an upload node: by its path (the host copies it
// into storage) or as a browser file (the page sends its bytes). Either way the
// node ends up with a registered reference. Every load takes a sequence number and
// only the latest one writes, so a slow earlier load never overwrites a later one.
import { getFileMetadata, imageCommandsGateway, isInsideHost } from '../../shell/host';
import { storeBrowserMedia } from '../../zezaze';
import {
  clearAssetResolverCache,
  notifyAssetCacheUpdate,
  parseAssetReference,
  prepareMediaSource,
  prepareNodeImageFromFile,
  reduceAspectRatio,
  resolveDisplayUrlFromRealPath,
  resolveSelectedDir,
} from '../../media';

export type UploadKind = 'image' | 'video' | 'audio';

export const uploadPreviewSize = 512;
const defaultRatios: Record<UploadKind, string> = { image: '1:1', video: '16:9', audio: '8:3' };
const idleTimeoutMs = 2_000;
const idleFallbackMs = 100;
/** A probe that never answers gives up after this long. */
const probeTimeoutMs = 10_000;

export interface VideoFacts {
  duration?: number;
  aspectRatio?: string;
}

/** What a loader uses of its node. */
export interface UploadSink {
  write: (patch: Record<string, unknown>, options?: { history: 'skip' }) => void;
  fileNameAsTitle: () => boolean;
  /** The preview shown until the stored media is there; null drops it. */
  showTransient: (preview: { url: string; fileName: string } | null) => void;
  setStatus: (status: UploadStatus) => void;
  probeVideo?: (url: string) => Promise<VideoFacts>;
}

/** A failed load keeps the host's text and the file's name (a refused file is named in the user's language). */
export type UploadStatus = { kind: 'idle' } | { kind: 'loading' } | { kind: 'failed'; message: string; fileName: string };

/** The failed status of a load of `fileName`. */
export function failedUpload(error: unknown, fileName: string): UploadStatus {
  const message = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  return { kind: 'failed', message, fileName };
}

/** The name a file is known by: its own, else the path's last part, else the kind. */
export function uploadFileName(kind: UploadKind, name?: string, path?: string): string {
  if (name) return name;
  const last = path?.split(/[\\/]/).filter(Boolean).pop();
  return last || kind;
}

const stripFileScheme = (path: string) => path.replace(/^file:\/\//i, '');

function whenIdle(task: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options: { timeout: number }) => number }).requestIdleCallback;
  if (typeof idle === 'function') idle(task, { timeout: idleTimeoutMs });
  else setTimeout(task, idleFallbackMs);
}

/** Duration and reduced ratio of a video, read from a hidden element; nothing when it cannot be read. */
export function probeVideoElement(url: string): Promise<VideoFacts> {
  if (typeof document === 'undefined') return Promise.resolve({});
  return new Promise((done) => {
    const video = document.createElement('video');
    const finish = (facts: VideoFacts) => {
      clearTimeout(timer);
      video.removeAttribute('src');
      video.load();
      done(facts);
    };
    const timer = setTimeout(() => finish({}), probeTimeoutMs);
    video.preload = 'metadata';
    video.muted = true;
    video.onloadedmetadata = () => {
      const facts: VideoFacts = {};
      if (Number.isFinite(video.duration)) facts.duration = video.duration;
      if (video.videoWidth > 0 && video.videoHeight > 0) facts.aspectRatio = reduceAspectRatio(video.videoWidth, video.videoHeight);
      finish(facts);
    };
    video.onerror = () => finish({});
    video.src = url;
  });
}

const mediaField = { video: 'videoUrl', audio: 'audioUrl' } as const;
const logTag = { video: '[UploadVideoNode]', audio: '[UploadAudioNode]' } as const;

export interface UploadLoader {
  loadPath: (path: string) => Promise<void>;
  loadFile: (file: File & { path?: unknown }) => Promise<void>;
}

export function createUploadLoader(kind: UploadKind, sink: UploadSink): UploadLoader {
  let sequence = 0;
  const probe = (url: string) => (sink.probeVideo ?? probeVideoElement)(url).catch((): VideoFacts => ({}));
  const titled = (fileName: string) => (sink.fileNameAsTitle() ? { displayName: fileName } : {});
  const refreshAssetCaches = (reference: string) => {
    if (!parseAssetReference(reference)) return;
    clearAssetResolverCache();
    notifyAssetCacheUpdate();
  };

  async function imageByPath(path: string, seq: number) {
    const fileName = uploadFileName('image', undefined, path);
    sink.showTransient({ url: resolveDisplayUrlFromRealPath(path), fileName });
    sink.setStatus({ kind: 'loading' });
    let outcome: UploadStatus = { kind: 'idle' };
    try {
      const prepared = await imageCommandsGateway.prepareNodeImageFromPath(path, uploadPreviewSize, true, resolveSelectedDir(path));
      if (seq !== sequence) return;
      sink.write({ imageUrl: prepared.imagePath, previewImageUrl: prepared.previewImagePath, aspectRatio: prepared.aspectRatio, sourceFileName: fileName, mediaType: 'image', ...titled(fileName) });
      refreshAssetCaches(prepared.imagePath);
    } catch (error) {
      if (seq === sequence) console.warn('[UploadNode] prepareNodeImageFromPath failed:', path, error);
      outcome = failedUpload(error, fileName);
    }
    if (seq !== sequence) return;
    sink.showTransient(null);
    sink.setStatus(outcome);
  }

  function imageByFile(file: File, seq: number): Promise<void> {
    const fileName = uploadFileName('image', file.name);
    const blobUrl = URL.createObjectURL(file);
    sink.showTransient({ url: blobUrl, fileName });
    sink.setStatus({ kind: 'loading' });
    let outcome: UploadStatus = { kind: 'idle' };
    return new Promise((done) =>
      whenIdle(() => {
        void prepareNodeImageFromFile(file, uploadPreviewSize)
          .then((prepared) => {
            if (seq !== sequence) return;
            sink.write({ imageUrl: prepared.imageUrl, previewImageUrl: prepared.previewImageUrl, aspectRatio: prepared.aspectRatio, sourceFileName: fileName, mediaType: 'image', ...titled(fileName) });
            refreshAssetCaches(prepared.imageUrl);
          })
          .catch((error: unknown) => {
            if (seq === sequence) console.warn('[UploadNode] prepareNodeImageFromFile failed:', error);
            outcome = failedUpload(error, fileName);
          })
          .finally(() => {
            if (seq === sequence) {
              sink.showTransient(null);
              sink.setStatus(outcome);
            }
            URL.revokeObjectURL(blobUrl);
            done();
          });
      }),
    );
  }

  /** What a stored video or audio writes into its node. */
  function mediaPatch(media: 'video' | 'audio', mediaUrl: string, fileName: string, probed: VideoFacts) {
    return media === 'video'
      ? { videoUrl: mediaUrl, previewVideoUrl: mediaUrl, sourceFileName: fileName, mediaType: 'video', aspectRatio: probed.aspectRatio ?? defaultRatios.video, ...(probed.duration !== undefined ? { duration: probed.duration } : {}), ...titled(fileName) }
      : { audioUrl: mediaUrl, sourceFileName: fileName, mediaType: 'audio', aspectRatio: defaultRatios.audio, ...titled(fileName) };
  }

  /** The node keeps the file's name and kind when its media could not be stored, and says why. */
  function mediaFailed(media: 'video' | 'audio', error: unknown, fileName: string) {
    sink.setStatus(failedUpload(error, fileName));
    sink.write({ sourceFileName: fileName, mediaType: media, aspectRatio: defaultRatios[media] });
  }

  async function mediaByPath(media: 'video' | 'audio', path: string, seq: number) {
    const fileName = uploadFileName(media, undefined, path);
    const folder = resolveSelectedDir(path);
    sink.setStatus({ kind: 'loading' });
    const facts = media === 'video' ? probe(resolveDisplayUrlFromRealPath(path, { mediaType: 'video' })) : Promise.resolve<VideoFacts>({});
    try {
      const { mediaUrl } = await prepareMediaSource(path, media, true, 'uploaded', folder);
      const probed = await facts;
      if (seq !== sequence) return;
      refreshAssetCaches(mediaUrl);
      sink.write(mediaPatch(media, mediaUrl, fileName, probed));
      sink.setStatus({ kind: 'idle' });
    } catch (error) {
      if (seq !== sequence) return;
      console.warn(`${logTag[media]} persistMediaSource 失败，文件保留在原路径:`, path, error);
      mediaFailed(media, error, fileName);
    }
    try {
      const meta = (await getFileMetadata(path, folder)) as { size?: unknown } | null;
      if (seq === sequence && typeof meta?.size === 'number') sink.write({ fileSize: meta.size }, { history: 'skip' });
    } catch {
      // The size is a nicety.
    }
  }

  // A file of the page (the browser's file chooser, a drop on the node) is stored
  // and registered like a file dropped on the canvas: a page's own address of it
  // lasts only as long as the page, and no media tool can open it.
  async function mediaByFile(media: 'video' | 'audio', file: File, seq: number) {
    const fileName = uploadFileName(media, file.name);
    const blobUrl = URL.createObjectURL(file);
    const facts = media === 'video' ? probe(blobUrl) : Promise.resolve<VideoFacts>({});
    if (!isInsideHost()) {
      const probed = await facts;
      if (seq === sequence) {
        sink.write({ ...mediaPatch(media, blobUrl, fileName, probed), fileSize: file.size });
        sink.setStatus({ kind: 'idle' });
      }
      return;
    }
    sink.showTransient({ url: blobUrl, fileName });
    sink.setStatus({ kind: 'loading' });
    try {
      const mediaUrl = await storeBrowserMedia(file, media);
      const probed = await facts;
      if (seq !== sequence) return;
      refreshAssetCaches(mediaUrl);
      sink.write({ ...mediaPatch(media, mediaUrl, fileName, probed), fileSize: file.size });
      sink.setStatus({ kind: 'idle' });
    } catch (error) {
      if (seq !== sequence) return;
      console.warn(`${logTag[media]} 浏览器文件保存失败:`, fileName, error);
      mediaFailed(media, error, fileName);
    } finally {
      if (seq === sequence) sink.showTransient(null);
      URL.revokeObjectURL(blobUrl);
    }
  }

  return {
    loadPath: (given) => {
      const seq = ++sequence;
      const path = stripFileScheme(given);
      return kind === 'image' ? imageByPath(path, seq) : mediaByPath(kind, path, seq);
    },
    loadFile: (file) => {
      const seq = ++sequence;
      // A file the desktop shell hands over with its path is loaded by that path.
      const path = typeof file.path === 'string' ? stripFileScheme(file.path.trim()) : '';
      if (path) return kind === 'image' ? imageByPath(path, seq) : mediaByPath(kind, path, seq);
      return kind === 'image' ? imageByFile(file, seq) : mediaByFile(kind, file, seq);
    },
  };
}
