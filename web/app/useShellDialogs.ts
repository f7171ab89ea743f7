// The state of the shell's own dialogs (settings, new project, errors) and the
// requests from elsewhere that open and close them.
import { useCallback, useEffect, useState } from 'react';

import { subscribeErrorDialog, type ErrorDialogRequest } from '../shell/errors';
import { defaultProjectName } from '../shell/app/newProjectName';
import { onOpenSettingsDialog, type SettingsCategory } from '../shell/app/settingsRequest';
import { dispatchWindowEvent, onWindowEvent, shellEvents } from '../shell/app/windowEvents';

/** The settings dialog is mounted closed this long after start, so its first opening waits for neither its code nor its first mount; the canvas's code and the 3D figures are fetched then too. */
const settingsPreloadMs = 1_500;

/** The settings dialog: mounted once first asked for (or preloaded), opened on a category. */
export function useSettingsDialog(preload: () => void) {
  const [open, setOpen] = useState(false);
  const [category, setCategory] = useState<SettingsCategory>('general');
  const [loaded, setLoaded] = useState(false);

  const openSettings = useCallback((requested?: SettingsCategory) => {
    dispatchWindowEvent(shellEvents.closeShortcutHelp);
    setCategory(requested ?? 'general');
    setLoaded(true);
    setOpen(true);
  }, []);
  const close = useCallback(() => setOpen(false), []);

  useEffect(() => {
    const timer = setTimeout(() => {
      setLoaded(true);
      preload();
    }, settingsPreloadMs);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => onOpenSettingsDialog((request) => openSettings(request.category)), [openSettings]);
  useEffect(() => onWindowEvent(shellEvents.closeSettingsDialog, close), [close]);

  return { open, category, loaded, openSettings, close };
}

/** The new-project dialog, opened by a request from elsewhere or by Ctrl+N / Cmd+N, with a fresh default name. */
export function useNewProjectDialog() {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState('');

  const openDialog = useCallback(() => {
    setName(defaultProjectName());
    setOpen(true);
  }, []);

  useEffect(() => onWindowEvent(shellEvents.createProject, openDialog), [openDialog]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key === 'n') {
        event.preventDefault();
        openDialog();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [openDialog]);

  return { open, name, close: () => setOpen(false) };
}

/** The error dialog: each request replaces the one shown; its code is fetched with the first. */
export function useErrorDialogRequests() {
  const [request, setRequest] = useState<ErrorDialogRequest | null>(null);
  const [loaded, setLoaded] = useState(false);
  useEffect(
    () =>
      subscribeErrorDialog((next) => {
        setLoaded(true);
        setRequest(next);
      }),
    [],
  );
  return { request, loaded, dismiss: () => setRequest(null) };
}
