// Files dropped on the canvas (the first file of a drop): from the page's own
// drop (a File, in a browser without a path) or from the desktop window's drop
// event (native paths). The file goes into a matching upload node, or a new
// upload node shows it at once and is filled with the stored media when the
// page is idle (a large video or audio file is sent in pieces). A failure is
// logged and shown in the node, which offers to pick another file.
import { assetUrl, getFileMetadata, imageCommandsGateway, isInsideHost } from '../../shell/host';
import { persistImageLocally, prepareMediaSource, reduceAspectRatio } from '../../media';
import { uploadTypeOf } from '../model/catalogue';
import type { XY, ZezazeNode } from '../model/types';
import { whenIdle as runWhenIdle } from '../idle';
import { useZezazeStore } from '../store/zezazeStore';
import { zezazeEventBus } from '../zezazeEventBus';
import { fileNameOf, folderOf, readDataUrl } from './files';
import { inMemoryLimit, isNativePath, mediaKindOf, oversizeReason, type MediaKind } from './limits';
import { sendInPieces, storeBrowserMedia } from './upload';

/** A prepared file is saved this long after it is written into its node. */
export const dropSaveDelayMs = 500;
/** Longest wait for an idle moment before preparing a dropped file. */
export const idleTimeoutMs = 3_000;
/** Wait used where the page has no idle callback. */
export const idleFallbackMs = 200;

const shownAspect: Record<'video' | 'audio', string> = { video: '16:9', audio: '8:3' };
const mediaField: Record<'video' | 'audio', string> = { video: 'videoUrl', audio: 'audioUrl' };

export interface DropContext {
  /** Screen point (page pixels) to canvas coordinates. */
  toFlow: (client: XY) => XY;
  scheduleSave: (delayMs: number) => void;
}

const fallbackWarning = () => console.warn('[useFileDropHandler] requestIdleCallback 不可用，回退到 setTimeout');
const whenIdle = (task: () => void) => runWhenIdle(task, { timeoutMs: idleTimeoutMs, fallbackMs: idleFallbackMs, onFallback: fallbackWarning });

const store = () => useZezazeStore.getState();
const exists = (id: string) => store().nodes.some((n) => n.id === id);
const write = (id: string, patch: Record<string, unknown>, skipHistory = false) => {
  if (exists(id)) store().updateNodeData(id, patch, skipHistory ? { history: 'skip' } : {});
};
/** The node shows why its file was not stored (a refused file by its name). */
const showFailure = (id: string, error: unknown, fileName: string) => {
  if (exists(id)) zezazeEventBus.publish('upload-node/failed', { nodeId: id, error, fileName });
};

/** The upload node of a kind under a page point, if any. */
export function uploadNodeAt(client: XY, kind: MediaKind): ZezazeNode | undefined {
  const element = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(client.x, client.y) : null;
  const id = element?.closest('.react-flow__node')?.getAttribute('data-id');
  const node = id ? store().nodes.find((n) => n.id === id) : undefined;
  return node?.type === uploadTypeOf(kind) ? node : undefined;
}

function selectOnly(id: string) {
  const s = store();
  s.onNodesChange(s.nodes.map((n) => ({ type: 'select' as const, id: n.id, selected: n.id === id })));
  s.setSelectedNode(id);
}

/** A new upload node of the kind at the drop point, selected, with its media field empty. */
function addUploadNode(kind: MediaKind, at: XY, data: Record<string, unknown>): string {
  const id = store().addNode(uploadTypeOf(kind), at, data, { inView: true });
  selectOnly(id);
  return id;
}

/** The reduced ratio of an image file's pixel size; undefined when the page cannot decode it. */
async function imageRatioOf(file: File): Promise<string | undefined> {
  if (typeof createImageBitmap !== 'function') return undefined;
  try {
    const bitmap = await createImageBitmap(file);
    const ratio = reduceAspectRatio(bitmap.width, bitmap.height);
    bitmap.close();
    return ratio;
  } catch {
    return undefined;
  }
}

/** Duration and aspect ratio of a video, read from a hidden element and written without an undo step. */
function readVideoMetadata(id: string, url: string) {
  if (typeof document === 'undefined') return;
  const video = document.createElement('video');
  video.preload = 'metadata';
  video.muted = true;
  video.onloadedmetadata = () => {
    const patch: Record<string, unknown> = { aspectRatio: reduceAspectRatio(video.videoWidth, video.videoHeight) };
    if (Number.isFinite(video.duration)) patch.duration = video.duration;
    write(id, patch, true);
    video.removeAttribute('src');
    video.load();
  };
  video.src = url;
}

/** The file as a data URL, when it is small enough to be read into the page. */
function readInMemory(file: File): Promise<string> {
  if (file.size > inMemoryLimit) return Promise.reject(new Error(`Media file requires a native file path for persistence: ${file.name}`));
  return readDataUrl(file);
}


async function fileSizeOf(path: string): Promise<number | undefined> {
  try {
    const meta = (await getFileMetadata(path, folderOf(path))) as { size?: unknown } | null;
    return typeof meta?.size === 'number' ? meta.size : undefined;
  } catch {
    // size unknown: not held against the limit
    return undefined;
  }
}

/** A new upload node for a file with a native path; an image is prepared when idle (or at once). */
function addFromPath(path: string, kind: MediaKind, at: XY, ctx: DropContext, size: number | undefined, prepareAtOnce: boolean, label: string) {
  if (kind === 'image') {
    const id = addUploadNode('image', at, { imageUrl: path, sourceFileName: fileNameOf(path) });
    const prepare = () =>
      imageCommandsGateway
        .prepareNodeImageFromPath(path, 512, true, folderOf(path))
        .then((prepared) => {
          write(id, { imageUrl: prepared.imagePath, previewImageUrl: prepared.previewImagePath, aspectRatio: prepared.aspectRatio });
          ctx.scheduleSave(dropSaveDelayMs);
        })
        .catch((error: unknown) => {
          console.warn(`[useFileDropHandler] ${label}prepareNodeImageFromPath 失败，保留原始路径:`, error);
          write(id, { imageUrl: null, previewImageUrl: null });
          showFailure(id, error, fileNameOf(path));
        });
    if (prepareAtOnce) void prepare();
    else whenIdle(() => void prepare());
    return;
  }
  const id = addUploadNode(kind, at, {
    [mediaField[kind]]: path,
    sourceFileName: fileNameOf(path),
    mediaType: kind,
    aspectRatio: shownAspect[kind],
    ...(size !== undefined ? { fileSize: size } : {}),
  });
  if (kind === 'video') readVideoMetadata(id, assetUrl(path));
  whenIdle(() => {
    prepareMediaSource(path, kind, true, 'uploaded', folderOf(path))
      .then(({ mediaUrl }) => {
        write(id, { [mediaField[kind]]: mediaUrl });
        ctx.scheduleSave(dropSaveDelayMs);
      })
      .catch((error: unknown) => {
        console.warn(`[useFileDropHandler] ${label}prepareMediaSource 失败，${label ? '保留原始路径' : '保留预览'}:`, error);
        showFailure(id, error, fileNameOf(path));
      });
  });
}

/** A file dropped through the page itself (the first file of the drop). */
export function handleDroppedFile(file: File, client: XY, ctx: DropContext): void {
  const kind = mediaKindOf(file.name);
  const refused = oversizeReason(file.size, kind);
  if (refused) {
    console.warn('[useFileDropHandler] 文件被拒绝:', refused);
    return;
  }
  const path = (file as File & { path?: unknown }).path;
  const target = uploadNodeAt(client, kind);
  if (target) {
    if (isNativePath(path)) zezazeEventBus.publish('upload-node/drop-file-path', { nodeId: target.id, filePath: path });
    return;
  }
  const at = ctx.toFlow(client);
  if (isNativePath(path)) {
    addFromPath(path, kind, at, ctx, file.size, false, '');
    return;
  }
  const objectUrl = URL.createObjectURL(file);
  if (kind === 'image') {
    const id = addUploadNode('image', at, { imageUrl: objectUrl, sourceFileName: file.name });
    whenIdle(() => {
      const stored = file.size > inMemoryLimit && isInsideHost() ? sendInPieces(file, 'image') : readInMemory(file).then(persistImageLocally);
      Promise.all([stored, imageRatioOf(file)])
        .then(([stored, aspectRatio]) => {
          // The picture's own ratio sizes the node: without it the node stayed 1:1 and letterboxed the image.
          write(id, { imageUrl: stored, ...(aspectRatio ? { aspectRatio } : {}) });
          URL.revokeObjectURL(objectUrl);
          ctx.scheduleSave(dropSaveDelayMs);
        })
        .catch((error: unknown) => {
          console.warn('[useFileDropHandler] 无路径图片持久化失败:', error);
          // The page's own address of the file lasts only as long as the page.
          write(id, { imageUrl: null });
          URL.revokeObjectURL(objectUrl);
          showFailure(id, error, file.name);
        });
    });
    return;
  }
  const id = addUploadNode(kind, at, {
    [mediaField[kind]]: objectUrl,
    sourceFileName: file.name,
    mediaType: kind,
    aspectRatio: shownAspect[kind],
    fileSize: file.size,
  });
  if (kind === 'video') readVideoMetadata(id, objectUrl);
  if (!isInsideHost()) return;
  whenIdle(() => {
    storeBrowserMedia(file, kind)
      .then((mediaUrl) => {
        write(id, { [mediaField[kind]]: mediaUrl });
        URL.revokeObjectURL(objectUrl);
        ctx.scheduleSave(dropSaveDelayMs);
      })
      .catch((error: unknown) => {
        console.warn('[useFileDropHandler] 无路径视频/音频持久化失败:', error);
        showFailure(id, error, file.name);
      });
  });
}

const mediaFields = ['imageUrl', 'videoUrl', 'audioUrl'];
const isEmpty = (node: ZezazeNode) => !mediaFields.some((k) => typeof node.data[k] === 'string' && node.data[k]);

/** The desktop window's drop: native paths, and the drop point in physical pixels. */
export async function handleHostDrop(payload: unknown, ctx: DropContext): Promise<void> {
  const p = (payload ?? {}) as { paths?: unknown; position?: { x?: unknown; y?: unknown } };
  const path = Array.isArray(p.paths) ? p.paths.find(isNativePath) : undefined;
  if (!path) return;
  const ratio = typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  const client = { x: Number(p.position?.x ?? 0) / ratio, y: Number(p.position?.y ?? 0) / ratio };
  const kind = mediaKindOf(path);
  const size = await fileSizeOf(path);
  const refused = size !== undefined ? oversizeReason(size, kind) : undefined;
  if (refused) {
    console.warn('[useFileDropHandler] 文件被拒绝:', refused);
    return;
  }
  const selected = store().nodes.filter((n) => n.selected);
  const chosen = selected.length === 1 && selected[0]!.type === uploadTypeOf(kind) && isEmpty(selected[0]!) ? selected[0] : uploadNodeAt(client, kind);
  if (chosen) {
    zezazeEventBus.publish('upload-node/drop-file-path', { nodeId: chosen.id, filePath: path });
    return;
  }
  addFromPath(path, kind, ctx.toFlow(client), ctx, size, true, 'BlockB ');
}
