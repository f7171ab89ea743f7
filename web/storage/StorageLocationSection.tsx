// The storage part of the settings dialog: a collapsible section, closed at
// first, that shows the storage root, opens it in the file manager and moves
// it through the same migration as the storage page. The root is asked for on
// the first frame after mounting, whether the section is open or not.
import { ChevronDown, Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { revealItemInDir } from '../shell/host';
import { UiButton, cx } from '../shell/ui';
import { MessageLine, PathEditor, RootText, StorageMigrationDialog } from './LocationControls';
import type { StorageMessage } from './message';
import { storageGateway } from './storageGateway';
import { useStorageLocation } from './useStorageLocation';
import { ignore } from '../shell/errors';

export function StorageLocationSection() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [root, setRoot] = useState('');
  const [loading, setLoading] = useState(true);
  const [message, setMessage] = useState<StorageMessage | null>(null);
  const location = useStorageLocation({ root, setRoot, setMessage });

  useEffect(() => {
    let live = true;
    const frame = requestAnimationFrame(() => {
      storageGateway
        .root()
        .then((answer) => live && setRoot(answer))
        .catch(ignore('the section shows no root'))
        .finally(() => live && setLoading(false));
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
  }, []);

  return (
    <section className="mb-4 flex flex-col gap-2" data-testid="storage-location-section">
      <button type="button" className="flex items-center gap-2 text-left" aria-expanded={open} onClick={() => setOpen((v) => !v)} data-testid="storage-section-toggle">
        <span className="flex-1">
          <span className="block text-[length:var(--text-sm)] font-medium">{t('settings.storageManagementTitle')}</span>
          <span className="block text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('settings.storageManagementDesc')}</span>
        </span>
        <ChevronDown size={16} className={cx('transition-transform', open ? 'rotate-180' : undefined)} />
      </button>
      <div className={cx('flex flex-col gap-2', open ? undefined : 'hidden')} data-testid="storage-section-body">
        {loading ? (
          <div className="flex items-center gap-2 text-[length:var(--text-sm)] text-[var(--text-secondary)]" data-testid="storage-loading">
            <Loader2 size={14} className="animate-spin" />
            {t('common.loading')}
          </div>
        ) : location.editingPath ? (
          <PathEditor location={location} placeholderKey="settings.storageManagementPathPlaceholder" withCancel />
        ) : (
          <>
            <div className="flex items-center justify-between gap-2">
              <span className="text-[length:var(--text-sm)]">{t('settings.storageManagementCurrentPath')}</span>
              <div className="flex gap-2">
                <UiButton size="sm" variant="ghost" onClick={() => root && void revealItemInDir(root).catch(ignore('the system refused to open the folder'))} data-testid="storage-open-folder">
                  {t('settings.storageManagementOpenFolder')}
                </UiButton>
                <UiButton size="sm" onClick={location.startEditing} data-testid="storage-change-path">
                  {t('settings.storageManagementChangePath')}
                </UiButton>
              </div>
            </div>
            <RootText root={root} />
          </>
        )}
        <MessageLine message={message} />
        <p className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('settings.uploadSizeLimit')}</p>
        <hr className="border-[var(--border-soft)]" />
        <p className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('settings.storageManagementFullHint')}</p>
      </div>
      <StorageMigrationDialog location={location} root={root} message={message} over="window" />
    </section>
  );
}
