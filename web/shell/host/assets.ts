// The image asset registry commands the canvas, the image gateway and the
// project store call on: resolution, registration, verification and deferred
// media deletion; and the chunked media upload. Optional keys are sent only
// when given; failures reject with the host's text.
import { invoke } from './channel';

export const assetCommands = {
  resolveAssetPath: (assetId: string, options: { repairMissing?: boolean } = {}) =>
    invoke('resolve_asset_path', { assetId, ...(options.repairMissing !== undefined ? { repairMissing: options.repairMissing } : {}) }),
  registerExistingImageAsAsset: (filePath: string) => invoke('register_existing_image_as_asset', { filePath }),
  verifyAndRepairAssets: (options: { projectId?: string | null } = {}) =>
    invoke('verify_and_repair_assets', options.projectId ? { projectId: options.projectId } : {}),
  batchResolveAssetPaths: (assetIds: string[], options: { repairMissing?: boolean } = {}) =>
    invoke('batch_resolve_asset_paths', { assetIds, ...(options.repairMissing !== undefined ? { repairMissing: options.repairMissing } : {}) }),
  /** The host keeps no legacy-path registry: every path stays as it is. */
  batchRegisterLegacyPaths: async (_filePaths: string[]): Promise<[string, string][]> => [],
  safeDeleteMediaAsset: (assetId: string) => invoke('safe_delete_media_asset', { assetId }),
  beginMediaUpload: (mediaType: 'image' | 'video' | 'audio', fileName: string, size: number) =>
    invoke('begin_media_upload', { mediaType, fileName, size }),
  appendMediaUpload: (uploadId: string, offset: number, piece: string) => invoke('append_media_upload', { uploadId, offset, piece }),
  finishMediaUpload: (uploadId: string) => invoke('finish_media_upload', { uploadId }),
  cancelMediaUpload: (uploadId: string) => invoke('cancel_media_upload', { uploadId }),
};
