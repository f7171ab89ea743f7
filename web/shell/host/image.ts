// The image commands the canvas calls on: preparing node images from a local
// file or from bytes. Failures reject with the host's text.
import { invoke } from './channel';

export interface PreparedNodeImage {
  imagePath: string;
  previewImagePath: string;
  aspectRatio: string;
  userStoragePath?: string | null;
}

export const imageCommands = {
  prepareNodeImageFromPath: (args: { filePath: string; maxPreviewDimension: number; copyToStorage: boolean; selectedDir: string | null }) =>
    invoke<PreparedNodeImage>('prepare_node_image_from_path', { ...args }),
  prepareNodeImageBinary: (bytes: Uint8Array, extension: string, maxPreviewDimension: number) =>
    invoke<PreparedNodeImage>('prepare_node_image_binary', { bytes: Array.from(bytes), extension, maxPreviewDimension }),
};
