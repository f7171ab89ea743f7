// The floating card at the top right of the home screen: theme and settings.
import { Moon, Settings, Sun } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { UiIconButton } from '../ui';
import { useThemeStore } from './themeStore';

export function ThemeQuickControls({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { t } = useTranslation();
  const theme = useThemeStore((s) => s.theme);
  const toggleTheme = useThemeStore((s) => s.toggleTheme);
  return (
    <div className="absolute right-4 top-4 z-30 flex gap-1 rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[rgb(var(--surface-rgb)/0.9)] p-1 shadow-[var(--shadow-md)]">
      <UiIconButton
        className="border-transparent"
        data-tooltip={t(theme === 'dark' ? 'theme.switchToLight' : 'theme.switchToDark')}
        aria-label={t(theme === 'dark' ? 'theme.switchToLight' : 'theme.switchToDark')}
        onClick={toggleTheme}
        data-testid="quick-theme"
      >
        {theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />}
      </UiIconButton>
      <UiIconButton
        className="border-transparent"
        data-tooltip={t('settings.title')}
        aria-label={t('settings.title')}
        onClick={onOpenSettings}
        data-testid="quick-settings"
      >
        <Settings size={18} />
      </UiIconButton>
    </div>
  );
}
