// Stand-in for the storage location settings until the storage feature builds
// them: the storage root in use, as the settings store last recorded it.
import { useTranslation } from 'react-i18next';

import { useSettingsStore } from '../settings';

export function StorageLocationSection() {
  const { t } = useTranslation();
  const path = useSettingsStore((s) => s.localStoragePath);
  return (
    <div className="flex flex-col gap-1" data-testid="storage-location-section">
      <div className="text-[length:var(--text-sm)] font-medium">{t('settings.localStoragePath')}</div>
      <div className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('settings.localStoragePathDesc')}</div>
      <code className="rounded bg-[var(--bg-secondary)] px-2 py-1 text-[length:var(--text-xs)]">{path}</code>
    </div>
  );
}
