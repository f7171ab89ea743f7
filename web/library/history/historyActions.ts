// What an entry's menu and dialog do: find its file, download it, send it to
// the canvas, and link it to the library asset saved from it.
import { imageCommandsGateway, invokeService } from '../../shell/host';
import { readText, writeText } from '../../shell/storage/localStore';
import { useMyAssetsStore } from '../assets/assetsStore';
import { addMediaNode } from '../canvas';
import { isAssetReference, resolveToLocalPath } from '../media';
import { downloadFileName, fallbackName, folderOfPath } from './historyFormat';
import { generationHistoryService, resolveAbsolutePath, type GenerationRecord } from './historyService';
import { lastDownloadDirKey } from './historyStore';

/** The entry's file (else preview) as a readable path or "asset:" reference; null when none. */
export function displayPathOf(entry: GenerationRecord): string | null {
  return resolveAbsolutePath(entry.filePath, entry.storageRoot) ?? resolveAbsolutePath(entry.previewPath, entry.storageRoot);
}

/** The local file behind a display path; null when a reference cannot be resolved. */
export async function localFileOf(path: string | null): Promise<string | null> {
  if (!path) return null;
  if (!isAssetReference(path)) return path;
  try {
    const resolved = await resolveToLocalPath(path);
    return resolved && !isAssetReference(resolved) ? resolved : null;
  } catch {
    return null;
  }
}

export async function downloadEntry(entry: GenerationRecord, source: string | null): Promise<void> {
  if (!source) return;
  try {
    const name = downloadFileName(entry);
    const folder = readText(lastDownloadDirKey);
    const suggestion = folder ? `${folder}${folder.includes('\\') ? '\\' : '/'}${name}` : name;
    const chosen = await invokeService('dialog', 'save', { options: { defaultPath: suggestion } });
    if (typeof chosen !== 'string' || !chosen) return;
    writeText(lastDownloadDirKey, folderOfPath(chosen));
    // Video and audio go through the save that knows media (checked against their content).
    if (entry.mediaType && entry.mediaType !== 'image') await imageCommandsGateway.saveImageSourceToPathWithReceipt(source, chosen);
    else await imageCommandsGateway.saveImageSourceToPath(source, chosen);
  } catch {
    // downloads fail silently
  }
}

const kindOf = (mediaType: string) => (mediaType === 'image' ? 'Image' : mediaType === 'video' ? 'Video' : mediaType === 'music' ? 'Music' : 'TTS');

/**
 * A new upload node for the entry. It keeps the stored "asset:" reference (else
 * the local path), never an object URL, so the node survives a reload.
 */
export async function sendEntryToCanvas(entry: GenerationRecord): Promise<void> {
  const path = displayPathOf(entry);
  if (!path) return;
  const name = fallbackName(entry, kindOf(entry.mediaType));
  if (entry.mediaType === 'image') return void addMediaNode('uploadNode', { imageUrl: path, displayName: name });
  if (entry.mediaType === 'video') {
    const thumb = resolveAbsolutePath(entry.thumbnailPath, entry.storageRoot) ?? resolveAbsolutePath(entry.previewPath, entry.storageRoot);
    return void addMediaNode('uploadVideoNode', { videoUrl: path, ...(thumb ? { previewVideoUrl: thumb } : {}), displayName: name, mediaType: 'video' });
  }
  addMediaNode('uploadAudioNode', { audioUrl: path, displayName: name, mediaType: 'audio', duration: entry.durationSeconds ?? 0 });
}

/** The save-to-library request of an image entry. */
export function saveRequestOf(entry: GenerationRecord) {
  return {
    nodeId: entry.sourceNodeId || entry.id,
    nodeType: entry.mediaType === 'video' ? 'exportVideoNode' : 'exportImageNode',
    imageUrl: displayPathOf(entry) ?? undefined,
    nodeName: entry.generationModel ? `${entry.generationModel} - ${new Date(entry.createdAt).toLocaleString()}` : `Generated ${entry.mediaType}`,
  };
}

/** After a save: links the entry to the asset saved from its node, when one is loaded. */
export async function linkSavedAsset(entry: GenerationRecord, nodeId: string): Promise<boolean> {
  const asset = useMyAssetsStore
    .getState()
    .assets.find((a) => a.metadata.sourceType === 'zezaze-export' && a.metadata.sourceNodeId === nodeId);
  if (!asset) return false;
  try {
    await generationHistoryService.updateAssetId(entry.id, asset.id);
    return true;
  } catch {
    return false;
  }
}

/**
 * Whether the entry's library link still holds. Only a library id whose asset
 * is gone is unlinked: a registry id of a fresh result is no library id and stays.
 */
export async function checkAssetLink(entry: GenerationRecord, getAsset: (id: string) => Promise<unknown>): Promise<boolean> {
  const id = entry.assetId;
  if (!id) return false;
  const isLibraryId = id.startsWith('asset-');
  try {
    if (await getAsset(id)) return true;
    if (isLibraryId) await generationHistoryService.updateAssetId(entry.id, '');
  } catch {
    // the link stays as it is
  }
  return false;
}
