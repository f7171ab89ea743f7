// The asset and media commands the canvas and the project store call on: asset
// path resolution, deferred media deletion and persisting media under the
// storage root. Failures reject with the host's text.
import { invoke } from './channel';

export interface ResolvedAssetPath {
  assetId: string;
  found: boolean;
  filePath?: string | null;
}

export const assetCommands = {
  batchResolveAssetPaths: (assetIds: string[], repairMissing: boolean) =>
    invoke<ResolvedAssetPath[]>('batch_resolve_asset_paths', { assetIds, repairMissing }),
  resolveAssetPath: (assetId: string) => invoke<string>('resolve_asset_path', { assetId, repairMissing: true }),
  verifyAndRepairAssets: (projectId: string | null) =>
    invoke<{ total: number; healthy: number; repaired: number; broken: number }>('verify_and_repair_assets', { projectId }),
  safeDeleteMediaAsset: (assetId: string) => invoke<unknown>('safe_delete_media_asset', { assetId }),
  registerExistingImageAsAsset: (filePath: string) => invoke<string>('register_existing_image_as_asset', { filePath }),
  persistImageSource: (source: string) => invoke<string>('persist_image_source', { source }),
  persistMediaSource: (args: {
    source: string;
    mediaType: 'video' | 'audio';
    copyToStorage: boolean;
    category: string;
    selectedDir: string | null;
  }) => invoke<string>('persist_media_source', { ...args }),
  beginMediaUpload: (mediaType: 'video' | 'audio', fileName: string, size: number) =>
    invoke<string>('begin_media_upload', { mediaType, fileName, size }),
  appendMediaUpload: (uploadId: string, offset: number, piece: string) => invoke<number>('append_media_upload', { uploadId, offset, piece }),
  finishMediaUpload: (uploadId: string) => invoke<string>('finish_media_upload', { uploadId }),
  cancelMediaUpload: (uploadId: string) => invoke<null>('cancel_media_upload', { uploadId }),
};
