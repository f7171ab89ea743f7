// Requests for the one shared error dialog, carried by a window event.
import { dispatchWindowEvent, onWindowEvent, shellEvents } from '../app/windowEvents';

export interface ErrorDialogRequest {
  title: string;
  message: string;
  details?: string;
  copyText?: string;
}

export function requestErrorDialog(request: ErrorDialogRequest): void {
  dispatchWindowEvent(shellEvents.openErrorDialog, request);
}

export function subscribeErrorDialog(handler: (request: ErrorDialogRequest) => void): () => void {
  return onWindowEvent<ErrorDialogRequest>(shellEvents.openErrorDialog, (detail) => {
    if (detail) handler(detail);
  });
}

/** Opens the dialog unless the trimmed message is empty; empty details and copy texts are left out. */
export function openErrorDialog(message: string, title: string, details?: string, copyText?: string): void {
  const m = (message ?? '').trim();
  if (!m) return;
  const request: ErrorDialogRequest = { title: (title ?? '').trim(), message: m };
  const d = (details ?? '').trim();
  const c = (copyText ?? '').trim();
  if (d) request.details = d;
  if (c) request.copyText = c;
  requestErrorDialog(request);
}
