// A browser file without a path (picked through the page's file chooser or
// dropped on the page) is stored with the host and registered once: a small
// file goes as one data URL, a file too large to read into the page whole
// goes in pieces, read one at a time from the file.
import { assetCommands } from '../../shell/host';
import { prepareMediaSource } from '../../media';
import { readDataUrl } from './files';
import { inMemoryLimit } from './limits';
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

/** Stores a video or audio file of the page with the host; answers its "asset:" reference, which every media tool takes. */
export async function storeBrowserMedia(file: File, kind: 'video' | 'audio'): Promise<string> {
  if (file.size > inMemoryLimit) return sendInPieces(file, kind);
  const { mediaUrl } = await prepareMediaSource(await readDataUrl(file), kind);
  return mediaUrl;
}
