// What the cloud commands answer: the image host and the hand-off export.
import * as v from 'valibot';

import { integer, text } from './answerParts';

/** Whether reference media can be uploaded (the host's snake_case keys). */
export const imageHostStatus = v.object({ r2_configured: v.boolean(), can_upload_images: v.boolean() });

export const handoffExportAssetRecord = v.object({
  assetId: text,
  nodeId: text,
  mediaType: text,
  label: text,
  relativePath: text,
  error: v.null(),
});

/** The finished hand-off package: its folder, its two documents and the copies. */
export const handoffExportResult = v.object({
  directory: text,
  manifestPath: text,
  markdownPath: text,
  copiedAssetCount: integer,
  missingAssetCount: integer,
  assets: v.array(handoffExportAssetRecord),
});

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const cloudRecords = {
  ImageHostStatus: imageHostStatus,
  HandoffExportAssetRecord: handoffExportAssetRecord,
  HandoffExportResult: handoffExportResult,
} as const;

export const cloudAnswers = {
  // Checked by its callers: the generation wrapper has its own text for a wrong answer.
  get_image_host_status: v.unknown(),
  export_handoff_package: handoffExportResult,
} as const;
