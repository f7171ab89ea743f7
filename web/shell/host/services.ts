// Typed wrappers of the host service operations the interface uses: the
// current window, the application's version, the opener, the folder dialog
// and the updater.
import type { InferOutput } from 'valibot';

import type { updateInfo } from './shellAnswers';
import { hostPageMode, invokeService, listen } from './channel';

export const windowMinimize = () => invokeService('window', 'minimize');
export const windowMaximize = () => invokeService('window', 'maximize');
export const windowUnmaximize = () => invokeService('window', 'unmaximize');
export const windowClose = () => invokeService('window', 'close');
export const windowStartDragging = () => invokeService('window', 'start_dragging');
export const windowIsMaximized = () => invokeService('window', 'is_maximized');

/** Calls the handler after every resize of the window; answers the unsubscribe function. */
export function onWindowResized(handler: (size: { width: number; height: number }) => void): Promise<() => void> {
  return listen('vz://resize', (payload) => {
    const p = (payload ?? {}) as { width?: unknown; height?: unknown };
    handler({ width: Number(p.width) || 0, height: Number(p.height) || 0 });
  });
}

/** Calls the handler when the desktop asks the window to close; the page then closes it itself. */
export function onWindowCloseRequested(handler: () => void): Promise<() => void> {
  return listen('vz://close-requested', () => handler());
}

export const getAppVersion = () => invokeService('app', 'version');

/** Opens a link: through the host's opener in the window, in a new tab of the browser that shows the page. */
export async function openUrl(url: string): Promise<null> {
  if (hostPageMode() === 'window') {
    await invokeService('opener', 'open_url', { url });
    return null;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
  return null;
}

/** Shows a file or folder in the system file manager. */
export const revealItemInDir = (path: string) => invokeService('opener', 'reveal_item_in_dir', { path });

/** Opens an existing folder in the system file manager (the host refuses files and missing paths). */
export const openPath = (path: string) => invokeService('opener', 'open_path', { path });

/** The parts joined into one path by the host. */
export const joinPath = (...paths: string[]) => invokeService('path', 'join', { paths });

/** The folder the user picks in the host's folder dialog, or null when the dialog is cancelled. */
export async function pickDirectory(title?: string): Promise<string | null> {
  const chosen = await invokeService('dialog', 'open', { options: { directory: true, multiple: false, ...(title ? { title } : {}) } });
  return typeof chosen === 'string' ? chosen : null;
}

/** The updater's answer when a newer release exists. */
export type UpdateInfo = InferOutput<typeof updateInfo>;

export type UpdaterEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export const updaterCheck = () => invokeService('updater', 'check');

/** Downloads and installs the update, reporting the updater's events for its handle. */
export async function updaterDownloadAndInstall(rid: number, onEvent: (event: UpdaterEvent) => void): Promise<void> {
  const stop = await listen('vz://updater-progress', (payload) => {
    const p = (payload ?? {}) as { rid?: unknown };
    if (p.rid === rid) onEvent(payload as UpdaterEvent);
  });
  try {
    await invokeService('updater', 'download_and_install', { rid });
  } finally {
    stop();
  }
}
