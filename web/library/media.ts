// Local paths, display URLs and object URLs for library and history media.
// Display URLs of the asset route ("/asset/<encoded path>") are told apart
// before the leading-"/" rule of absolute paths; paths are POSIX.
import { assetCommands, assetPathOf, assetUrl, currentAssetUrl, libraryCommands } from '../shell/host';

const assetRoutePrefix = '/asset/';

export const isAssetReference = (source: string): boolean => source.startsWith('asset:') && !source.startsWith('asset://');

export const isDisplayUrl = (source: string): boolean => source.startsWith(assetRoutePrefix);

/** An absolute local path: a drive letter and a slash, two leading backslashes, or a leading "/". */
export const isAbsolutePath = (source: string): boolean => /^[A-Za-z]:[\\/]/.test(source) || source.startsWith('\\\\') || source.startsWith('/');

const passThrough = (source: string) => /^(https?:|data:|blob:)/i.test(source);

/** The local file behind a source: registry references resolved, display and file URLs unwrapped. */
export async function resolveToLocalPath(source: string): Promise<string> {
  if (isAssetReference(source)) return assetCommands.resolveAssetPath(source.slice('asset:'.length).trim(), { repairMissing: true });
  if (isDisplayUrl(source)) return assetPathOf(source) ?? decodeURIComponent(source.slice(assetRoutePrefix.length));
  if (source.startsWith('file://')) return decodeURIComponent(source.slice('file://'.length));
  return source;
}

/** The URL an element loads for a source that is no registry reference (those need the host: undefined). */
export function knownDisplayUrl(source: string): string | undefined {
  if (!source) return '';
  if (isAssetReference(source)) return undefined;
  if (passThrough(source)) return source;
  // An address kept from an earlier run carries that run's read token, which no longer opens it.
  if (isDisplayUrl(source)) return currentAssetUrl(source);
  const path = source.startsWith('file://') ? decodeURIComponent(source.slice('file://'.length)) : source;
  return isAbsolutePath(path) ? assetUrl(path) : path;
}

/** A URL an element can load: web, data and blob URLs as they are, local files through the asset route. */
export async function toDisplayUrl(source: string): Promise<string> {
  const known = knownDisplayUrl(source);
  if (known !== undefined) return known;
  const path = await resolveToLocalPath(source);
  return isAbsolutePath(path) ? assetUrl(path) : path;
}

/** The file's bytes as an object URL; the caller revokes it. */
export async function readFileAsBlobUrl(path: string, mimeType = 'image/png'): Promise<string> {
  const bytes = await libraryCommands.readFileBytes(path);
  return URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: mimeType }));
}

/** The point 400 px right and 300 px down from the viewport's corner, in canvas coordinates. */
export function canvasDropPosition(viewport: { x: number; y: number; zoom: number } | null | undefined): { x: number; y: number } {
  if (!viewport || !viewport.zoom) return { x: 400, y: 300 };
  return { x: (400 - viewport.x) / viewport.zoom, y: (300 - viewport.y) / viewport.zoom };
}

/** A context menu's corner: moved left and up by the given amounts where it would leave the window, never below 0. */
export function menuPosition(x: number, y: number, shiftLeft: number, shiftUp: number, width = window.innerWidth, height = window.innerHeight) {
  const left = x + shiftLeft > width ? x - shiftLeft : x;
  const top = y + shiftUp > height ? y - shiftUp : y;
  return { x: Math.max(0, left), y: Math.max(0, top) };
}
