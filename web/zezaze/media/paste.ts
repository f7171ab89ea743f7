// An image pasted from the system clipboard goes into the one selected upload
// node that has no media yet; the upload node loads it (through the canvas bus).
import { selectedEmptyUploadNode, isTypingTarget, type PasteState } from '../view/shortcuts';
import { zezazeEventBus } from '../zezazeEventBus';
import { megabytes, pasteLimit } from './limits';

/** A name for a clipboard image that has none: "pasted-image.<subtype>". */
export function pastedImageName(type: string): string {
  const subtype = (type.split('/')[1] ?? '').split('+')[0] ?? '';
  return `pasted-image.${subtype || 'png'}`;
}

/** Handles a paste event; answers true when the image went to an upload node. */
export function handleImagePaste(event: ClipboardEvent, state: PasteState): boolean {
  if (isTypingTarget(event.target)) return false;
  const node = selectedEmptyUploadNode();
  if (!node) return false;
  const item = [...(event.clipboardData?.items ?? [])].find((i) => i.kind === 'file' && i.type.startsWith('image/'));
  const raw = item?.getAsFile();
  if (!item || !raw) return false;
  const file = raw.name ? raw : new File([raw], pastedImageName(item.type), { type: item.type });
  if (file.size > pasteLimit) {
    console.warn('[useZezazePasteHandler] 粘贴图片过大，已拒绝:', `${megabytes(file.size)}MB > ${megabytes(pasteLimit)}MB`);
    return false;
  }
  event.preventDefault();
  state.taken = true;
  zezazeEventBus.publish('upload-node/paste-image', { nodeId: node.id, file });
  return true;
}
