// The asset commands the canvas and the project store call on: asset path
// resolution, verification and deferred media deletion (persisting goes
// through the image and media gateway). Failures reject with the host's text.
import { invoke } from './channel';
import { imageCommandsGateway } from './image';

export interface ResolvedAssetPath {
  assetId: string;
  found: boolean;
  filePath?: string | null;
}

export const assetCommands = {
  batchResolveAssetPaths: (assetIds: string[], repairMissing: boolean) =>
    invoke<ResolvedAssetPath[]>('batch_resolve_asset_paths', { assetIds, repairMissing }),
  resolveAssetPath: (assetId: string) => imageCommandsGateway.resolveAssetPath(assetId, { repairMissing: true }),
  verifyAndRepairAssets: (projectId: string | null) =>
    invoke<{ total: number; healthy: number; repaired: number; broken: number }>('verify_and_repair_assets', { projectId }),
  safeDeleteMediaAsset: (assetId: string) => invoke<unknown>('safe_delete_media_asset', { assetId }),
  registerExistingImageAsAsset: (filePath: string) => imageCommandsGateway.registerExistingImageAsAsset(filePath),
};
