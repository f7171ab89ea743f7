// Manual recovery of an image result whose file is gone: the user picks the
// image again. In the desktop window the host's open dialog gives a path,
// which is shown at once and then prepared under the storage root; the served
// page (whose host dialogs answer "cancelled") uses a file input.
import { hostPageMode, imageCommandsGateway, invokeService, isInsideHost } from '../../shell/host';
import { prepareNodeImageFromFile } from '../../media';
import { useZezazeStore } from '../../zezaze';

export const recoverImageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'tiff', 'avif'];

const folderOf = (path: string) => path.replace(/[\\/][^\\/]*$/, '');

function write(nodeId: string, patch: Record<string, unknown>) {
  const store = useZezazeStore.getState();
  if (store.nodes.some((n) => n.id === nodeId)) store.updateNodeData(nodeId, patch);
}

function pickFileInPage(): Promise<File | undefined> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/*';
    input.addEventListener('change', () => resolve(input.files?.[0]), { once: true });
    input.addEventListener('cancel', () => resolve(undefined), { once: true });
    input.click();
  });
}

export async function recoverResultImage(nodeId: string): Promise<void> {
  try {
    if (isInsideHost() && hostPageMode() === 'window') {
      const chosen = await invokeService('dialog', 'open', { options: { multiple: false, directory: false, filters: [{ name: 'Images', extensions: recoverImageExtensions }] } });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      write(nodeId, { imageUrl: path });
      const prepared = await imageCommandsGateway.prepareNodeImageFromPath(path, 512, true, folderOf(path));
      write(nodeId, { imageUrl: prepared.imagePath, previewImageUrl: prepared.previewImagePath, aspectRatio: prepared.aspectRatio });
      return;
    }
    const file = await pickFileInPage();
    if (!file) return;
    const prepared = await prepareNodeImageFromFile(file, 512);
    write(nodeId, { imageUrl: prepared.imageUrl, previewImageUrl: prepared.previewImageUrl, aspectRatio: prepared.aspectRatio });
  } catch (error) {
    console.error('Manual recover failed:', error);
  }
}
