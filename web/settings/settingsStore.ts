// Stand-in for the settings store until the settings feature lands: the
// settings the shell and the canvas read, persisted under "settings-storage", with the two
// actions the shell calls. The full store keeps this key and these names.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { persistedStorage } from '../shell/storage/localStore';

export interface ApiKeyEntry {
  id: string;
  name?: string;
  key?: string;
  /** The key lives in the system's credential store. */
  configured?: boolean;
}

export interface SettingsState {
  isHydrated: boolean;
  uiRadiusPreset: 'none' | 'default' | 'large';
  themeTonePreset: 'neutral' | 'warm' | 'cool';
  accentColor: string;
  autoCheckAppUpdateOnLaunch: boolean;
  enableUpdateDialog: boolean;
  onboardingCompleted: boolean;
  apiKeys: Record<string, ApiKeyEntry[]>;
  activeApiKeyId: Record<string, string | undefined>;
  /** Read by the canvas: "straight", "orthogonal", "smartOrthogonal" or "spline" (anything else reads as spline). */
  zezazeEdgeRoutingMode: string;
  nodeSelectionColor: string;
  snapNodesToGridOnDragEnd: boolean;
  /** Folders offered by a node's download menu: trimmed, unique, at most 8. */
  downloadPresetPaths: string[];
  showConsumptionOverlay: boolean;
  /** The storage path the page shows and joins relative media paths to. */
  localStoragePath: string;
  setLocalStoragePath: (path: string) => void;
  setEnableUpdateDialog: (enabled: boolean) => void;
  setOnboardingCompleted: (completed: boolean) => void;
}

export const settingsStorageKey = 'settings-storage';

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => ({
      isHydrated: false,
      uiRadiusPreset: 'default',
      themeTonePreset: 'neutral',
      accentColor: '#8b5cf6',
      autoCheckAppUpdateOnLaunch: true,
      enableUpdateDialog: true,
      onboardingCompleted: false,
      apiKeys: {},
      activeApiKeyId: {},
      zezazeEdgeRoutingMode: 'spline',
      nodeSelectionColor: '#3b82f6',
      snapNodesToGridOnDragEnd: true,
      downloadPresetPaths: [],
      showConsumptionOverlay: true,
      localStoragePath: '',
      setLocalStoragePath: (path) => set({ localStoragePath: path }),
      setEnableUpdateDialog: (enabled) => set({ enableUpdateDialog: enabled }),
      setOnboardingCompleted: (completed) => set({ onboardingCompleted: completed }),
    }),
    {
      name: settingsStorageKey,
      version: 0,
      storage: persistedStorage,
      partialize: ({ isHydrated: _, setEnableUpdateDialog: _a, setOnboardingCompleted: _b, setLocalStoragePath: _c, ...kept }) => kept,
    },
  ),
);

const markHydrated = () => useSettingsStore.setState({ isHydrated: true });
if (useSettingsStore.persist.hasHydrated()) markHydrated();
else useSettingsStore.persist.onFinishHydration(markHydrated);

/** Key entries of the given providers (all when none) that hold a key or are stored in the credential store. */
export function countConfiguredApiKeys(apiKeys: Record<string, ApiKeyEntry[] | undefined>, providerIds?: string[]): number {
  const ids = providerIds?.length ? providerIds : Object.keys(apiKeys);
  let count = 0;
  for (const id of ids) {
    for (const entry of apiKeys[id] ?? []) {
      if ((entry.key ?? '').trim() || entry.configured) count += 1;
    }
  }
  return count;
}

/** Providers of the generation catalogue; the catalogue feature owns the full list. */
export const generationProviderIds = ['quorin', 'volcengine', 'dashscope', 'kling'];
