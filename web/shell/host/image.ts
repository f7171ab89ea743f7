// The image and media command gateway: every image command the page uses,
// the local media commands and the file-bytes command, each one call that
// builds the command's argument object (defaults applied, absent parameters
// left out, bytes as lists of numbers) and hands back the host's answer, checked
// against its schema, or its rejection unchanged.
import type { InferOutput } from 'valibot';

import type { localImageInfo, mergedStoryboardImage, storyboardImageMetadata } from './imageAnswers';
import type { audioProbeResult, mediaProcessResult, mediaRuntimeStatus, videoProbeResult } from './mediaAnswers';
import { invoke, invokeBytesFromWorker, type InvokeArgs } from './channel';

export type StoryboardImageMetadata = InferOutput<typeof storyboardImageMetadata>;
export type LocalImageInfo = InferOutput<typeof localImageInfo>;
export type MergedStoryboardImage = InferOutput<typeof mergedStoryboardImage>;
export type MediaRuntimeStatus = InferOutput<typeof mediaRuntimeStatus>;
export type VideoProbeResult = InferOutput<typeof videoProbeResult>;
export type AudioProbeResult = InferOutput<typeof audioProbeResult>;
export type MediaProcessResult = InferOutput<typeof mediaProcessResult>;

/** Only the keys whose value is defined: the host then sees the others as absent. */
function defined(args: InvokeArgs): InvokeArgs {
  const out: InvokeArgs = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

const folderOrNull = (dir: string | null | undefined) => (dir ? dir : null);
const byteList = (bytes: Uint8Array | readonly number[]) => Array.from(bytes);
/** A fraction 0..1 as a whole percent, halves up. */
export const qualityPercent = (quality: number) => Math.floor(quality * 100 + 0.5);

export function saveImageSourceToPath(source: string, targetPath: string): Promise<string> {
  return invoke('save_image_source_to_path', { source, targetPath });
}

/** The lines between tiles are `lineThickness` pixels wide; tiles come row by row. */
export function splitImageSource(source: string, rows: number, cols: number, lineThickness = 0): Promise<string[]> {
  return invoke('split_image_source', { source, rows, cols, lineThickness });
}

export const imageCommandsGateway = {
  prepareNodeImageFromPath: (filePath: string, maxPreviewDimension = 512, copyToStorage = true, selectedDir?: string | null) =>
    invoke('prepare_node_image_from_path', {
      filePath,
      maxPreviewDimension,
      copyToStorage,
      selectedDir: folderOrNull(selectedDir),
    }),
  prepareNodeImageBinary: (bytes: Uint8Array | readonly number[], extension: string, maxPreviewDimension = 512) =>
    invoke('prepare_node_image_binary', { bytes: byteList(bytes), extension, maxPreviewDimension }),
  prepareNodeImageSource: (source: string, maxPreviewDimension = 512, userStoragePath?: string | null, suggestedFileName?: string | null) =>
    invoke('prepare_node_image_source', defined({ source, maxPreviewDimension, userStoragePath, suggestedFileName })),
  prepareDirector3dImage: (source: string, maxPreviewDimension = 512, suggestedFileName?: string | null) =>
    invoke('prepare_director3d_image', defined({ source, maxPreviewDimension, suggestedFileName })),
  persistImageSource: (source: string) => invoke('persist_image_source', { source }),
  persistImageBinary: (bytes: Uint8Array | readonly number[], extension = 'png') =>
    invoke('persist_image_binary', { bytes: byteList(bytes), extension }),
  persistMediaSource: (source: string, mediaType: string, copyToStorage = true, category?: string | null, selectedDir?: string | null) =>
    invoke('persist_media_source', defined({ source, mediaType, copyToStorage, category, selectedDir: folderOrNull(selectedDir) })),
  embedStoryboardImageMetadata: (source: string, metadata: StoryboardImageMetadata) =>
    invoke('embed_storyboard_image_metadata', { source, metadata }),
  saveImageSourceToPath: (source: string, targetPath: string) => saveImageSourceToPath(source, targetPath),
  saveImageSourceToPathWithReceipt: (source: string, targetPath: string) =>
    invoke('save_image_source_to_path_with_receipt', { source, targetPath }),
  saveImageSourceToDirectory: (source: string, targetDir: string, suggestedFileName?: string | null) =>
    invoke('save_image_source_to_directory', defined({ source, targetDir, suggestedFileName })),
  saveImageSourceToDirectoryWithReceipt: (source: string, targetDir: string, suggestedFileName?: string | null) =>
    invoke('save_image_source_to_directory_with_receipt', defined({ source, targetDir, suggestedFileName })),
  resolveAssetPath: (assetId: string, options: { repairMissing?: boolean } = {}) =>
    invoke('resolve_asset_path', defined({ assetId, repairMissing: options.repairMissing })),
  readStoryboardImageMetadata: (source: string) =>
    invoke('read_storyboard_image_metadata', { source }),
  loadImage: (filePath: string) => invoke('load_image', { filePath }),
  /** Read on the request worker: the page gets the bytes, not a number array of the file's size. */
  readFileBytes: (path: string) => invokeBytesFromWorker('fs_read_file_bytes', { path }),
  registerExistingImageAsAsset: (filePath: string) => invoke('register_existing_image_as_asset', { filePath }),
  compressImageForApi: (source: string, maxDimension = 4096, quality = 0.95) =>
    invoke('compress_image_for_api', { source, maxDimension, quality: qualityPercent(quality) }),
  mergeStoryboardImages: (payload: unknown) => invoke('merge_storyboard_images', { payload }),
  cropImageSource: (payload: unknown) => invoke('crop_image_source', { payload }),
  inspectLocalImage: (source: string) => invoke('inspect_local_image', { source }),
  transformLocalImage: (payload: unknown) => invoke('transform_local_image', { payload }),
};

const inspectRuntime = () => invoke('inspect_media_runtime', {});
const cancelTask = (taskId: string) => invoke('cancel_local_media_task', { taskId });

export const localVideoGateway = {
  inspectRuntime,
  cancelTask,
  probeVideo: (source: string) => invoke('probe_local_video', { source }),
  processVideo: (payload: unknown) => invoke('process_local_video', { payload }),
};

export const localAudioGateway = {
  inspectRuntime,
  cancelTask,
  probeAudio: (source: string) => invoke('probe_local_audio', { source }),
  analyzeAudio: (source: string) => invoke('analyze_local_audio', { source }),
  processAudio: (payload: unknown) => invoke('process_local_audio', { payload }),
};
