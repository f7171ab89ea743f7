// The pieces of moving the storage root that the storage page and the settings
// section share: the path editor, the migration dialog and the message line.
import { ArrowDown, Loader2 } from 'lucide-react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { UiButton, UiCheckbox, UiInput, UiPathText, cx } from '../shell/ui';
import { messageText, type StorageMessage } from './message';
import type { StorageLocation } from './useStorageLocation';

export function MessageLine({ message, testId = 'storage-message' }: { message: StorageMessage | null; testId?: string }) {
  const { t } = useTranslation();
  if (!message) return null;
  return (
    <p className="rounded-[var(--ui-radius-lg)] bg-[var(--bg-secondary)] px-3 py-2 text-[length:var(--text-sm)]" data-testid={testId} role="status">
      {messageText(message, t)}
    </p>
  );
}

/** The root as text, or "-" while it is not known. */
export function RootText({ root }: { root: string }) {
  return (
    <UiPathText path={root || '-'} className="block rounded bg-[var(--bg-secondary)] px-2 py-1 text-[length:var(--text-xs)]" data-testid="storage-root" />
  );
}

export function PathEditor({ location, placeholderKey, withCancel = false }: { location: StorageLocation; placeholderKey: string; withCancel?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-2" data-testid="storage-path-editor">
      <UiInput
        value={location.newPath}
        placeholder={t(placeholderKey)}
        onChange={(event) => location.setNewPath(event.target.value)}
        data-testid="storage-path-input"
      />
      <div className="flex flex-wrap gap-2">
        <UiButton size="sm" onClick={() => void location.browse()} data-testid="storage-path-browse">
          {t('common.browse')}
        </UiButton>
        <UiButton size="sm" variant="primary" disabled={!location.canStartMigration} onClick={location.requestMigration} data-testid="storage-start-migration">
          {t('storagePage.startMigration')}
        </UiButton>
        {withCancel ? (
          <UiButton size="sm" variant="ghost" onClick={location.stopEditing} data-testid="storage-path-cancel">
            {t('common.cancel')}
          </UiButton>
        ) : null}
      </div>
      <p className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('storagePage.pathChangeHint')}</p>
    </div>
  );
}

/**
 * The migration dialog, over the panel that holds it or over the whole window.
 * While the copy runs it shows only the progress text and cannot be closed.
 */
export function StorageMigrationDialog({
  location,
  root,
  message,
  over,
}: {
  location: StorageLocation;
  root: string;
  message: StorageMessage | null;
  over: 'panel' | 'window';
}) {
  const { t } = useTranslation();
  if (!location.showMigrationDialog) return null;
  const dialog = (
    <div
      className={cx('inset-0 flex items-center justify-center bg-[var(--overlay-backdrop)] p-4', over === 'panel' ? 'absolute z-50' : 'fixed z-dialog')}
      role="dialog"
      aria-modal="true"
      data-testid="storage-migration-dialog"
    >
      <div className="flex w-full max-w-[440px] flex-col gap-3 rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[var(--bg)] p-5 shadow-[var(--shadow-xl)]">
        <h3 className="text-[length:var(--text-lg)] font-semibold">{t('storagePage.migrationTitle')}</h3>
        {location.migrating ? (
          <div className="flex items-center gap-3 py-6 text-[length:var(--text-sm)]" data-testid="storage-migration-progress">
            <Loader2 size={18} className="shrink-0 animate-spin" />
            <span>{t(location.migrationProgress ?? 'storagePage.migratingProgress')}</span>
          </div>
        ) : (
          <>
            <div className="flex flex-col gap-1 text-[length:var(--text-sm)]">
              <span className="font-medium">{t('storagePage.locationTitle')}</span>
              <span className="text-[var(--text-secondary)]">{t('storagePage.migrationFrom')}</span>
              <RootText root={root} />
              <ArrowDown size={16} className="mx-auto my-1 text-[var(--text-muted)]" />
              <span className="font-medium">{t('storagePage.newLocation')}</span>
              <span className="text-[var(--text-secondary)]">{t('storagePage.migrationTo')}</span>
              <UiPathText path={location.pendingNewPath ?? ''} className="block rounded bg-[var(--bg-secondary)] px-2 py-1 text-[length:var(--text-xs)]" data-testid="storage-migration-target" />
            </div>
            <label className="flex items-start gap-2 text-[length:var(--text-sm)]">
              <UiCheckbox checked={location.cleanOldChecked} onCheckedChange={location.setCleanOldChecked} data-testid="storage-migration-clean-old" />
              <span>
                <span className="block">{t('storagePage.migrationCleanOld')}</span>
                <span className="block text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('storagePage.migrationCleanOldHint')}</span>
              </span>
            </label>
            <MessageLine message={message} testId="storage-migration-message" />
            <div className="flex justify-end gap-2">
              <UiButton size="sm" variant="ghost" onClick={location.cancelMigration} data-testid="storage-migration-cancel">
                {t('common.cancel')}
              </UiButton>
              <UiButton size="sm" variant="primary" onClick={() => void location.confirmMigration()} data-testid="storage-migration-confirm">
                {t('storagePage.migrationStart')}
              </UiButton>
            </div>
          </>
        )}
      </div>
    </div>
  );
  // Over the window it leaves the settings dialog, whose transformed card would hold a fixed overlay inside it.
  return over === 'window' ? createPortal(dialog, document.body) : dialog;
}
