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
};
