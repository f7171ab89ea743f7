// The shell's start-up effects: the root element's theme, tone, radius, platform
// and accent; the project list and the start-up maintenance; and what follows
// the settings once they are restored (the balance, the chat-model catalogue).
import { useEffect, useLayoutEffect } from 'react';

import { ignore } from '../shell/errors';
import { applyAccent } from '../shell/app/accent';
import { isMacPlatform } from '../shell/app/platform';
import { useBalanceStore } from '../library';
import { followProjectDesigner, useChatModelCatalogStore } from '../generation';
import { loadStartupMaintenance } from '../storage';
import { settingsKeysReady, useSettingsStore } from '../settingsStore';
import { useProjectStore } from '../zezaze';

/** The chat-model catalogue is re-checked hourly. */
const catalogRefreshMs = 3_600_000;

export interface RootElementLook {
  theme: string;
  uiRadiusPreset: string;
  themeTonePreset: string;
  accentColor: string;
}

/**
 * The root element carries the look as classes and attributes, set before the first paint (the stored theme is
 * here before the first render), and the web view's own context menu is off (components draw their own).
 */
export function useRootElementLook({ theme, uiRadiusPreset, themeTonePreset, accentColor }: RootElementLook) {
  useLayoutEffect(() => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
  }, [theme]);
  useEffect(() => {
    const prevent = (event: Event) => event.preventDefault();
    document.addEventListener('contextmenu', prevent);
    return () => document.removeEventListener('contextmenu', prevent);
  }, []);
  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-ui-radius', uiRadiusPreset || 'default');
    document.documentElement.setAttribute('data-theme-tone', themeTonePreset || 'neutral');
  }, [uiRadiusPreset, themeTonePreset]);
  useEffect(() => {
    document.documentElement.setAttribute('data-platform', isMacPlatform() ? 'macos' : 'default');
  }, []);
  useLayoutEffect(() => applyAccent(document.documentElement, accentColor), [accentColor]);
}

/** The balance once the settings are restored and the platform's keys are read from the keyring; the chat-model catalogue when the platform key changes, and every hour. */
export function useSettingsFollowers() {
  const isHydrated = useSettingsStore((s) => s.isHydrated);
  const platformKeys = useSettingsStore((s) => s.apiKeys.quorin);
  const platformActiveKey = useSettingsStore((s) => s.activeApiKeyId.quorin);
  useEffect(() => {
    if (isHydrated) void settingsKeysReady().then(() => useBalanceStore.getState().refreshBalance());
  }, [isHydrated]);
  useEffect(() => {
    if (isHydrated) void useChatModelCatalogStore.getState().refresh('api-key-change');
  }, [isHydrated, platformKeys, platformActiveKey]);
  useEffect(() => {
    if (!isHydrated) return;
    const timer = setInterval(() => void useChatModelCatalogStore.getState().refresh('interval'), catalogRefreshMs);
    return () => clearInterval(timer);
  }, [isHydrated]);
}

/** The project list, then the start-up maintenance; the prompt designer each project stored is restored as it opens. */
export function useProjectStartup() {
  useEffect(() => {
    void useProjectStore
      .getState()
      .hydrate()
      .then(loadStartupMaintenance)
      .then((maintenance) => maintenance.runStartupMaintenance())
      .catch(ignore('maintenance is best effort'));
  }, []);
  useEffect(() => followProjectDesigner(), []);
}
