// The asset trash: restore or delete for good; a project's remaining reference
// and a restore of an asset no longer in the trash are the failures the user is
// told about.
import { RotateCcw, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ConfirmDialog, UiButton, UiCutText, UiModal } from '../../shell/ui';
import { useMyAssetsStore } from './assetsStore';
import { TypeIcon } from './AssetViews';
import { ignore, NotInTrashError } from '../../shell/errors';

/** "project.trash.*" age text of a deletion. */
export function deletedAgoKey(deletedAt: number, now = Date.now()): { key: string; count: number } {
  const minutes = Math.floor((now - deletedAt) / 60_000);
  if (minutes < 1) return { key: 'project.trash.justNow', count: 0 };
  if (minutes < 60) return { key: 'project.trash.minutesAgo', count: minutes };
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return { key: 'project.trash.hoursAgo', count: hours };
  return { key: 'project.trash.daysAgo', count: Math.floor(hours / 24) };
}

export function AssetTrashDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const deleted = useMyAssetsStore((s) => s.deletedAssets);
  const [restoring, setRestoring] = useState(false);
  const [pending, setPending] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  useEffect(() => {
    if (isOpen) void useMyAssetsStore.getState().loadDeletedAssets().catch(ignore('the trash shows what it has'));
  }, [isOpen]);
  const restore = async (id: string) => {
    setRestoring(true);
    try {
      await useMyAssetsStore.getState().restoreAsset(id);
      setNotice(null);
    } catch (error) {
      // Only this failure is told: the record the row showed is gone.
      if (!(error instanceof NotInTrashError)) throw error;
      setNotice('myAssets.trash.notInTrash');
    } finally {
      setRestoring(false);
    }
  };
  const purge = async () => {
    if (!pending) return;
    try {
      await useMyAssetsStore.getState().permanentlyDeleteAsset(pending);
      setNotice(null);
    } catch (error) {
      setNotice(String(error).toLowerCase().includes('still referenced by a project') ? 'myAssets.trash.referencedCannotPurge' : 'myAssets.trash.purgeFailed');
    }
  };
  return (
    <UiModal
      isOpen={isOpen}
      onClose={onClose}
      widthClassName="w-[min(92vw,640px)]"
      title={t('myAssets.trash.title')}
      footer={
        <UiButton size="sm" onClick={onClose}>
          {t('common.close')}
        </UiButton>
      }
    >
      {notice && (
        <div className="mb-2 rounded border border-red-400/40 bg-red-500/10 p-2 text-[length:var(--text-sm)] text-red-500" data-testid="asset-trash-notice">
          {t(notice)}
        </div>
      )}
      {deleted.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-8 text-[var(--text-muted)]">
          <Trash2 size={28} />
          {t('myAssets.trash.empty')}
        </div>
      ) : (
        <ul className="max-h-[60vh] space-y-1 overflow-y-auto ui-scrollbar" data-testid="asset-trash-list">
          {deleted.map((d) => {
            const age = deletedAgoKey(d.deletedAt);
            return (
              <li key={d.id} className="flex items-center gap-2 rounded px-2 py-1.5 hover:bg-[var(--surface-hover)]" data-testid="asset-trash-entry">
                <TypeIcon type={d.type} />
                <UiCutText text={d.name} className="flex-1" />
                <span className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('project.trash.deletedAgo', { time: t(age.key, { count: age.count }) })}</span>
                <button type="button" title={t('myAssets.trash.restore')} disabled={restoring} onClick={() => void restore(d.id)} className="p-1 disabled:opacity-40" data-testid="asset-trash-restore">
                  <RotateCcw size={14} />
                </button>
                <button type="button" title={t('myAssets.trash.permanentlyDelete')} onClick={() => setPending(d.id)} className="p-1 text-red-500">
                  <Trash2 size={14} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <ConfirmDialog
        isOpen={pending !== null}
        onClose={() => setPending(null)}
        onConfirm={purge}
        title={t('myAssets.trash.permanentlyDeleteTitle')}
        message={t('myAssets.trash.permanentlyDeleteMessage')}
        confirmText={t('myAssets.trash.permanentlyDelete')}
        cancelText={t('common.close')}
      />
    </UiModal>
  );
}
