// The storage panel of the sidebar: where media and databases live (and moving
// them), how the space is used, and the reviewed clean-up. It holds its state
// only while open; a reopened panel loads again and has no plan.
import { FolderOpen, Loader2, RefreshCw, Wrench, X } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { revealItemInDir, type StorageStats } from '../shell/host';
import { UiButton, UiIconButton } from '../shell/ui';
import { zezazeEventBus } from '../zezaze';
import { CleanupSection } from './CleanupSection';
import { MessageLine, PathEditor, RootText, StorageMigrationDialog } from './LocationControls';
import type { StorageMessage } from './message';
import { SpaceOverview } from './SpaceOverview';
import { storageGateway } from './storageGateway';
import { useStorageCleanup } from './useStorageCleanup';
import { useStorageLocation } from './useStorageLocation';
import { fallback, ignore } from '../shell/errors';

export function StoragePage({ onClose }: { onClose?: () => void }) {
  const { t } = useTranslation();
  const [stats, setStats] = useState<StorageStats | null>(null);
  const [storageRoot, setStorageRoot] = useState('');
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [message, setMessage] = useState<StorageMessage | null>(null);

  const reload = useCallback(async () => {
    const [nextStats, root] = await Promise.all([
      storageGateway.statistics().catch(fallback(null, 'the page shows no figures')),
      storageGateway.root().catch(fallback('', 'the page shows no root')),
    ]);
    setStats(nextStats);
    if (root) setStorageRoot(root);
  }, []);

  const loadWithOverlay = useCallback(async () => {
    setLoading(true);
    await reload();
    setLoading(false);
  }, [reload]);

  useEffect(() => {
    const timer = setTimeout(() => void loadWithOverlay(), 0);
    return () => clearTimeout(timer);
  }, [loadWithOverlay]);

  const cleanup = useStorageCleanup({ setMessage, reload });
  const location = useStorageLocation({ root: storageRoot, setRoot: setStorageRoot, setMessage, afterMigration: loadWithOverlay });

  const refresh = async () => {
    setMessage(null);
    setRefreshing(true);
    await reload();
    if (cleanup.cleanupPlan) await cleanup.scan(false);
    setRefreshing(false);
  };

  return (
    <div className="relative flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-lg)]" data-testid="storage-page">
      <div className="flex items-center gap-2 px-4 py-3">
        <h2 className="flex-1 font-semibold text-[var(--text)]">{t('storagePage.title')}</h2>
        <UiIconButton
          className="!h-8 !w-8"
          disabled={refreshing}
          onClick={() => void refresh()}
          data-tooltip={t('common.refresh')}
          aria-label={t('common.refresh')}
          data-testid="storage-refresh"
        >
          <RefreshCw size={16} className={refreshing ? 'animate-spin' : undefined} />
        </UiIconButton>
        <UiIconButton
          className="!h-8 !w-8"
          onClick={() => zezazeEventBus.publish('asset-recovery/open')}
          title={t('zezaze.assetRecovery.verifyAssets')}
          aria-label={t('zezaze.assetRecovery.verifyAssets')}
          data-testid="storage-repair"
        >
          <Wrench size={16} />
        </UiIconButton>
        {onClose ? (
          <UiIconButton className="!h-8 !w-8" onClick={onClose} aria-label={t('common.close')} data-testid="storage-close">
            <X size={16} />
          </UiIconButton>
        ) : null}
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto px-4 pb-4 ui-scrollbar">
        {loading ? (
          <div className="flex items-center gap-2 py-8 text-[length:var(--text-sm)] text-[var(--text-secondary)]" data-testid="storage-loading">
            <Loader2 size={16} className="animate-spin" />
            {t('common.loading')}
          </div>
        ) : (
          <>
            <MessageLine message={message} />
            <section className="flex flex-col gap-2" data-testid="storage-location">
              <div className="flex items-center justify-between gap-2">
                <h3 className="font-semibold">{t('storagePage.locationTitle')}</h3>
                <div className="flex gap-2">
                  <UiButton size="sm" variant="ghost" onClick={() => storageRoot && void revealItemInDir(storageRoot).catch(ignore('the system refused to open the folder'))} data-testid="storage-open-folder">
                    <FolderOpen size={14} />
                    {t('storagePage.openFolder')}
                  </UiButton>
                  <UiButton size="sm" onClick={location.editingPath ? location.stopEditing : location.startEditing} data-testid="storage-change-path">
                    {t(location.editingPath ? 'common.cancel' : 'storagePage.changePath')}
                  </UiButton>
                </div>
              </div>
              {location.editingPath ? <PathEditor location={location} placeholderKey="storagePage.pathPlaceholder" /> : <RootText root={storageRoot} />}
            </section>
            {stats ? <SpaceOverview stats={stats} /> : null}
            <CleanupSection cleanup={cleanup} />
          </>
        )}
      </div>
      <StorageMigrationDialog location={location} root={storageRoot} message={message} over="panel" />
    </div>
  );
}
