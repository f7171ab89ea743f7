// Requests to open the settings dialog from anywhere in the interface.
import { dispatchWindowEvent, onWindowEvent, shellEvents } from './windowEvents';

export type SettingsCategory = 'general' | 'storage' | 'providers' | 'appearance' | 'experimental' | 'version' | 'about';

export interface SettingsOpenRequest {
  category?: SettingsCategory;
}

export function openSettingsDialog(request?: SettingsOpenRequest): void {
  dispatchWindowEvent(shellEvents.openSettingsDialog, request ?? {});
}

export function onOpenSettingsDialog(handler: (request: SettingsOpenRequest) => void): () => void {
  return onWindowEvent<SettingsOpenRequest>(shellEvents.openSettingsDialog, (detail) => handler(detail ?? {}));
}
