// The "Generation History" side panel: media tabs, search, favourites, sort
// and advanced filters over a virtualised list of cards paged 50 at a time,
// and the trash.
import { ArrowDownUp, ArrowLeft, Filter, Grid2x2, History, LayoutGrid, Loader2, Search, Square, Star, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useTranslation } from 'react-i18next';

import type { GenerationFilterOptions } from '../../shell/host';
import { ConfirmDialog, UiButton, UiIconButton, UiInput, UiSelect, cx } from '../../shell/ui';
import { SaveToAssetDialog } from '../assets/SaveToAssetDialog';
import { fixedTexts } from '../fixedTexts';
import { recycledRowKey, useLearnedRowSizes } from '../virtualRows';
import { GenerationHistoryCard } from './GenerationHistoryCard';
import { GenerationPreviewDialog } from './GenerationPreviewDialog';
import { cardHeight } from './historyFormat';
import { HistoryDatePicker } from './HistoryDatePicker';
import { saveRequestOf } from './historyActions';
import { generationHistoryService, type GenerationRecord } from './historyService';
import { useGenerationHistoryStore, type HistoryViewMode } from './historyStore';

const searchDelayMs = 300;
const loadMoreDistancePx = 100;
const columnsOf: Record<HistoryViewMode, number> = { list: 4, medium: 2, large: 1 };
const views: { mode: HistoryViewMode; label: string; icon: typeof Grid2x2 }[] = [
  { mode: 'list', label: fixedTexts.historyViewList, icon: LayoutGrid },
  { mode: 'medium', label: fixedTexts.historyViewMedium, icon: Grid2x2 },
  { mode: 'large', label: fixedTexts.historyViewLarge, icon: Square },
];
const tabs: { type: string | null; key: string }[] = [
  { type: null, key: 'generationHistory.all' },
  { type: 'image', key: 'generationHistory.image' },
  { type: 'video', key: 'generationHistory.video' },
  { type: 'music', key: 'generationHistory.music' },
  { type: 'tts', key: 'generationHistory.tts' },
];

function CardList({
  entries,
  isTrash,
  onSave,
  onPermanentDelete,
  footer,
}: {
  entries: GenerationRecord[];
  isTrash: boolean;
  onSave: (e: GenerationRecord) => void;
  onPermanentDelete: (id: string) => void;
  footer: ReactNode;
}) {
  const store = useGenerationHistoryStore;
  const viewMode = store((s) => s.viewMode);
  const columns = columnsOf[viewMode] ?? 2;
  const scroller = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(entries.length / columns);
  // A row is as tall as its tallest picture plus the text below it; that part is learned from measured rows.
  const pictureHeight = (row: number) => {
    let tallest = 0;
    for (const entry of entries.slice(row * columns, row * columns + columns)) {
      const height = cardHeight(entry, viewMode);
      if (height === 'square') return null;
      tallest = Math.max(tallest, height);
    }
    return tallest;
  };
  const sizes = useLearnedRowSizes(
    viewMode === 'large' ? 420 : 70,
    (row, learned) => {
      const picture = pictureHeight(row);
      return picture === null ? learned : picture + learned;
    },
    (row, size) => {
      const picture = pictureHeight(row);
      return picture === null ? size : size - picture;
    },
  );
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    ...sizes,
    // Rows beyond the one either side cost frames while scrolling.
    overscan: 1,
  });
  const drawn = virtualizer.getVirtualItems();
  const onScroll = () => {
    const el = scroller.current;
    const s = store.getState();
    if (!el || isTrash || s.isLoading || !s.hasMore) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight <= loadMoreDistancePx) void s.loadMore();
  };
  const s = store.getState();
  return (
    <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto px-3 ui-scrollbar" data-testid="history-list">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {drawn.map((row) => (
          <div
            key={recycledRowKey(row, drawn.length)}
            ref={(el) => virtualizer.measureElement(el)}
            data-index={row.index}
            className="absolute left-0 grid w-full items-start gap-2 pb-2"
            style={{ top: row.start, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
          >
            {entries.slice(row.index * columns, row.index * columns + columns).map((entry, column) => (
              <GenerationHistoryCard
                key={column}
                entry={entry}
                viewMode={viewMode}
                isTrash={isTrash}
                onFavorite={(id) => void s.toggleFavorite(id)}
                onOpen={(e) => !isTrash && s.setPreviewItem(e)}
                onDelete={(id) => void s.softDelete(id)}
                onRestore={(id) => void s.restoreFromTrash(id)}
                onPermanentDelete={onPermanentDelete}
                onSaveToAsset={onSave}
              />
            ))}
          </div>
        ))}
      </div>
      {footer}
    </div>
  );
}

export function GenerationHistoryPanel({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const store = useGenerationHistoryStore;
  const s = store();
  const [search, setSearch] = useState(s.searchQuery);
  const [options, setOptions] = useState<GenerationFilterOptions>({ models: [], projects: [] });
  const [saveRequest, setSaveRequest] = useState<ReturnType<typeof saveRequestOf> | null>(null);
  const [pendingDelete, setPendingDelete] = useState<string | null>(null);
  const [confirmPurge, setConfirmPurge] = useState(false);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const timer = setTimeout(() => void generationHistoryService.getFilterOptions().then(setOptions, () => undefined), 0);
    return () => {
      clearTimeout(timer);
      if (searchTimer.current) clearTimeout(searchTimer.current);
    };
  }, []);
  const onSearch = (text: string) => {
    setSearch(text);
    store.getState().setSearchQuery(text);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = setTimeout(() => void store.getState().loadHistory(), searchDelayMs);
  };
  const advancedSet = !!(s.selectedModel || s.selectedProjectId || s.dateFrom !== null || s.dateTo !== null);
  const entries = s.isTrashMode ? s.deletedItems : s.items;
  const loading = s.isTrashMode ? s.isLoadingTrash : s.isLoading;

  const emptyState = (title: string, description: string) => (
    <div className="flex flex-col items-center gap-1 py-12 text-center text-[var(--text-muted)]" data-testid="history-empty">
      <History size={32} className="opacity-40" />
      <div className="text-[var(--text-secondary)]">{title}</div>
      <div className="text-[length:var(--text-xs)]">{description}</div>
    </div>
  );
  const footer = (
    <div className="py-3 text-center text-[length:var(--text-xs)] text-[var(--text-muted)]">
      {loading && <Loader2 size={16} className="mx-auto animate-spin" />}
      {!loading && entries.length === 0 &&
        (s.isTrashMode
          ? emptyState(t('generationHistory.trash.emptyTitle'), t('generationHistory.trash.emptyDescription'))
          : emptyState(t('generationHistory.emptyTitle'), t('generationHistory.emptyDescription')))}
      {!loading && !s.isTrashMode && entries.length > 0 && !s.hasMore && <span data-testid="history-no-more">{t('generationHistory.noMoreData')}</span>}
    </div>
  );

  return (
    <div className="flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-lg)]" data-testid="history-panel">
      <div className="flex items-center gap-1 px-4 py-3">
        {s.isTrashMode ? (
          <>
            <UiIconButton className="!h-8 !w-8" title={t('generationHistory.trash.back')} onClick={() => s.exitTrashMode()} data-testid="history-trash-back">
              <ArrowLeft size={16} />
            </UiIconButton>
            <h2 className="flex-1 font-semibold">{t('generationHistory.trash.title')}</h2>
          </>
        ) : (
          <>
            <h2 className="font-semibold">{t('generationHistory.title')}</h2>
            <UiIconButton className="!h-8 !w-8" title={t('generationHistory.trash.open')} onClick={() => void s.enterTrashMode()} data-testid="history-trash-open">
              <Trash2 size={14} />
            </UiIconButton>
            <span className="flex-1" />
          </>
        )}
        {views.map(({ mode, label, icon: Icon }) => (
          <UiIconButton key={mode} className="!h-8 !w-8" title={label} active={s.viewMode === mode} onClick={() => s.setViewMode(mode)}>
            <Icon size={14} />
          </UiIconButton>
        ))}
        <UiIconButton className="!h-8 !w-8" onClick={onClose} aria-label={t('common.close')}>
          <X size={16} />
        </UiIconButton>
      </div>
      {!s.isTrashMode && (
        <div className="space-y-2 px-4 pb-3">
          <div className="flex gap-1">
            {tabs.map((tab) => (
              <button
                key={tab.key}
                type="button"
                onClick={() => s.setActiveMediaType(tab.type)}
                aria-pressed={s.activeMediaType === tab.type}
                className={cx('rounded-full px-2.5 py-1 text-[length:var(--text-xs)]', s.activeMediaType === tab.type ? 'bg-[var(--accent)] text-white' : 'text-[var(--text-secondary)] hover:bg-[var(--surface-hover)]')}
              >
                {t(tab.key)}
              </button>
            ))}
          </div>
          <div className="flex items-center gap-1">
            <div className="relative flex-1">
              <Search size={14} className="absolute left-2 top-2 text-[var(--text-muted)]" />
              <UiInput className="!h-8 pl-7" value={search} placeholder={t('generationHistory.searchPlaceholder')} onChange={(e) => onSearch(e.target.value)} data-testid="history-search" />
              {search && (
                <button type="button" className="absolute right-2 top-2" onClick={() => onSearch('')} aria-label={t('common.close')}>
                  <X size={14} />
                </button>
              )}
            </div>
            <UiIconButton className="!h-8 !w-8" title={t('generationHistory.favorites')} active={s.showOnlyFavorites} onClick={() => s.setShowOnlyFavorites(!s.showOnlyFavorites)} data-testid="history-favorites">
              <Star size={14} />
            </UiIconButton>
            <UiIconButton className="!h-8 !w-8" title={t('generationHistory.sortOrder')} onClick={() => s.setSortOrder(s.sortOrder === 'desc' ? 'asc' : 'desc')} data-testid="history-sort">
              <ArrowDownUp size={14} className={s.sortOrder === 'asc' ? 'rotate-180' : undefined} />
            </UiIconButton>
            <UiIconButton
              className="!h-8 !w-8"
              title={t('generationHistory.advancedFilters')}
              active={s.showAdvancedFilters || advancedSet}
              onClick={() => s.setShowAdvancedFilters(!s.showAdvancedFilters)}
            >
              <Filter size={14} />
            </UiIconButton>
          </div>
          {(s.showAdvancedFilters || advancedSet) && (
            <div className="space-y-2 rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] p-2 text-[length:var(--text-sm)]">
              <label className="flex items-center gap-2">
                <span className="w-12 shrink-0">{t('generationHistory.model')}</span>
                <UiSelect value={s.selectedModel ?? ''} onChange={(e) => s.setSelectedModel(e.target.value || null)} className="flex-1" menuMinWidth={160}>
                  <option value="">{t('generationHistory.allModels')}</option>
                  {options.models.map((m) => (
                    <option key={m} value={m}>
                      {m}
                    </option>
                  ))}
                </UiSelect>
              </label>
              <label className="flex items-center gap-2">
                <span className="w-12 shrink-0">{t('generationHistory.project')}</span>
                <UiSelect value={s.selectedProjectId ?? ''} onChange={(e) => s.setSelectedProjectId(e.target.value || null)} className="flex-1" menuMinWidth={160}>
                  <option value="">{t('generationHistory.allProjects')}</option>
                  {options.projects.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.name}
                    </option>
                  ))}
                </UiSelect>
              </label>
              <div className="flex items-center gap-1">
                <HistoryDatePicker value={s.dateFrom} onChange={(v) => s.setDateRange(v, s.dateTo)} placeholder={t('generationHistory.dateFrom')} />
                <span>~</span>
                <HistoryDatePicker value={s.dateTo} onChange={(v) => s.setDateRange(s.dateFrom, v)} placeholder={t('generationHistory.dateTo')} />
              </div>
              {advancedSet && (
                <UiButton size="sm" onClick={() => s.clearAdvancedFilters()}>
                  {t('generationHistory.clearFilters')}
                </UiButton>
              )}
            </div>
          )}
        </div>
      )}
      <CardList key={s.viewMode} entries={entries} isTrash={s.isTrashMode} onSave={(e) => setSaveRequest(saveRequestOf(e))} onPermanentDelete={setPendingDelete} footer={footer} />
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
