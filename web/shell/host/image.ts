// The image and media command gateway: every image command the page uses,
// the local media commands and the file-bytes command, each one call that
// builds the command's argument object (defaults applied, absent parameters
// left out, bytes as lists of numbers) and hands back the host's answer or
// its rejection unchanged.
import { invoke, type InvokeArgs } from './channel';

export interface PreparedNodeImage {
  imagePath: string;
  previewImagePath: string;
  aspectRatio: string;
  userStoragePath?: string | null;
}

export interface StoryboardImageMetadata {
  gridRows: number;
  gridCols: number;
  frameNotes?: string[];
  [key: string]: unknown;
}

export interface LocalImageInfo {
  width: number;
  height: number;
  format: string;
  byteSize?: number;
  fileSize?: number;
  [key: string]: unknown;
}

export interface SavedFileReceipt {
  path: string;
  byteLength: number;
}

export interface MediaRuntimeStatus {
  available: boolean;
  ffmpegVersion: string | null;
  ffprobeVersion: string | null;
  source: string;
  error: string | null;
}

export interface VideoProbeResult {
  duration: number | null;
  width: number;
  height: number;
  fps: number | null;
  videoCodec: string;
  audioCodec: string | null;
  formatName: string;
  byteSize: number;
  hasAudio: boolean;
}

export interface AudioProbeResult {
  duration: number | null;
  audioCodec: string;
  sampleRate: number;
  channels: number;
  bitRate: number;
  formatName: string;
  byteSize: number;
}

export interface SilenceInterval {
  startSeconds: number;
  endSeconds: number;
  durationSeconds: number;
}

export interface AudioAnalysisResult {
  metadata: AudioProbeResult;
  integratedLoudnessLufs: number | null;
  loudnessRangeLu: number | null;
  truePeakDbfs: number | null;
  silenceIntervals: SilenceInterval[];
  silenceRatio: number;
  leadingSilenceSeconds: number;
  trailingSilenceSeconds: number;
  nearClipping: boolean;
  mostlySilent: boolean;
}

export interface MediaProcessResult {
  taskId: string;
  source: string;
  mediaType: 'video' | 'audio' | 'image';
  metadata: VideoProbeResult | AudioProbeResult | null;
}

export interface FileMetadataResult {
  size: number;
}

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
  return invoke<string>('save_image_source_to_path', { source, targetPath });
}

/** The lines between tiles are `lineThickness` pixels wide; tiles come row by row. */
export function splitImageSource(source: string, rows: number, cols: number, lineThickness = 0): Promise<string[]> {
  return invoke<string[]>('split_image_source', { source, rows, cols, lineThickness });
}

export const imageCommandsGateway = {
  prepareNodeImageFromPath: (filePath: string, maxPreviewDimension = 512, copyToStorage = true, selectedDir?: string | null) =>
    invoke<PreparedNodeImage>('prepare_node_image_from_path', {
      filePath,
      maxPreviewDimension,
      copyToStorage,
      selectedDir: folderOrNull(selectedDir),
    }),
  prepareNodeImageBinary: (bytes: Uint8Array | readonly number[], extension: string, maxPreviewDimension = 512) =>
    invoke<PreparedNodeImage>('prepare_node_image_binary', { bytes: byteList(bytes), extension, maxPreviewDimension }),
  prepareNodeImageSource: (source: string, maxPreviewDimension = 512, userStoragePath?: string | null, suggestedFileName?: string | null) =>
    invoke<PreparedNodeImage>('prepare_node_image_source', defined({ source, maxPreviewDimension, userStoragePath, suggestedFileName })),
  prepareDirector3dImage: (source: string, maxPreviewDimension = 512, suggestedFileName?: string | null) =>
    invoke<PreparedNodeImage>('prepare_director3d_image', defined({ source, maxPreviewDimension, suggestedFileName })),
  persistImageSource: (source: string) => invoke<string>('persist_image_source', { source }),
  persistImageBinary: (bytes: Uint8Array | readonly number[], extension = 'png') =>
    invoke<string>('persist_image_binary', { bytes: byteList(bytes), extension }),
  persistMediaSource: (source: string, mediaType: string, copyToStorage = true, category?: string | null, selectedDir?: string | null) =>
    invoke<string>('persist_media_source', defined({ source, mediaType, copyToStorage, category, selectedDir: folderOrNull(selectedDir) })),
  embedStoryboardImageMetadata: (source: string, metadata: StoryboardImageMetadata) =>
    invoke<string>('embed_storyboard_image_metadata', { source, metadata }),
  saveImageSourceToPath: (source: string, targetPath: string) => saveImageSourceToPath(source, targetPath),
  saveImageSourceToPathWithReceipt: (source: string, targetPath: string) =>
    invoke<SavedFileReceipt>('save_image_source_to_path_with_receipt', { source, targetPath }),
  saveImageSourceToDirectory: (source: string, targetDir: string, suggestedFileName?: string | null) =>
    invoke<string>('save_image_source_to_directory', defined({ source, targetDir, suggestedFileName })),
  saveImageSourceToDirectoryWithReceipt: (source: string, targetDir: string, suggestedFileName?: string | null) =>
    invoke<SavedFileReceipt>('save_image_source_to_directory_with_receipt', defined({ source, targetDir, suggestedFileName })),
  resolveAssetPath: (assetId: string, options: { repairMissing?: boolean } = {}) =>
    invoke<string>('resolve_asset_path', defined({ assetId, repairMissing: options.repairMissing })),
  readStoryboardImageMetadata: (source: string) =>
    invoke<StoryboardImageMetadata | null>('read_storyboard_image_metadata', { source }),
  loadImage: (filePath: string) => invoke<string>('load_image', { filePath }),
  readFileBytes: (path: string) => invoke<number[]>('fs_read_file_bytes', { path }),
  registerExistingImageAsAsset: (filePath: string) => invoke<string>('register_existing_image_as_asset', { filePath }),
  compressImageForApi: (source: string, maxDimension = 4096, quality = 0.95) =>
    invoke<string>('compress_image_for_api', { source, maxDimension, quality: qualityPercent(quality) }),
  mergeStoryboardImages: <R = unknown>(payload: unknown) => invoke<R>('merge_storyboard_images', { payload }),
  cropImageSource: (payload: unknown) => invoke<string>('crop_image_source', { payload }),
  inspectLocalImage: (source: string) => invoke<LocalImageInfo>('inspect_local_image', { source }),
  transformLocalImage: <R = { source: string }>(payload: unknown) => invoke<R>('transform_local_image', { payload }),
};

const inspectRuntime = () => invoke<MediaRuntimeStatus>('inspect_media_runtime', {});
const cancelTask = (taskId: string) => invoke<boolean>('cancel_local_media_task', { taskId });

export const localVideoGateway = {
  inspectRuntime,
  cancelTask,
  probeVideo: (source: string) => invoke<VideoProbeResult>('probe_local_video', { source }),
  processVideo: (payload: unknown) => invoke<MediaProcessResult>('process_local_video', { payload }),
};

export const localAudioGateway = {
  inspectRuntime,
  cancelTask,
  probeAudio: (source: string) => invoke<AudioProbeResult>('probe_local_audio', { source }),
  analyzeAudio: (source: string) => invoke<AudioAnalysisResult>('analyze_local_audio', { source }),
  processAudio: (payload: unknown) => invoke<MediaProcessResult>('process_local_audio', { payload }),
};
