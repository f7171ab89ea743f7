// Stand-in for the settings feature's onboarding wizard (loaded on demand):
// a welcome card whose close marks onboarding as done.
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal } from '../shell/ui';

export default function OnboardingWizard({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <UiModal
      isOpen
      title={t('onboarding.title')}
      onClose={onClose}
      footer={
        <UiButton size="sm" variant="primary" onClick={onClose} data-testid="onboarding-close">
          {t('common.close')}
        </UiButton>
      }
    />
  );
}
