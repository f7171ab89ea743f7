// The "Generation History" side panel: media tabs, search, favourites, sort
// and advanced filters over a virtualised list of cards paged 50 at a time,
// and the trash.
import { History, Loader2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ConfirmDialog, UiButton } from '../../shell/ui';
import { SaveToAssetDialog } from '../assets/SaveToAssetDialog';
import { GenerationPreviewDialog } from './GenerationPreviewDialog';
import { saveRequestOf } from './historyActions';
import { HistoryCardList } from './HistoryCardList';
import { HistoryFilterBar, HistoryPanelHeader, useHistorySearch } from './HistoryPanelBars';
import { useGenerationHistoryStore } from './historyStore';

function EmptyHistory({ title, description }: { title: string; description: string }) {
  return (
    <div className="flex flex-col items-center gap-1 py-12 text-center text-[var(--text-muted)]" data-testid="history-empty">
      <History size={32} className="opacity-40" />
      <div className="text-[var(--text-secondary)]">{title}</div>
      <div className="text-[length:var(--text-xs)]">{description}</div>
    </div>
  );
}

/** Below the cards: loading, the empty state, or the end of the list. */
function HistoryListFooter({ loading, isTrash, count, hasMore }: { loading: boolean; isTrash: boolean; count: number; hasMore: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="py-3 text-center text-[length:var(--text-xs)] text-[var(--text-muted)]">
      {loading && <Loader2 size={16} className="mx-auto animate-spin" />}
      {!loading &&
        count === 0 &&
        (isTrash ? (
          <EmptyHistory title={t('generationHistory.trash.emptyTitle')} description={t('generationHistory.trash.emptyDescription')} />
        ) : (
          <EmptyHistory title={t('generationHistory.emptyTitle')} description={t('generationHistory.emptyDescription')} />
        ))}
      {!loading && !isTrash && count > 0 && !hasMore && <span data-testid="history-no-more">{t('generationHistory.noMoreData')}</span>}
    </div>
  );
}

export function GenerationHistoryPanel({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const s = useGenerationHistoryStore();
  const searching = useHistorySearch();
  const [saveRequest, setSaveRequest] = useState<ReturnType<typeof saveRequestOf> | null>(null);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const [confirmPurge, setConfirmPurge] = useState(false);
  const entries = s.isTrashMode ? s.deletedItems : s.items;
  const loading = s.isTrashMode ? s.isLoadingTrash : s.isLoading;
  const footer = <HistoryListFooter loading={loading} isTrash={s.isTrashMode} count={entries.length} hasMore={s.hasMore} />;

  return (
    <div className="flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-lg)]" data-testid="history-panel">
      <HistoryPanelHeader onClose={onClose} />
      {!s.isTrashMode && <HistoryFilterBar {...searching} />}
      {s.isTrashMode && s.trashNotice && (
        <div className="mx-3 mb-2 rounded border border-red-400/40 bg-red-500/10 p-2 text-[length:var(--text-sm)] text-red-500" role="alert" data-testid="history-trash-notice">
          {t(s.trashNotice)}
        </div>
      )}
      <HistoryCardList key={s.viewMode} entries={entries} isTrash={s.isTrashMode} onSave={(e) => setSaveRequest(saveRequestOf(e))} onPermanentDelete={setPendingDelete} footer={footer} />
      {s.isTrashMode && s.deletedItems.length > 0 && (
        <div className="border-t border-[var(--border-soft)] p-3">
          <UiButton size="sm" className="w-full text-red-500!" onClick={() => setConfirmPurge(true)} data-testid="history-purge-all">
            {t('generationHistory.trash.purgeAll')}
          </UiButton>
        </div>
      )}
      {s.previewItem && (
        <GenerationPreviewDialog
          entry={s.previewItem}
          onClose={() => s.closePreview()}
          onFavorite={(id) => void s.toggleFavorite(id)}
          onDelete={(id) => void s.softDelete(id)}
        />
      )}
      {saveRequest && <SaveToAssetDialog isOpen onClose={() => setSaveRequest(null)} {...saveRequest} />}
      <ConfirmDialog
        isOpen={pendingDelete !== null}
        onClose={() => setPendingDelete(null)}
        onConfirm={() => pendingDelete && s.permanentlyDeleteFromTrash(pendingDelete)}
        title={t('generationHistory.trash.permanentDelete')}
        message={t('generationHistory.trash.confirmPermanentDelete')}
        confirmText={t('generationHistory.trash.permanentDelete')}
        cancelText={t('common.cancel')}
      />
      <ConfirmDialog
        isOpen={confirmPurge}
        onClose={() => setConfirmPurge(false)}
        onConfirm={() => s.purgeAllTrash()}
        title={t('generationHistory.trash.purgeAll')}
        message={t('generationHistory.trash.confirmPurgeAll')}
        confirmText={t('generationHistory.trash.purgeAll')}
        cancelText={t('common.cancel')}
      />
    </div>
  );
}
