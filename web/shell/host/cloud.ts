// Typed wrapper of the object-storage status: whether reference media can be
// uploaded before a generation that needs public URLs starts.
import { invoke } from './channel';

export interface ImageHostStatus {
  r2Configured: boolean;
  canUploadImages: boolean;
}

export async function getImageHostStatus(): Promise<ImageHostStatus> {
  const status = await invoke('get_image_host_status');
  return { r2Configured: status.r2_configured, canUploadImages: status.can_upload_images };
}
