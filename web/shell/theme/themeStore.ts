// The interface theme, kept across restarts under "theme-storage".
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { persistedStorage } from '../storage/localStore';

export type Theme = 'dark' | 'light';

export interface ThemeState {
  theme: Theme;
  setTheme: (theme: Theme) => void;
  toggleTheme: () => void;
}

export const themeStorageKey = 'theme-storage';

export const useThemeStore = create<ThemeState>()(
  persist(
    (set, get) => ({
      theme: 'dark',
      setTheme: (theme) => set({ theme }),
      toggleTheme: () => set({ theme: get().theme === 'dark' ? 'light' : 'dark' }),
    }),
    {
      name: themeStorageKey,
      version: 0,
      storage: persistedStorage,
      partialize: (state) => ({ theme: state.theme }),
      merge: (persisted, current) => {
        const theme = (persisted as { theme?: unknown } | undefined)?.theme;
        return theme === 'dark' || theme === 'light' ? { ...current, theme } : current;
      },
    },
  ),
);
