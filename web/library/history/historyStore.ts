// The history panel's state: loaded entries and the filters they answer to,
// paging by (time, id), the trash and the preview. Not persisted.
import { create } from 'zustand';

import { generationHistoryService, type GenerationHistoryQuery, type GenerationRecord } from './historyService';
import { createTrashSlice, type HistoryTrashState } from './historyTrash';

export const historyPageSize = 50;
export const lastDownloadDirKey = 'generationHistory_lastDownloadDir';

export type HistoryViewMode = 'list' | 'medium' | 'large';

export interface GenerationHistoryState extends HistoryTrashState {
  isOpen: boolean;
  items: GenerationRecord[];
  isLoading: boolean;
  activeMediaType: string | null;
  searchQuery: string;
  showOnlyFavorites: boolean;
  sortOrder: 'asc' | 'desc';
  hasMore: boolean;
  viewMode: HistoryViewMode;
  selectedModel: string | null;
  selectedProjectId: string | null;
  dateFrom: number | null;
  dateTo: number | null;
  showAdvancedFilters: boolean;
  previewItem: GenerationRecord | null;

  openPanel: () => void;
  closePanel: () => void;
  setActiveMediaType: (type: string | null) => void;
  setSearchQuery: (text: string) => void;
  setShowOnlyFavorites: (flag: boolean) => void;
  setSortOrder: (order: 'asc' | 'desc') => void;
  setSelectedModel: (model: string | null) => void;
  setSelectedProjectId: (id: string | null) => void;
  setDateRange: (from: number | null, to: number | null) => void;
  clearAdvancedFilters: () => void;
  setViewMode: (mode: HistoryViewMode) => void;
  setShowAdvancedFilters: (flag: boolean) => void;
  setPreviewItem: (entry: GenerationRecord | null) => void;
  closePreview: () => void;
  loadHistory: () => Promise<void>;
  loadMore: () => Promise<void>;
  toggleFavorite: (id: string) => Promise<void>;
  softDelete: (id: string) => Promise<void>;
}

const endOfDayMs = 86_400_000 - 1;

/** The listing query of the current filters; `after` continues behind that entry. */
export function historyQuery(s: GenerationHistoryState, after?: GenerationRecord): GenerationHistoryQuery {
  const q: GenerationHistoryQuery = { sortOrder: s.sortOrder, limit: historyPageSize };
  if (s.activeMediaType) q.mediaType = s.activeMediaType;
  if (s.searchQuery) q.searchQuery = s.searchQuery;
  if (s.showOnlyFavorites) q.isFavorite = true;
  if (after) {
    q.cursorCreatedAt = after.createdAt;
    q.cursorId = after.id;
  }
  if (s.selectedModel) q.generationModel = s.selectedModel;
  if (s.selectedProjectId) q.sourceProjectId = s.selectedProjectId;
  if (s.dateFrom !== null) q.dateFrom = s.dateFrom;
  if (s.dateTo !== null) q.dateTo = s.dateTo + endOfDayMs;
  return q;
}

// Bumped by every filter change: an answer for older filters is dropped and the list reloaded.
let filterVersion = 0;
let reloadWanted = false;

export const useGenerationHistoryStore = create<GenerationHistoryState>()((set, get) => {
  const refilter = (patch: Partial<GenerationHistoryState>, load = true) => {
    filterVersion += 1;
    set({ ...patch, items: [], hasMore: true });
    if (load) void get().loadHistory();
  };
  const finishLoad = (version: number) => {
    set({ isLoading: false });
    if (version !== filterVersion || reloadWanted) {
      reloadWanted = false;
      void get().loadHistory();
    }
  };
  return {
    isOpen: false,
    items: [],
    isLoading: false,
    activeMediaType: null,
    searchQuery: '',
    showOnlyFavorites: false,
    sortOrder: 'desc',
    hasMore: true,
    viewMode: 'medium',
    selectedModel: null,
    selectedProjectId: null,
    dateFrom: null,
    dateTo: null,
    showAdvancedFilters: false,
    previewItem: null,

    openPanel: () => {
      set({ isOpen: true });
      void get().loadHistory();
    },
    closePanel: () => set({ isOpen: false }),
    setActiveMediaType: (activeMediaType) => refilter({ activeMediaType }),
    setSearchQuery: (searchQuery) => refilter({ searchQuery }, false),
    setShowOnlyFavorites: (showOnlyFavorites) => refilter({ showOnlyFavorites }),
    setSortOrder: (sortOrder) => refilter({ sortOrder }),
    setSelectedModel: (selectedModel) => refilter({ selectedModel }),
    setSelectedProjectId: (selectedProjectId) => refilter({ selectedProjectId }),
    setDateRange: (dateFrom, dateTo) => refilter({ dateFrom, dateTo }),
    clearAdvancedFilters: () => refilter({ selectedModel: null, selectedProjectId: null, dateFrom: null, dateTo: null }),
    setViewMode: (viewMode) => set({ viewMode }),
    setShowAdvancedFilters: (showAdvancedFilters) => set({ showAdvancedFilters }),
    setPreviewItem: (entry) => set({ previewItem: entry ? { ...entry } : null }),
    closePreview: () => set({ previewItem: null }),

    loadHistory: async () => {
      if (get().isLoading) {
        reloadWanted = true;
        return;
      }
      const version = filterVersion;
      set({ isLoading: true });
      try {
        const page = await generationHistoryService.listHistory(historyQuery(get()));
        if (version === filterVersion) set({ items: page, hasMore: page.length >= historyPageSize });
      } catch (error) {
        console.error('Failed to load generation history:', error);
      } finally {
        finishLoad(version);
      }
    },
    loadMore: async () => {
      const s = get();
      if (s.isLoading || !s.hasMore || s.items.length === 0) return;
      const version = filterVersion;
      set({ isLoading: true });
      try {
        const page = await generationHistoryService.listHistory(historyQuery(s, s.items[s.items.length - 1]));
        if (version === filterVersion) set((now) => ({ items: [...now.items, ...page], hasMore: page.length >= historyPageSize }));
      } catch (error) {
        console.error('Failed to load more generation history:', error);
      } finally {
        finishLoad(version);
      }
    },
    toggleFavorite: async (id) => {
      try {
        const isFavorite = await generationHistoryService.toggleFavorite(id);
        set((s) => ({ items: s.items.map((i) => (i.id === id ? { ...i, isFavorite } : i)) }));
      } catch {
        // the star keeps its state
      }
    },
    softDelete: async (id) => {
      try {
        await generationHistoryService.softDelete(id);
        set((s) => ({ items: s.items.filter((i) => i.id !== id) }));
      } catch (error) {
        console.error('Failed to delete generation:', error);
      }
    },
    ...createTrashSlice(set, get, historyPageSize),
  };
});
