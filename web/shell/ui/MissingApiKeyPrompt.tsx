// The banner that asks for a provider key and opens the providers' settings.
import { KeyRound } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { openSettingsDialog } from '../app/settingsRequest';
import { UiButton } from './buttons';

export function MissingApiKeyPrompt() {
  const { t } = useTranslation();
  return (
    <div
      className="mx-auto flex max-w-[680px] items-center gap-3 rounded-[var(--ui-radius-xl)] border border-[rgb(var(--accent-rgb)/0.35)] bg-[rgb(var(--surface-rgb)/0.94)] px-4 py-2.5 shadow-[var(--shadow-md)]"
      data-testid="missing-api-key"
    >
      <KeyRound size={16} className="shrink-0 text-[var(--accent-primary)]" />
      <span className="flex-1 text-[var(--text)]">{t('settings.missingAnyApiKeyMessage')}</span>
      <UiButton size="sm" variant="primary" onClick={() => openSettingsDialog({ category: 'providers' })}>
        {t('settings.openProvidersSettings')}
      </UiButton>
    </div>
  );
}
