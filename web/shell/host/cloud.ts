// Typed wrapper of the object-storage status: whether reference media can be
// uploaded before a generation that needs public URLs starts.
import type * as v from 'valibot';

import type { handoffExportResult } from './cloudAnswers';
import { invoke, isInsideHost } from './channel';
import { outsideHostMessage } from './generation';

export interface ImageHostStatus {
  r2Configured: boolean;
  canUploadImages: boolean;
}

/** Refused outside the desktop host, like the generations that ask. */
export async function getImageHostStatus(): Promise<ImageHostStatus> {
  if (!isInsideHost()) throw new Error(outsideHostMessage);
  const answer = await invoke('get_image_host_status');
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) throw new Error('get_image_host_status returned invalid payload');
  const status: { r2_configured?: unknown; can_upload_images?: unknown } = answer;
  return { r2Configured: status.r2_configured === true, canUploadImages: status.can_upload_images === true };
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
