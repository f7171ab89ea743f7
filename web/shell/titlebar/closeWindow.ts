// Closing the window, by the title bar's close button or by the desktop (the window manager's close,
// Alt+F4, which the host hands to the page): the registered work first (the open project's save) within
// its bounded wait, then what the page keeps, then the window itself.
import { runBeforeCloseTasks } from '../app/beforeClose';
import { onWindowCloseRequested, windowClose } from '../host';
import { ignore } from '../errors';
import { sendPageItemsNow } from '../storage/localStore';

let closing = false;

export async function closeWindow(): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    await runBeforeCloseTasks();
    await sendPageItemsNow();
  } finally {
    await windowClose().catch(ignore('window control refused'));
    // Still open (the host refused): a later close tries again.
    closing = false;
  }
}

/** Takes the desktop's close requests for as long as the page runs, whatever it shows. */
export function closeOnDesktopRequests(): Promise<() => void> {
  return onWindowCloseRequested(() => void closeWindow());
}
