// A dropped file without a path that is too large to read into the page whole
// goes to the host in pieces, read one at a time from the file.
import { assetCommands } from '../../shell/host';
import { readDataUrl } from './files';
import { ignore } from '../../shell/errors';

/** Bytes per piece: one quick message each, few enough messages for a large file. */
export const uploadPieceBytes = 8 * 1024 * 1024;

async function base64Of(blob: Blob): Promise<string> {
  const url = await readDataUrl(blob);
  return url.slice(url.indexOf(',') + 1);
}

/** Sends the file to the host's media store; answers its "asset:" reference. A failed upload is cancelled. */
export async function sendInPieces(file: File, kind: 'image' | 'video' | 'audio'): Promise<string> {
  const id = await assetCommands.beginMediaUpload(kind, file.name, file.size);
  try {
    for (let at = 0; at < file.size; at += uploadPieceBytes) {
      await assetCommands.appendMediaUpload(id, at, await base64Of(file.slice(at, at + uploadPieceBytes)));
    }
    return await assetCommands.finishMediaUpload(id);
  } catch (error) {
    await assetCommands.cancelMediaUpload(id).catch(ignore('the upload failure is what the caller sees'));
    throw error;
  }
}
