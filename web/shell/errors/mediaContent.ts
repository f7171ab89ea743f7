// The host's refusal of a file that is not what it would be stored as ("Not a
// valid image file: a.png"; an image whose header no decoder reads is reported
// as "Failed to parse image dimensions: ..."), or that holds no bytes at all.
// Nothing was stored; the page names the file itself, in the user's language.
import { translate } from '../i18n';
import { normalizeErrorPayload } from './normalize';

export type RefusedFile = 'image' | 'video' | 'audio' | 'empty';

const refusalForm = /^Not a valid (image|video|audio) file(?::|$)/;
const refusedKinds: readonly RefusedFile[] = ['image', 'video', 'audio'];
const unreadableImageHeader = /^Failed to parse image dimensions:/;
// The commands' own texts for a file of 0 bytes.
const emptyForms = [/^Image bytes are empty$/, /^Media upload is empty:/, /^Resolved media bytes are empty$/, /the (content|file) is empty \(0 bytes\)$/];

/** What a refused file failed to be, or undefined for any other failure. */
export function refusedFile(error: unknown): RefusedFile | undefined {
  const { message } = normalizeErrorPayload(error);
  const match = refusalForm.exec(message);
  const kind = refusedKinds.find((k) => k === match?.[1]);
  if (kind) return kind;
  if (unreadableImageHeader.test(message)) return 'image';
  return emptyForms.some((form) => form.test(message)) ? 'empty' : undefined;
}

const refusalKeys: Record<RefusedFile, string> = {
  image: 'mediaFile.invalidImage',
  video: 'mediaFile.invalidVideo',
  audio: 'mediaFile.invalidAudio',
  empty: 'mediaFile.empty',
};

/** '"a.png" is not a valid image file' (or '… is empty') for a refusal, else undefined. */
export function refusedFileText(error: unknown, fileName: string): string | undefined {
  const refused = refusedFile(error);
  return refused ? translate(refusalKeys[refused], { name: fileName }) : undefined;
}
