// The history panel's header (title, trash, view modes, close) and its filter
// bar (media tabs, search, favourites, sort and the advanced filters).
import { ArrowDownUp, ArrowLeft, Filter, Grid2x2, LayoutGrid, Search, Square, Star, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { GenerationFilterOptions } from '../../shell/host';
import { UiButton, UiIconButton, UiInput, UiSelect, cx } from '../../shell/ui';
import { fixedTexts } from '../fixedTexts';
import { HistoryDatePicker } from './HistoryDatePicker';
import { generationHistoryService } from './historyService';
import { useGenerationHistoryStore, type HistoryViewMode } from './historyStore';

const searchDelayMs = 300;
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

/** The typed search (the list reloads once typing rests) and the models and projects the filters offer, read once the panel is up. */
export function useHistorySearch() {
  const store = useGenerationHistoryStore;
  const [search, setSearch] = useState(() => store.getState().searchQuery);
  const [options, setOptions] = useState<GenerationFilterOptions>({ models: [], projects: [] });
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
  return { search, onSearch, options };
}

export function HistoryPanelHeader({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const s = useGenerationHistoryStore();
  return (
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
  );
}

/** Shown outside the trash: the filters write the store, which reloads the list. */
export function HistoryFilterBar({ search, onSearch, options }: ReturnType<typeof useHistorySearch>) {
  const { t } = useTranslation();
  const s = useGenerationHistoryStore();
  const advancedSet = !!(s.selectedModel || s.selectedProjectId || s.dateFrom !== null || s.dateTo !== null);
  return (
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
  );
}
