// Every key of node data that can hold media, and the one walk over the asset
// references a node holds: its media keys, its list of audio URLs, its frames,
// and the references nested in its revisions and production references.
import { parseAssetReference } from '../../media';
import { isRecord } from './types';

/** What a media value becomes when it cannot be kept: null, an empty string, or no key at all. */
export type MediaFallback = 'null' | 'empty' | 'drop';

/** The media keys of node data, in pooling order, with their fallback. */
export const mediaFields: readonly (readonly [string, MediaFallback])[] = [
  ['imageUrl', 'null'],
  ['previewImageUrl', 'null'],
  ['videoUrl', 'empty'],
  ['previewVideoUrl', 'empty'],
  ['thumbnailUrl', 'empty'],
  ['audioUrl', 'empty'],
  ['referenceImageUrl', 'drop'],
  ['firstFrameImageUrl', 'drop'],
  ['lastFrameImageUrl', 'drop'],
];
export const mediaKeys: readonly string[] = mediaFields.map(([key]) => key);

/** The media keys a frame of a node's frames list stores. */
export const frameMediaFields: readonly (readonly [string, MediaFallback])[] = [
  ['imageUrl', 'null'],
  ['previewImageUrl', 'null'],
  ['thumbnailUrl', 'empty'],
];

/** The key of a node's list of audio URLs. */
export const audioListKey = 'audioUrls';

/** The media a node shows in its frame: a change to one of these may resize the node. */
export const shownMediaKeys: readonly string[] = ['imageUrl', 'previewImageUrl', 'videoUrl', 'previewVideoUrl'];

/** Document parts that name assets as { nodeId, assetId } records at any depth. */
const nestedReferenceKeys = ['agentProductionReferences', 'revisions'];

function collectNested(value: unknown, into: Set<string>): void {
  if (Array.isArray(value)) value.forEach((v) => collectNested(v, into));
  else if (isRecord(value)) {
    if (typeof value.nodeId === 'string' && typeof value.assetId === 'string' && value.assetId.trim()) into.add(value.assetId.trim());
    Object.values(value).forEach((v) => collectNested(v, into));
  }
}

/** Adds the asset ids one node's data refers to. */
export function collectAssetIds(data: unknown, into: Set<string>): void {
  if (!isRecord(data)) return;
  const add = (v: unknown) => {
    const id = parseAssetReference(v);
    if (id) into.add(id);
  };
  mediaKeys.forEach((key) => add(data[key]));
  const list = data[audioListKey];
  if (Array.isArray(list)) list.forEach(add);
  if (Array.isArray(data.frames)) data.frames.forEach((f) => isRecord(f) && mediaKeys.forEach((key) => add(f[key])));
  nestedReferenceKeys.forEach((key) => collectNested(data[key], into));
}
