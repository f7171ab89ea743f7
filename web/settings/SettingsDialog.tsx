// Stand-in for the settings feature's dialog (loaded on demand): the language
// choice of its general page; the other pages come with the settings feature.
import { useTranslation } from 'react-i18next';

import type { SettingsCategory } from '../shell/app/settingsRequest';
import { changeAppLanguage, normalizeLanguage } from '../shell/i18n';
import { UiButton, UiModal } from '../shell/ui';

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  initialCategory?: SettingsCategory;
  onCheckUpdate?: () => Promise<'has-update' | 'failed' | 'up-to-date'>;
}

export default function SettingsDialog({ isOpen, onClose, initialCategory = 'general' }: SettingsDialogProps) {
  const { t, i18n } = useTranslation();
  const english = normalizeLanguage(i18n.language) === 'en';
  return (
    <UiModal isOpen={isOpen} title={t('settings.title')} onClose={onClose} widthClassName="w-[560px]">
      <div data-category={initialCategory} className="flex items-center gap-2">
        <UiButton
          size="sm"
          variant={english ? 'muted' : 'primary'}
          data-testid="settings-language-zh"
          onClick={() => void changeAppLanguage('zh')}
        >
          {t('titleBar.switchToChinese')}
        </UiButton>
        <UiButton
          size="sm"
          variant={english ? 'primary' : 'muted'}
          data-testid="settings-language-en"
          onClick={() => void changeAppLanguage('en')}
        >
          {t('titleBar.switchToEnglish')}
        </UiButton>
      </div>
    </UiModal>
  );
}
