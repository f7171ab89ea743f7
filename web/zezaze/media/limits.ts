// Limits and kinds of the media that reaches the canvas by paste or drop.
import { extensionOf } from './files';

export type MediaKind = 'image' | 'video' | 'audio';

const mib = 1024 * 1024;

/** Largest file accepted per kind (by extension). */
export const uploadLimits: Record<MediaKind, number> = { image: 200 * mib, video: 2048 * mib, audio: 500 * mib };
/** A file the host cannot read by its path is read into the page only up to this size. */
export const inMemoryLimit = 32 * mib;
/** Largest image taken from the clipboard. */
export const pasteLimit = 200 * mib;

const videoExtensions = new Set(['mp4', 'mov', 'avi', 'mkv', 'webm']);
const audioExtensions = new Set(['wav', 'mp3', 'aac', 'flac', 'ogg', 'm4a']);

/** Video and audio by extension; everything else counts as an image. */
export function mediaKindOf(name: string): MediaKind {
  const ext = extensionOf(name);
  if (videoExtensions.has(ext)) return 'video';
  if (audioExtensions.has(ext)) return 'audio';
  return 'image';
}

/** An absolute Windows path (drive letter, colon, backslash) or one that starts with "/". */
export function isNativePath(path: unknown): path is string {
  return typeof path === 'string' && (/^[A-Za-z]:\\/.test(path) || path.startsWith('/'));
}

export const megabytes = (bytes: number) => Math.round(bytes / mib);

/** The refusal of a file over its kind's limit, or undefined when it fits. */
export function oversizeReason(bytes: number, kind: MediaKind): string | undefined {
  const limit = uploadLimits[kind];
  if (bytes <= limit) return undefined;
  return `文件过大 (${megabytes(bytes)}MB > ${kind} 限制 ${megabytes(limit)}MB)`;
}
