// The update prompt (loaded on first use, then kept mounted so its rule,
// progress and messages survive closing): install now, download by hand, or
// silence the reminder.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { openUrl, type UpdateInfo } from '../host';
import { UiButton, UiModal, UiSelect } from '../ui';
import { errorToText, installAppUpdate, isTrustedDownloadUrl, resolveManualDownloadUrl, updateFailureText, type InstallProgress } from './check';

export type UpdateIgnoreRule = 'today-version' | 'forever-version' | 'forever-all';
const ignoreRules: readonly UpdateIgnoreRule[] = ['today-version', 'forever-version', 'forever-all'];

export interface UpdateAvailableDialogProps {
  isOpen: boolean;
  onClose: () => void;
  latestVersion: string;
  currentVersion: string;
  updateInfo: UpdateInfo | null;
  onApplyIgnore: (rule: UpdateIgnoreRule) => void;
}

export default function UpdateAvailableDialog({
  isOpen,
  onClose,
  latestVersion,
  currentVersion,
  updateInfo,
  onApplyIgnore,
}: UpdateAvailableDialogProps) {
  const { t } = useTranslation();
  const [rule, setRule] = useState<UpdateIgnoreRule>('today-version');
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');

  const updateNow = async () => {
    if (!updateInfo) return;
    setInstalling(true);
    setError('');
    setNotice('');
    setProgress(null);
    try {
      await installAppUpdate(updateInfo, setProgress);
      setNotice(t('update.installTriggered'));
    } catch (e) {
      setError(t('update.updateFailed', { error: updateFailureText(e, t) }));
    } finally {
      setInstalling(false);
    }
  };

  const manualDownload = async () => {
    const url = resolveManualDownloadUrl(latestVersion, updateInfo);
    if (!url || !isTrustedDownloadUrl(url)) {
      setError(t('update.manualDownloadUnavailable'));
      return;
    }
    setError('');
    try {
      await openUrl(url);
    } catch (e) {
      setError(t('update.manualDownloadOpenFailed', { error: errorToText(e) }));
    }
  };

  const progressLine = !progress
    ? ''
    : progress.status === 'finished'
      ? t('update.downloadFinished')
      : progress.percent !== undefined
        ? t('update.downloadProgressPercent', { percent: Math.round(progress.percent) })
        : t('update.downloadProgressIndeterminate');

  return (
    <UiModal
      isOpen={isOpen}
      title={t('update.dialogTitle')}
      onClose={onClose}
      footer={
        <>
          <UiButton size="sm" onClick={onClose}>
            {t('common.cancel')}
          </UiButton>
          <UiButton size="sm" onClick={() => void manualDownload()} data-testid="update-manual">
            {t('update.goToManualDownload')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={installing || !updateInfo} onClick={() => void updateNow()}>
            {installing ? t('update.downloading') : t('update.updateNow')}
          </UiButton>
          <UiButton
            size="sm"
            variant="ghost"
            onClick={() => {
              onApplyIgnore(rule);
              onClose();
            }}
          >
            {t('update.applyIgnore')}
          </UiButton>
        </>
      }
    >
      <div className="flex flex-col gap-3" data-testid="update-dialog">
        <p className="text-[var(--text)]">{t('update.dialogDescription')}</p>
        {latestVersion || currentVersion ? (
          <p className="text-[var(--text-secondary)]">
            {t('update.versionLine', { currentVersion: currentVersion || '-', latestVersion: latestVersion || '-' })}
          </p>
        ) : null}
        <label className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('update.ignoreRule')}</label>
        <UiSelect value={rule} onChange={(e) => setRule((was) => ignoreRules.find((r) => r === e.target.value) ?? was)} aria-label={t('update.ignoreRule')}>
          <option value="today-version">{t('update.ignoreTodayVersion')}</option>
          <option value="forever-version">{t('update.ignoreThisVersionForever')}</option>
          <option value="forever-all">{t('update.ignoreAllForever')}</option>
        </UiSelect>
        {(progressLine && !error) || notice || error ? (
          <div className="rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--bg-secondary)] p-3 text-[length:var(--text-sm)]" data-testid="update-status">
            {progressLine && !error ? <p className="text-[var(--text-secondary)]">{progressLine}</p> : null}
            {notice ? <p className="text-[var(--success)]">{notice}</p> : null}
            {error ? <p className="text-[var(--error)]">{error}</p> : null}
          </div>
        ) : null}
      </div>
    </UiModal>
  );
}
