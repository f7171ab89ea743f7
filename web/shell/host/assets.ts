// The asset commands the canvas and the project store call on: asset path
// resolution, verification and deferred media deletion (persisting goes
// through the image and media gateway). Failures reject with the host's text.
import type { InferOutput } from 'valibot';

import type { resolvedAssetPath } from './answers';
import { invoke } from './channel';
import { imageCommandsGateway } from './image';

export type ResolvedAssetPath = InferOutput<typeof resolvedAssetPath>;

export const assetCommands = {
  batchResolveAssetPaths: (assetIds: string[], repairMissing: boolean) =>
    invoke('batch_resolve_asset_paths', { assetIds, repairMissing }),
  resolveAssetPath: (assetId: string) => imageCommandsGateway.resolveAssetPath(assetId, { repairMissing: true }),
  verifyAndRepairAssets: (projectId: string | null) => invoke('verify_and_repair_assets', { projectId }),
  safeDeleteMediaAsset: (assetId: string) => invoke('safe_delete_media_asset', { assetId }),
  registerExistingImageAsAsset: (filePath: string) => imageCommandsGateway.registerExistingImageAsAsset(filePath),
  beginMediaUpload: (mediaType: 'image' | 'video' | 'audio', fileName: string, size: number) =>
    invoke('begin_media_upload', { mediaType, fileName, size }),
  appendMediaUpload: (uploadId: string, offset: number, piece: string) => invoke('append_media_upload', { uploadId, offset, piece }),
  finishMediaUpload: (uploadId: string) => invoke('finish_media_upload', { uploadId }),
  cancelMediaUpload: (uploadId: string) => invoke('cancel_media_upload', { uploadId }),
};
