// The asset panel's in-memory state: loaded categories and assets, selection,
// search, sort, view mode, the favourites filter and the trash list. Not
// persisted: every page load starts empty.
import { create } from 'zustand';

import { NotInTrashError } from '../../shell/errors';
import { assetsGateway, type AssetCategory, type DeletedAssetRecord, type LibraryAsset } from './assetsGateway';

export type AssetSortBy = 'createdAt' | 'updatedAt' | 'name' | 'usageCount';
export type SortOrder = 'asc' | 'desc';
export type AssetViewMode = 'list' | 'medium' | 'large';

export interface MyAssetsState {
  isOpen: boolean;
  categories: AssetCategory[];
  assets: LibraryAsset[];
  selectedCategoryId: string | null;
  searchQuery: string;
  sortBy: AssetSortBy;
  sortOrder: SortOrder;
  isLoading: boolean;
  selectedAssetIds: string[];
  viewMode: AssetViewMode;
  showOnlyFavorites: boolean;
  deletedAssets: DeletedAssetRecord[];

  openPanel: () => void;
  closePanel: () => void;
  togglePanel: () => void;
  setCategories: (list: AssetCategory[]) => void;
  addCategory: (category: AssetCategory) => void;
  updateCategory: (id: string, patch: Partial<AssetCategory>) => void;
  deleteCategory: (id: string) => void;
  reorderCategories: (ids: string[]) => void;
  setAssets: (list: LibraryAsset[]) => void;
  addAsset: (asset: LibraryAsset) => void;
  updateAsset: (id: string, patch: Partial<LibraryAsset>) => void;
  deleteAsset: (id: string) => void;
  moveAsset: (id: string, categoryId: string) => void;
  moveAssetsToDefaultCategory: (categoryId: string) => void;
  setSelectedCategory: (id: string | null) => void;
  setSearchQuery: (text: string) => void;
  setSortBy: (key: AssetSortBy) => void;
  setSortOrder: (order: SortOrder) => void;
  setIsLoading: (flag: boolean) => void;
  setViewMode: (mode: AssetViewMode) => void;
  setSelectedAssetIds: (ids: string[]) => void;
  setShowOnlyFavorites: (flag: boolean) => void;
  selectAsset: (id: string) => void;
  toggleAssetSelection: (id: string) => void;
  clearAssetSelection: () => void;
  getFilteredAssets: () => LibraryAsset[];
  getAssetById: (id: string) => LibraryAsset | undefined;
  getCategoryById: (id: string) => AssetCategory | undefined;
  getAssetCountByCategory: (categoryId: string) => number;
  getFavoriteCount: () => number;
  getTotalAssetCount: () => number;
  loadDeletedAssets: () => Promise<void>;
  restoreAsset: (id: string) => Promise<void>;
  permanentlyDeleteAsset: (id: string) => Promise<void>;
}

const collator = new Intl.Collator(undefined);

/** True when no neighbour pair is out of order: the host's answer usually comes sorted, and a stable sort would keep it. */
function inOrder<T>(list: readonly T[], compare: (a: T, b: T) => number): boolean {
  for (let i = 1; i < list.length; i++) if (compare(list[i - 1]!, list[i]!) > 0) return false;
  return true;
}

/** The panel's list: favourites or one category, the name search, then a stable sort. */
export function filterAssets(
  assets: readonly LibraryAsset[],
  view: Pick<MyAssetsState, 'showOnlyFavorites' | 'selectedCategoryId' | 'searchQuery' | 'sortBy' | 'sortOrder'>,
): LibraryAsset[] {
  let list = assets.slice();
  if (view.showOnlyFavorites) list = list.filter((a) => a.isFavorite);
  else if (view.selectedCategoryId) list = list.filter((a) => a.categoryId === view.selectedCategoryId);
  if (view.searchQuery.trim()) {
    const query = view.searchQuery.toLowerCase();
    list = list.filter((a) => a.name.toLowerCase().includes(query));
  }
  const sign = view.sortOrder === 'desc' ? -1 : 1;
  const compare: ((a: LibraryAsset, b: LibraryAsset) => number) | null =
    view.sortBy === 'createdAt' || view.sortBy === 'updatedAt' || view.sortBy === 'usageCount'
      ? (a, b) => a[view.sortBy as 'createdAt'] - b[view.sortBy as 'createdAt']
      : view.sortBy === 'name'
        ? (a, b) => collator.compare(a.name, b.name)
        : null;
  if (compare && !inOrder(list, (a, b) => sign * compare(a, b))) list.sort((a, b) => sign * compare(a, b));
  return list;
}

export const useMyAssetsStore = create<MyAssetsState>()((set, get) => ({
  isOpen: false,
  categories: [],
  assets: [],
  selectedCategoryId: null,
  searchQuery: '',
  sortBy: 'createdAt',
  sortOrder: 'desc',
  isLoading: false,
  selectedAssetIds: [],
  viewMode: 'medium',
  showOnlyFavorites: false,
  deletedAssets: [],

  openPanel: () => set({ isOpen: true }),
  closePanel: () => set({ isOpen: false }),
  togglePanel: () => set((s) => ({ isOpen: !s.isOpen })),
  setCategories: (categories) => set({ categories }),
  addCategory: (category) => set((s) => ({ categories: [...s.categories, category] })),
  updateCategory: (id, patch) => set((s) => ({ categories: s.categories.map((c) => (c.id === id ? { ...c, ...patch } : c)) })),
  deleteCategory: (id) =>
    set((s) => ({
      categories: s.categories.filter((c) => c.id !== id),
      selectedCategoryId: s.selectedCategoryId === id ? null : s.selectedCategoryId,
    })),
  reorderCategories: (ids) =>
    set((s) => {
      const byId = new Map(s.categories.map((c) => [c.id, c]));
      return { categories: ids.map((id) => byId.get(id)).filter((c): c is AssetCategory => !!c) };
    }),
  setAssets: (assets) => set({ assets }),
  addAsset: (asset) => set((s) => ({ assets: [...s.assets, asset] })),
  updateAsset: (id, patch) => set((s) => ({ assets: s.assets.map((a) => (a.id === id ? { ...a, ...patch } : a)) })),
  deleteAsset: (id) =>
    set((s) => ({ assets: s.assets.filter((a) => a.id !== id), selectedAssetIds: s.selectedAssetIds.filter((x) => x !== id) })),
  moveAsset: (id, categoryId) => get().updateAsset(id, { categoryId }),
  moveAssetsToDefaultCategory: (categoryId) =>
    set((s) => ({ assets: s.assets.map((a) => (a.categoryId === categoryId ? { ...a, categoryId: 'default' } : a)) })),
  setSelectedCategory: (selectedCategoryId) => set({ selectedCategoryId }),
  setSearchQuery: (searchQuery) => set({ searchQuery }),
  setSortBy: (sortBy) => set({ sortBy }),
  setSortOrder: (sortOrder) => set({ sortOrder }),
  setIsLoading: (isLoading) => set({ isLoading }),
  setViewMode: (viewMode) => set({ viewMode }),
  setSelectedAssetIds: (selectedAssetIds) => set({ selectedAssetIds }),
  setShowOnlyFavorites: (flag) => set(flag ? { showOnlyFavorites: true, selectedCategoryId: null } : { showOnlyFavorites: false }),
  selectAsset: (id) => set({ selectedAssetIds: [id] }),
  toggleAssetSelection: (id) =>
    set((s) => ({
      selectedAssetIds: s.selectedAssetIds.includes(id) ? s.selectedAssetIds.filter((x) => x !== id) : [...s.selectedAssetIds, id],
    })),
  clearAssetSelection: () => set({ selectedAssetIds: [] }),
  getFilteredAssets: () => filterAssets(get().assets, get()),
  getAssetById: (id) => get().assets.find((a) => a.id === id),
  getCategoryById: (id) => get().categories.find((c) => c.id === id),
  getAssetCountByCategory: (categoryId) => get().assets.filter((a) => a.categoryId === categoryId).length,
  getFavoriteCount: () => get().assets.filter((a) => a.isFavorite).length,
  getTotalAssetCount: () => get().assets.length,
  loadDeletedAssets: async () => {
    set({ deletedAssets: await assetsGateway.listDeletedAssets() });
  },
  restoreAsset: async (id) => {
    await assetsGateway.restoreAsset(id);
    const { sortBy, sortOrder } = get();
    const [deletedAssets, assets] = await Promise.all([assetsGateway.listDeletedAssets(), assetsGateway.listAssets({ sortBy, sortOrder })]);
    set({ deletedAssets, assets });
    if (!assets.some((a) => a.id === id)) throw new NotInTrashError(id);
  },
  permanentlyDeleteAsset: async (id) => {
    await assetsGateway.permanentlyDeleteAsset(id);
    set((s) => ({ deletedAssets: s.deletedAssets.filter((d) => d.id !== id) }));
  },
}));
