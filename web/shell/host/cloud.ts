// Typed wrapper of the object-storage status: whether reference media can be
// uploaded before a generation that needs public URLs starts.
import * as v from 'valibot';

import { handoffExportResult, imageHostStatus } from './answers';
import { invoke } from './channel';

export interface ImageHostStatus {
  r2Configured: boolean;
  canUploadImages: boolean;
}

export async function getImageHostStatus(): Promise<ImageHostStatus> {
  const parsed = v.safeParse(imageHostStatus, await invoke('get_image_host_status'));
  if (!parsed.success) throw new Error('get_image_host_status: unexpected answer');
  const status = parsed.output;
  return { r2Configured: status.r2_configured, canUploadImages: status.can_upload_images };
}

export interface HandoffExportAsset {
  assetId: string;
  nodeId: string;
  mediaType: string;
  label: string;
}

export interface HandoffExportRequest {
  outputDirectory: string;
  packageName: string;
  manifestJson: string;
  markdown: string;
  assets: HandoffExportAsset[];
}

export type HandoffExportResult = v.InferOutput<typeof handoffExportResult>;

/** Writes the package folder; rejects with the host's text. */
export const exportHandoffPackageOnHost = (request: HandoffExportRequest) =>
  invoke('export_handoff_package', { request }) as Promise<HandoffExportResult>;
