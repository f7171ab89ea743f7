// The frame of a side panel whose feature has not landed yet: a header with the
// panel's name and a close button.
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { UiIconButton } from './buttons';

export function PendingPanel({ titleKey, onClose }: { titleKey: string; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-lg)]">
      <div className="flex items-center justify-between px-4 py-3">
        <h2 className="font-semibold text-[var(--text)]">{t(titleKey)}</h2>
        <UiIconButton className="!h-8 !w-8" onClick={onClose} aria-label={t('common.close')}>
          <X size={16} />
        </UiIconButton>
      </div>
    </div>
  );
}
