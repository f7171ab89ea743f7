// The onboarding wizard (loaded on demand): four steps for a new user — the
// platform key, the storage location, a first project and quick-start hints.
// It steps aside as a pill whenever the settings dialog is asked for.
import { ArrowRight, Check, FolderOpen, HardDrive, Link2, MousePointer2, Sparkles, Workflow, X } from 'lucide-react';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { defaultProjectName } from '../shell/app/newProjectName';
import { onOpenSettingsDialog, openSettingsDialog } from '../shell/app/settingsRequest';
import { dispatchWindowEvent, shellEvents } from '../shell/app/windowEvents';
import { openUrl } from '../shell/host';
import { useThemeStore } from '../shell/theme/themeStore';
import { UiButton, UiModal, cx } from '../shell/ui';
import { useProjectStore } from '../zezaze';
import { platformLinks } from './links';
import { countConfiguredApiKeys, platformProviderId, useSettingsStore } from '../settingsStore';

export const ONBOARDING_STEPS = ['apiKey', 'storage', 'project', 'quickStart'] as const;
export type OnboardingStep = (typeof ONBOARDING_STEPS)[number];
export const TOTAL_ONBOARDING_STEPS = ONBOARDING_STEPS.length;
export const ONBOARDING_STEP_CONFIG: Record<OnboardingStep, { skippable: boolean; label: string }> = {
  apiKey: { skippable: false, label: 'API 密钥' },
  storage: { skippable: true, label: '存储路径' },
  project: { skippable: false, label: '创建项目' },
  quickStart: { skippable: true, label: '快速上手' },
};

const quickStartCards = [
  { id: 'zezazeArea', icon: MousePointer2 },
  { id: 'nodeTypes', icon: Workflow },
  { id: 'aiGenerate', icon: Sparkles },
  { id: 'connections', icon: Link2 },
] as const;

export function useOnboarding(onClose: () => void) {
  const [currentStepIndex, setIndex] = useState(0);
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const projectCount = useProjectStore((s) => s.projects.length);
  const currentStep = ONBOARDING_STEPS[currentStepIndex]!;
  const isLast = currentStepIndex >= TOTAL_ONBOARDING_STEPS - 1;
  const isFirst = currentStepIndex <= 0;

  const isStepCompleted = useCallback(
    (step: OnboardingStep) => {
      if (step === 'apiKey') return countConfiguredApiKeys(apiKeys, [platformProviderId]) > 0;
      if (step === 'project') return projectCount > 0;
      return true;
    },
    [apiKeys, projectCount],
  );
  const handleNext = useCallback(() => {
    if (currentStepIndex >= TOTAL_ONBOARDING_STEPS - 1) {
      useSettingsStore.getState().setOnboardingCompleted(true);
      onClose();
      return;
    }
    setIndex((i) => Math.min(i + 1, TOTAL_ONBOARDING_STEPS - 1));
  }, [currentStepIndex, onClose]);
  const handleBack = useCallback(() => setIndex((i) => Math.max(i - 1, 0)), []);
  const handleSkip = useCallback(() => {
    if (!isLast) handleNext();
  }, [isLast, handleNext]);

  return { currentStepIndex, currentStep, isLast, isFirst, isStepCompleted, handleNext, handleBack, handleSkip };
}

function StepTitle({ step }: { step: OnboardingStep }) {
  const { t } = useTranslation();
  return (
    <div className="mb-3">
      <h2 className="text-xl font-semibold">{t(`onboarding.${step}.title`)}</h2>
      <p className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t(`onboarding.${step}.subtitle`)}</p>
    </div>
  );
}

function Box({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cx('rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3 text-[length:var(--text-sm)]', className)}>{children}</div>;
}

function CompletedLine({ completedKey, onNext }: { completedKey: string; onNext: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="text-[length:var(--text-sm)] text-emerald-600">
      {t(completedKey)}
      {' ——'}
      <button type="button" className="ml-1 text-[var(--accent-primary)] underline" onClick={onNext}>
        {t('onboarding.next')}
        {' →'}
      </button>
    </div>
  );
}

function ApiKeyStep({ complete, onNext }: { complete: boolean; onNext: () => void }) {
  const { t } = useTranslation();
  const [guideOpen, setGuideOpen] = useState(false);
  const numbered = (n: string, label: string, onClick: () => void, testId?: string) => (
    <UiButton size="sm" variant="muted" onClick={onClick} data-testid={testId}>
      {n ? <span className="flex h-5 w-5 items-center justify-center rounded-full bg-[var(--accent-primary)] text-white">{n}</span> : null}
      {label}
    </UiButton>
  );
  return (
    <div className="flex flex-col gap-3">
      <StepTitle step="apiKey" />
      <Box>{t('onboarding.apiKey.description')}</Box>
      <Box className={complete ? 'border-emerald-500/50 text-emerald-600' : ''}>
        {complete ? (
          <span className="flex items-center gap-1">
            <Check size={16} />
            {t('onboarding.apiKey.completed')}
          </span>
        ) : (
          t('onboarding.apiKey.notConfigured')
        )}
      </Box>
      <div className="flex flex-wrap gap-2">
        {!complete ? numbered('1', t('onboarding.apiKey.registerLink'), () => void openUrl(platformLinks.signUp)) : null}
        {!complete ? numbered('2', t('onboarding.apiKey.getKeyLink'), () => setGuideOpen(true)) : null}
        {numbered(
          complete ? '' : '3',
          complete ? t('onboarding.next') : t('onboarding.apiKey.goToSettings'),
          () => {
            openSettingsDialog({ category: 'providers' });
            if (complete) onNext();
          },
          'onboarding-go-to-settings',
        )}
      </div>
      {complete ? <CompletedLine completedKey="onboarding.apiKey.completed" onNext={onNext} /> : null}
      <UiModal isOpen={guideOpen} onClose={() => setGuideOpen(false)} title={t('onboarding.apiKey.getKeyModal.title')} widthClassName="w-[min(92vw,760px)]">
        <p className="mb-3 text-[length:var(--text-sm)]">{t('onboarding.apiKey.getKeyModal.description')}</p>
        <div className="grid grid-cols-2 gap-3">
          {(['vertical', 'horizontal'] as const).map((kind) => (
            <figure key={kind} className="flex flex-col gap-1">
              <div className="max-h-[340px] overflow-auto rounded border border-[var(--border-soft)]">
                <img src={`/api-key-guide-${kind}.svg`} alt={t(`onboarding.apiKey.getKeyModal.${kind}ImageAlt`)} className="w-full" />
              </div>
              <figcaption className="text-center text-[length:var(--text-xs)]">{t(`onboarding.apiKey.getKeyModal.${kind}ImageLabel`)}</figcaption>
            </figure>
          ))}
        </div>
        <UiButton className="mt-3" variant="primary" size="sm" onClick={() => void openUrl(platformLinks.keys)}>
          {t('onboarding.apiKey.getKeyModal.goCreate')}
        </UiButton>
      </UiModal>
    </div>
  );
}

function StorageStep({ onNext, onSkip }: { onNext: () => void; onSkip: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3">
      <StepTitle step="storage" />
      <Box>
        <div className="mb-1 flex items-center gap-1 font-medium">
          <HardDrive size={16} />
          {t('onboarding.storage.storageRoot.label')}
        </div>
        <p className="text-[var(--text-secondary)]">{t('onboarding.storage.storageRoot.description')}</p>
        <div className="my-2 rounded bg-[var(--bg-secondary)] p-2 text-[length:var(--text-xs)]">
          <p>{t('onboarding.storage.storageRoot.unified')}</p>
          <p>{t('onboarding.storage.storageRoot.migration')}</p>
        </div>
        <UiButton size="sm" variant="muted" onClick={() => openSettingsDialog({ category: 'storage' })}>
          {t('onboarding.storage.storageRoot.goToSettings')}
        </UiButton>
      </Box>
      <div className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">
        {t('onboarding.storage.footer')}{' '}
        <button type="button" className="text-[var(--accent-primary)] underline" onClick={onNext}>
          {t('onboarding.next')}
          {' ->'}
        </button>
        {' / '}
        <button type="button" className="text-[var(--accent-primary)] underline" onClick={onSkip}>
          {t('onboarding.skip')}
        </button>
      </div>
    </div>
  );
}

function ProjectStep({ onNext }: { onNext: () => void }) {
  const { t } = useTranslation();
  const count = useProjectStore((s) => s.projects.length);
  const [pressedAt, setPressedAt] = useState<number | null>(null);
  // The button waits until the list changes.
  const creating = pressedAt !== null && count === pressedAt;
  return (
    <div className="flex flex-col gap-3">
      <StepTitle step="project" />
      <Box>{t('onboarding.project.description')}</Box>
      <Box className={count > 0 ? 'border-emerald-500/50 text-emerald-600' : ''}>
        {count > 0 ? (
          <span className="flex items-center gap-1" data-testid="onboarding-project-count">
            <Check size={16} />
            {t('onboarding.project.completed')} ({count} {t('project.project')})
          </span>
        ) : (
          <span className="flex items-center gap-1">
            <FolderOpen size={16} />
            {t('onboarding.project.noProject')}
          </span>
        )}
      </Box>
      {count === 0 ? (
        <UiButton
          size="sm"
          variant="primary"
          className="self-start"
          disabled={creating}
          data-testid="onboarding-create-project"
          onClick={() => {
            setPressedAt(count);
            void useProjectStore
              .getState()
              .createProject(defaultProjectName())
              .catch(() => setPressedAt(null));
          }}
        >
          {creating ? t('common.loading') : t('onboarding.project.createNew')}
        </UiButton>
      ) : (
        <>
          <UiButton size="sm" variant="muted" className="self-start" onClick={onNext}>
            {t('onboarding.next')}
          </UiButton>
          <CompletedLine completedKey="onboarding.project.completed" onNext={onNext} />
        </>
      )}
    </div>
  );
}

function QuickStartStep({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3">
      <StepTitle step="quickStart" />
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {quickStartCards.map(({ id, icon: Icon }) => (
          <Box key={id}>
            <div className="mb-1 flex items-center gap-1 font-medium">
              <Icon size={16} />
              {t(`onboarding.quickStart.${id}.title`)}
            </div>
            <p className="text-[var(--text-secondary)]">{t(`onboarding.quickStart.${id}.desc`)}</p>
          </Box>
        ))}
      </div>
      <UiButton size="sm" variant="primary" className="self-start" onClick={onClose}>
        {t('onboarding.quickStart.startUsing')}
      </UiButton>
    </div>
  );
}

/** The settings dialog the wizard stepped aside for goes when the wizard comes back or ends, so it is not left behind it. */
const closeSettings = () => dispatchWindowEvent(shellEvents.closeSettingsDialog);

export function OnboardingWizard({ onClose: close }: { onClose: () => void }) {
  const { t } = useTranslation();
  const theme = useThemeStore((s) => s.theme);
  const [paused, setPaused] = useState(false);
  const onClose = useCallback(() => {
    closeSettings();
    close();
  }, [close]);
  const onboarding = useOnboarding(onClose);
  const { currentStepIndex, currentStep, isFirst, isLast, isStepCompleted, handleNext, handleBack, handleSkip } = onboarding;

  // Any request for the settings dialog, ours or another's, puts the wizard aside.
  useEffect(() => onOpenSettingsDialog(() => setPaused(true)), []);

  const stepText = t('onboarding.step', { current: currentStepIndex + 1, total: TOTAL_ONBOARDING_STEPS });
  if (paused) {
    return (
      <button
        type="button"
        data-testid="onboarding-resume"
        className="fixed bottom-6 left-1/2 z-guide-pill -translate-x-1/2 rounded-full bg-[var(--accent-primary)] px-4 py-2 text-[length:var(--text-sm)] text-white shadow-[var(--shadow-md)]"
        onClick={() => {
          closeSettings();
          setPaused(false);
        }}
      >
        {t('onboarding.resumeGuide')} ({stepText})
      </button>
    );
  }

  const blocked = (currentStep === 'apiKey' || currentStep === 'project') && !isStepCompleted(currentStep);
  return (
    <div
      className={cx('fixed inset-0 z-[60] flex items-start justify-center pt-20', theme === 'dark' ? 'bg-[var(--overlay-backdrop)] backdrop-blur-md' : '')}
      style={theme === 'light' ? { background: 'linear-gradient(to bottom, #ffffff, #f5f5f5, #e8e8e8)' } : undefined}
      data-testid="onboarding-wizard"
      data-step={currentStep}
    >
      <div className="flex max-h-[85vh] w-[min(92vw,640px)] flex-col gap-4 overflow-y-auto rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[var(--bg)] p-6 shadow-[var(--shadow-lg)]">
        <header className="flex items-center justify-between">
          <span className="text-[length:var(--text-sm)] text-[var(--text-secondary)]" data-testid="onboarding-step">
            {stepText}
          </span>
          <button
            type="button"
            aria-label={t('onboarding.skipAll')}
            data-tooltip={t('onboarding.skipAll')}
            data-testid="onboarding-close"
            className="text-[var(--text-muted)]"
            onClick={onClose}
          >
            <X size={18} />
          </button>
        </header>
        <div className="flex items-center">
          {ONBOARDING_STEPS.map((step, index) => (
            <div key={step} className={cx('flex items-center', index < TOTAL_ONBOARDING_STEPS - 1 ? 'flex-1' : '')}>
              <span
                className={cx(
                  'h-3 w-3 shrink-0 rounded-full',
                  index < currentStepIndex && 'bg-[var(--accent-primary)]',
                  index === currentStepIndex && 'bg-[var(--accent-primary)] ring-4 ring-[rgb(var(--accent-rgb)/0.25)]',
                  index > currentStepIndex && 'bg-[var(--border-strong)]',
                )}
                title={ONBOARDING_STEP_CONFIG[step].label}
              />
              {index < TOTAL_ONBOARDING_STEPS - 1 ? (
                <span className={cx('mx-1 h-0.5 flex-1', index < currentStepIndex ? 'bg-[var(--accent-primary)]' : 'bg-[var(--border-soft)]')} />
              ) : null}
            </div>
          ))}
        </div>
        {currentStep === 'apiKey' ? <ApiKeyStep complete={isStepCompleted('apiKey')} onNext={handleNext} /> : null}
        {currentStep === 'storage' ? <StorageStep onNext={handleNext} onSkip={handleSkip} /> : null}
        {currentStep === 'project' ? <ProjectStep onNext={handleNext} /> : null}
        {currentStep === 'quickStart' ? <QuickStartStep onClose={onClose} /> : null}
        <footer className="flex items-center justify-between border-t border-[var(--border-soft)] pt-3">
          <UiButton size="sm" variant="ghost" disabled={isFirst} onClick={handleBack} data-testid="onboarding-prev">
            {t('onboarding.prev')}
          </UiButton>
          <div className="flex gap-2">
            {!isLast ? (
              <UiButton size="sm" variant="ghost" onClick={handleSkip} data-testid="onboarding-skip">
                {t('onboarding.skip')}
              </UiButton>
            ) : null}
            <UiButton size="sm" variant="primary" disabled={blocked} onClick={handleNext} data-testid="onboarding-next">
              {isLast ? t('onboarding.complete') : t('onboarding.next')}
              {!isLast ? <ArrowRight size={14} /> : null}
            </UiButton>
          </div>
        </footer>
      </div>
    </div>
  );
}

export default OnboardingWizard;

