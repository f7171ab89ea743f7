// The update dialog: the launch check (once the project list is read), the
// manual check from the settings, and the user's choice to ignore an update.
import { useCallback, useEffect, useState } from 'react';

import type { UpdateInfo } from '../shell/host';
import { useSettingsStore } from '../settingsStore';
import {
  checkForAppUpdate,
  manualCheckAnswer,
  promptsAtLaunch,
  promptsOnManualCheck,
  suppressUpdateVersion,
  type ManualCheckAnswer,
  type UpdateIgnoreRule,
} from '../shell/update';

export function useUpdatePrompt(projectsHydrated: boolean, autoCheckOnLaunch: boolean) {
  const [open, setOpen] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [latestVersion, setLatestVersion] = useState('');
  const [currentVersion, setCurrentVersion] = useState('');
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);

  const show = useCallback((latest: string, current: string, info: UpdateInfo | null) => {
    setLatestVersion(latest);
    setCurrentVersion(current);
    setUpdateInfo(info);
    setLoaded(true);
    setOpen(true);
  }, []);

  useEffect(() => {
    if (!projectsHydrated || !autoCheckOnLaunch) return;
    let cancelled = false;
    void checkForAppUpdate().then((result) => {
      if (cancelled || !promptsAtLaunch(result, useSettingsStore.getState().enableUpdateDialog)) return;
      show(result.latestVersion ?? '', result.currentVersion ?? '', result.updateInfo ?? null);
    });
    return () => {
      cancelled = true;
    };
  }, [projectsHydrated, autoCheckOnLaunch, show]);

  const manualCheck = useCallback(async (): Promise<ManualCheckAnswer> => {
    const result = await checkForAppUpdate();
    if (promptsOnManualCheck(result, useSettingsStore.getState().enableUpdateDialog)) {
      show(result.latestVersion ?? '', result.currentVersion ?? '', result.updateInfo ?? null);
    } else if (result.hasUpdate) {
      setLatestVersion(result.latestVersion ?? '');
      setCurrentVersion(result.currentVersion ?? '');
      setUpdateInfo(result.updateInfo ?? null);
    }
    return manualCheckAnswer(result);
  }, [show]);

  const applyIgnoreRule = useCallback(
    (rule: UpdateIgnoreRule) => {
      if (rule === 'forever-all') useSettingsStore.getState().setEnableUpdateDialog(false);
      else if (latestVersion) suppressUpdateVersion(latestVersion, rule === 'today-version' ? 'today' : 'forever');
    },
    [latestVersion],
  );

  return { open, loaded, latestVersion, currentVersion, updateInfo, close: () => setOpen(false), manualCheck, applyIgnoreRule };
}
