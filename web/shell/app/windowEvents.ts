// Window events through which distant parts of the interface ask the shell
// (and each other) to open or close something. The detail is the payload.
export const shellEvents = {
  openErrorDialog: 'storyboard:open-error-dialog',
  openSettingsDialog: 'storyboard:open-settings-dialog',
  closeSettingsDialog: 'app:close-settings-dialog',
  createProject: 'app:create-project',
  openShortcutHelp: 'zezaze:open-shortcut-help',
  closeShortcutHelp: 'zezaze:close-shortcut-help',
  openSidebarPanel: 'sidebar:open-panel',
} as const;

export function dispatchWindowEvent(name: string, detail?: unknown): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}

/** Calls the handler with each event's detail; answers the function that stops listening. */
export function onWindowEvent<T = unknown>(name: string, handler: (detail: T | undefined) => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail ?? undefined);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
