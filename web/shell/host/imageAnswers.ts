// What the images commands answer: prepared node pictures, storyboard sheets, local image reads and transforms, saved files.
import * as v from 'valibot';

import { integer, text, nullableText } from './answerParts';

export const preparedNodeImage = v.object({ imagePath: text, previewImagePath: text, aspectRatio: text, userStoragePath: v.optional(nullableText) });

/** The grid and frame notes stored in a storyboard image. */
export const storyboardImageMetadata = v.object({ gridRows: integer, gridCols: integer, frameNotes: v.array(text) });

export const localImageInfo = v.object({
  width: integer,
  height: integer,
  format: text,
  mimeType: text,
  byteSize: integer,
  hasAlpha: v.boolean(),
  aspectRatio: v.number(),
});

export const localImageTransformResult = v.object({ source: text, width: integer, height: integer, format: text, mimeType: text, byteSize: integer });

export const mergedStoryboardImage = v.object({
  imagePath: text,
  zezazeWidth: integer,
  zezazeHeight: integer,
  cellWidth: integer,
  cellHeight: integer,
  gap: integer,
  padding: integer,
  noteHeight: integer,
  fontSize: integer,
  textOverlayApplied: v.boolean(),
});

/** A local export's readback {path, byteLength}: the exporter checks it itself and names a wrong one as its own failure. */
const exportReadback = v.unknown();

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const imageRecords = {
  PreparedNodeImage: preparedNodeImage,
  StoryboardImageMetadata: storyboardImageMetadata,
  LocalImageInfo: localImageInfo,
  LocalImageTransformResult: localImageTransformResult,
  MergedStoryboardImage: mergedStoryboardImage,
} as const;

export const imageAnswers = {
  persist_image_source: text,
  persist_media_source: text,
  begin_media_upload: text,
  append_media_upload: integer,
  finish_media_upload: text,
  cancel_media_upload: v.unknown(),
  prepare_node_image_from_path: preparedNodeImage,
  prepare_node_image_binary: preparedNodeImage,
  prepare_node_image_source: preparedNodeImage,
  prepare_director3d_image: preparedNodeImage,
  persist_image_binary: text,
  embed_storyboard_image_metadata: text,
  read_storyboard_image_metadata: v.nullable(storyboardImageMetadata),
  save_image_source_to_path: text,
  save_image_source_to_directory: text,
  split_image_source: v.array(text),
  merge_storyboard_images: mergedStoryboardImage,
  crop_image_source: text,
  inspect_local_image: localImageInfo,
  transform_local_image: localImageTransformResult,
  compress_image_for_api: text,
  load_image: text,
  save_image_source_to_path_with_receipt: exportReadback,
  save_image_source_to_directory_with_receipt: exportReadback,
} as const;
