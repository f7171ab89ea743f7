// The image commands the canvas calls on: preparing node images from a local
// file or from bytes. Failures reject with the host's text.
import type { InferOutput } from 'valibot';

import type { preparedNodeImage } from './answers';
import { invoke } from './channel';

export type PreparedNodeImage = InferOutput<typeof preparedNodeImage>;

export const imageCommands = {
  prepareNodeImageFromPath: (args: { filePath: string; maxPreviewDimension: number; copyToStorage: boolean; selectedDir: string | null }) =>
    invoke('prepare_node_image_from_path', { ...args }),
  prepareNodeImageBinary: (bytes: Uint8Array, extension: string, maxPreviewDimension: number) =>
    invoke('prepare_node_image_binary', { bytes: Array.from(bytes), extension, maxPreviewDimension }),
};
