// The "My Assets" side panel: categories on the left, the chosen assets as a
// virtualised list or grid on the right; search, sort, view, upload, trash and
// the category manager.
import {
  ArrowDownUp,
  Box,
  Clock,
  Grid2x2,
  Layers,
  LayoutList,
  Mountain,
  Package,
  Square,
  Star,
  Trash2,
  Type,
  Upload,
  User,
  X,
  FolderCog,
  TrendingUp,
} from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ChangeEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { fallback, refusedFileText } from '../../shell/errors';
import { hostPageMode, imageCommandsGateway, invokeService, getFileMetadata } from '../../shell/host';
import { UiCutText, UiIconButton, UiInput, cx } from '../../shell/ui';
import { readDataUrl, sendInPieces } from '../../zezaze';
import { fixedTexts } from '../fixedTexts';
import { CategoryManagerDialog } from './CategoryManagerDialog';
import { AssetTrashDialog } from './AssetTrashDialog';
import { AssetVirtualGrid, AssetVirtualList } from './AssetViews';
import { assetsGateway, builtInAssetCategories, defaultCategoryName, isBuiltInCategory, type AssetCategory } from './assetsGateway';
import { filterAssets, useMyAssetsStore, type AssetSortBy, type AssetViewMode } from './assetsStore';

const viewModes: { mode: AssetViewMode; label: string; icon: typeof LayoutList }[] = [
  { mode: 'list', label: fixedTexts.viewList, icon: LayoutList },
  { mode: 'medium', label: fixedTexts.viewSmall, icon: Grid2x2 },
  { mode: 'large', label: fixedTexts.viewLarge, icon: Square },
];
const sortKeys: { key: AssetSortBy; label: string; icon: typeof Clock }[] = [
  { key: 'createdAt', label: fixedTexts.sortByTime, icon: Clock },
  { key: 'name', label: fixedTexts.sortByName, icon: Type },
  { key: 'usageCount', label: fixedTexts.sortByUsage, icon: TrendingUp },
];
const categoryIcons: Record<string, typeof Package> = { user: User, mountain: Mountain, package: Package, box: Package, palette: Layers, layers: Layers, star: Star };
export const CategoryIcon = ({ icon, color, size = 14 }: { icon: string; color?: string; size?: number }) => {
  const Icon = categoryIcons[icon] ?? Box;
  return <Icon size={size} color={color} />;
};

let runningLoad: { sortBy: AssetSortBy; sortOrder: string; done: Promise<void> } | null = null;

/**
 * Reloads categories and assets with the store's sort; failures keep what is
 * shown. Asked again while the same load runs, it answers that load.
 */
export function loadLibrary(): Promise<void> {
  const { sortBy, sortOrder } = useMyAssetsStore.getState();
  if (runningLoad && runningLoad.sortBy === sortBy && runningLoad.sortOrder === sortOrder) return runningLoad.done;
  const done = (async () => {
    useMyAssetsStore.getState().setIsLoading(true);
    try {
      const [categories, assets] = await Promise.all([assetsGateway.listCategories(), assetsGateway.listAssets({ sortBy, sortOrder })]);
      useMyAssetsStore.getState().setCategories(categories);
      useMyAssetsStore.getState().setAssets(assets);
    } catch (error) {
      console.error('Failed to load assets data:', error);
    } finally {
      useMyAssetsStore.getState().setIsLoading(false);
    }
  })().finally(() => {
    if (runningLoad?.done === done) runningLoad = null;
  });
  runningLoad = { sortBy, sortOrder, done };
  return done;
}

// The rail opens the panel from its click: the load starts there, before the panel is drawn
// (the panel's own load on mounting then answers the same one).
useMyAssetsStore.subscribe((state, previous) => {
  if (state.isOpen && !previous.isOpen) void loadLibrary();
});

/** The built-in entries of the category column, the default one first. */
export function builtInEntries(categories: readonly AssetCategory[]): { entries: AssetCategory[]; defaultLoaded: boolean } {
  const order = (name: string) => builtInAssetCategories.find((b) => b.name === name)?.sortOrder ?? 99;
  const loaded = categories.filter(isBuiltInCategory);
  const loadedDefault = loaded.find((c) => c.name === defaultCategoryName);
  const others = loaded.filter((c) => c.name !== defaultCategoryName).sort((a, b) => order(a.name) - order(b.name));
  return { entries: [loadedDefault ?? builtInAssetCategories[0]!, ...others], defaultLoaded: !!loadedDefault };
}

interface UploadItem {
  name: string;
  mimeType: string;
  size: number;
  sourcePath: string;
  persist: () => Promise<string>;
}

const mimeOfPath = (path: string) => {
  const ext = path.split('.').pop()?.toLowerCase() ?? '';
  if (['png', 'gif', 'webp', 'bmp'].includes(ext)) return `image/${ext}`;
  if (ext === 'jpg' || ext === 'jpeg') return 'image/jpeg';
  if (ext === 'mov') return 'video/quicktime';
  return `video/${ext || 'mp4'}`;
};

/**
 * Stores each file under the storage root and files its "asset:" reference in the library.
 * Answers the refusal of a file that is not what it claims (it stopped the loop), naming it.
 */
async function uploadItems(items: UploadItem[]): Promise<string | undefined> {
  let refused: string | undefined;
  const store = useMyAssetsStore.getState();
  store.setIsLoading(true);
  try {
    for (const item of items) {
      const categories = await assetsGateway.listCategories();
      const categoryId = (categories.find((c) => c.isBuiltIn) ?? categories[0])?.id ?? '';
      const reference = await item.persist().catch((error: unknown) => {
        refused = refusedFileText(error, item.name);
        throw error;
      });
      const asset = await assetsGateway.createAsset({
        name: item.name,
        type: item.mimeType.startsWith('image/') ? 'image' : 'video',
        categoryId,
        tags: [],
        metadataJson: JSON.stringify({ sourceType: 'upload', sourcePath: item.sourcePath }),
        fileUrl: reference,
        previewUrl: reference,
        thumbnailUrl: reference,
        fileSize: item.size,
        mimeType: item.mimeType,
      });
      useMyAssetsStore.getState().addAsset(asset);
    }
    const { sortBy, sortOrder } = useMyAssetsStore.getState();
    useMyAssetsStore.getState().setAssets(await assetsGateway.listAssets({ sortBy, sortOrder }));
  } catch (error) {
    console.error('Failed to upload assets:', error);
  } finally {
    useMyAssetsStore.getState().setIsLoading(false);
  }
  return refused;
}

const fromFile = (file: File): UploadItem => ({
  name: file.name,
  mimeType: file.type,
  size: file.size,
  sourcePath: '',
  persist: async () =>
    file.type.startsWith('image/') ? imageCommandsGateway.persistImageSource(await readDataUrl(file)) : sendInPieces(file, 'video'),
});

const fromPath = async (path: string): Promise<UploadItem> => {
  const mimeType = mimeOfPath(path);
  const meta = (await getFileMetadata(path).catch(fallback(null, 'size unknown: the host checks the file'))) as { size?: number } | null;
  return {
    name: path.split('/').pop() ?? path,
    mimeType,
    size: Number(meta?.size) || 0,
    sourcePath: path,
    persist: () =>
      mimeType.startsWith('image/') ? imageCommandsGateway.persistImageSource(path) : imageCommandsGateway.persistMediaSource(path, 'video', true, 'uploaded'),
  };
};

function CategoryButton({ label, count, icon, active, onClick }: { label: string; count: number; icon: ReactNode; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={active}
      data-testid="asset-category"
      className={cx(
        'flex w-full items-center gap-2 rounded-[var(--ui-radius-md)] px-2 py-1.5 text-left text-[length:var(--text-sm)]',
        active ? 'bg-[var(--accent)] text-white' : 'text-[var(--text-secondary)] hover:bg-[var(--surface-hover)]',
      )}
    >
      {icon}
      <UiCutText text={label} className="flex-1" />
      <span className="text-[length:var(--text-xs)] opacity-80">({count})</span>
    </button>
  );
}

export function AssetCategorySidebar({ onManageClick }: { onManageClick: () => void }) {
  const { t } = useTranslation();
  const categories = useMyAssetsStore((s) => s.categories);
  const assets = useMyAssetsStore((s) => s.assets);
  const selected = useMyAssetsStore((s) => s.selectedCategoryId);
  const favorites = useMyAssetsStore((s) => s.showOnlyFavorites);
  const [trashOpen, setTrashOpen] = useState(false);
  const store = useMyAssetsStore.getState;
  const count = (id: string) => assets.filter((a) => a.categoryId === id).length;
  const { entries, defaultLoaded } = builtInEntries(categories);
  const custom = categories.filter((c) => !isBuiltInCategory(c));
  const loadedIds = new Set(categories.map((c) => c.id));
  const unfiled = assets.filter((a) => !loadedIds.has(a.categoryId)).length;
  const choose = (id: string) => {
    store().setShowOnlyFavorites(false);
    store().setSelectedCategory(id);
  };
  const entry = (c: AssetCategory, n: number) => {
    const active = !favorites && selected === c.id;
    return (
      <CategoryButton key={c.id} label={c.name} count={n} active={active} onClick={() => choose(c.id)} icon={<CategoryIcon icon={c.icon} color={active ? '#fff' : c.color} />} />
    );
  };
  return (
    <div className="flex w-[160px] shrink-0 flex-col gap-1 overflow-y-auto border-r border-[var(--border-soft)] p-2 ui-scrollbar">
      <CategoryButton
        label={t('myAssets.categories.all')}
        count={assets.length}
        active={!favorites && !selected}
        onClick={() => (store().setShowOnlyFavorites(false), store().setSelectedCategory(null))}
        icon={<Package size={14} />}
      />
      <CategoryButton
        label={t('myAssets.categories.favorites')}
        count={assets.filter((a) => a.isFavorite).length}
        active={favorites}
        onClick={() => store().setShowOnlyFavorites(true)}
        icon={<Star size={14} className={favorites ? undefined : 'text-amber-400'} />}
      />
      <div className="mt-2 px-2 text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('myAssets.categories.builtIn')}</div>
      {entries.map((c, i) => entry(c, i === 0 && !defaultLoaded ? unfiled : count(c.id)))}
      {custom.length > 0 && (
        <>
          <div className="mt-2 px-2 text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('myAssets.categories.custom')}</div>
          {custom.map((c) => entry(c, count(c.id)))}
        </>
      )}
      <div className="mt-auto space-y-1 pt-2">
        <CategoryButton label={t('myAssets.trash.title')} count={0} active={false} onClick={() => setTrashOpen(true)} icon={<Trash2 size={14} />} />
        <CategoryButton label={t('myAssets.actions.manageCategories')} count={custom.length} active={false} onClick={onManageClick} icon={<FolderCog size={14} />} />
      </div>
      <AssetTrashDialog isOpen={trashOpen} onClose={() => setTrashOpen(false)} />
    </div>
  );
}

export function AssetGrid() {
  const { t } = useTranslation();
  const assets = useMyAssetsStore((s) => s.assets);
  const view = useMyAssetsStore((s) => s.viewMode);
  const showOnlyFavorites = useMyAssetsStore((s) => s.showOnlyFavorites);
  const selectedCategoryId = useMyAssetsStore((s) => s.selectedCategoryId);
  const searchQuery = useMyAssetsStore((s) => s.searchQuery);
  const sortBy = useMyAssetsStore((s) => s.sortBy);
  const sortOrder = useMyAssetsStore((s) => s.sortOrder);
  const shown = useMemo(
    () => filterAssets(assets, { showOnlyFavorites, selectedCategoryId, searchQuery, sortBy, sortOrder }),
    [assets, showOnlyFavorites, selectedCategoryId, searchQuery, sortBy, sortOrder],
  );
  if (shown.length === 0) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-[var(--text-muted)]" data-testid="asset-empty">
        <Package size={36} className="opacity-40" />
        <span className="text-[length:var(--text-sm)]">{t('myAssets.emptyHint')}</span>
      </div>
    );
  }
  if (view === 'list') return <AssetVirtualList assets={shown} />;
  return <AssetVirtualGrid key={view === 'large' ? 'large' : 'medium'} assets={shown} columns={view === 'large' ? 1 : 3} />;
}

export function AssetLibraryPanel({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const sortBy = useMyAssetsStore((s) => s.sortBy);
  const sortOrder = useMyAssetsStore((s) => s.sortOrder);
  const searchQuery = useMyAssetsStore((s) => s.searchQuery);
  const viewMode = useMyAssetsStore((s) => s.viewMode);
  const isLoading = useMyAssetsStore((s) => s.isLoading);
  const [sortOpen, setSortOpen] = useState(false);
  const [managerOpen, setManagerOpen] = useState(false);
  const [uploadNotice, setUploadNotice] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    void loadLibrary();
  }, [sortBy, sortOrder]);

  const chooseSort = (key: AssetSortBy) => {
    const store = useMyAssetsStore.getState();
    if (key === store.sortBy) store.setSortOrder(store.sortOrder === 'asc' ? 'desc' : 'asc');
    else {
      store.setSortBy(key);
      store.setSortOrder('desc');
    }
    setSortOpen(false);
  };
  const upload = async () => {
    if (hostPageMode() !== 'window') return fileInput.current?.click();
    const chosen = await invokeService('dialog', 'open', {
      options: { multiple: true, directory: false, filters: [{ name: 'Media', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'mp4', 'mov', 'webm'] }] },
    }).catch(fallback(null, 'unreported: no dialog, nothing uploaded'));
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length) setUploadNotice((await uploadItems(await Promise.all(paths.map(fromPath)))) ?? null);
  };
  const onFiles = async (event: ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    const input = event.target;
    if (files.length) setUploadNotice((await uploadItems(files.map(fromFile))) ?? null);
    input.value = '';
  };

  return (
    <div className="flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-lg)]" data-testid="asset-library-panel">
      <div className="flex items-center gap-2 px-4 py-3">
        <Package size={18} />
        <h2 className="flex-1 font-semibold text-[var(--text)]">{t('myAssets.title')}</h2>
        <div className="relative">
          <UiIconButton className="!h-8 !w-8" title={t('myAssets.actions.sort')} onClick={() => setSortOpen((o) => !o)} data-testid="asset-sort">
            <ArrowDownUp size={16} />
          </UiIconButton>
          {sortOpen && (
            <div className="absolute right-0 top-9 z-20 min-w-[120px] rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] bg-[var(--surface)] py-1 shadow-[var(--shadow-lg)]" role="menu">
              {sortKeys.map(({ key, label, icon: Icon }) => (
                <button
                  key={key}
                  type="button"
                  role="menuitem"
                  onClick={() => chooseSort(key)}
                  className={cx('flex w-full items-center gap-2 px-3 py-1.5 text-[length:var(--text-sm)] hover:bg-[var(--surface-hover)]', key === sortBy && 'text-[var(--accent)]')}
                >
                  <Icon size={14} />
                  {label}
                  {key === sortBy && <span>{sortOrder === 'asc' ? '↑' : '↓'}</span>}
                </button>
              ))}
            </div>
          )}
        </div>
        <UiIconButton className="!h-8 !w-8" title={t('myAssets.actions.manageCategories')} onClick={() => setManagerOpen(true)} data-testid="asset-manage-categories">
          <FolderCog size={16} />
        </UiIconButton>
        <UiIconButton className="!h-8 !w-8" onClick={onClose} aria-label={t('common.close')}>
          <X size={16} />
        </UiIconButton>
      </div>
      <div className="flex items-center gap-2 px-4 pb-3">
        <UiInput
          className="!h-8 flex-1"
          value={searchQuery}
          placeholder={t('myAssets.searchPlaceholder')}
          onChange={(e) => useMyAssetsStore.getState().setSearchQuery(e.target.value)}
          data-testid="asset-search"
        />
        {viewModes.map(({ mode, label, icon: Icon }) => (
          <UiIconButton key={mode} className="!h-8 !w-8" title={label} active={viewMode === mode} onClick={() => useMyAssetsStore.getState().setViewMode(mode)} data-testid={`asset-view-${mode}`}>
            <Icon size={14} />
          </UiIconButton>
        ))}
      </div>
      <div className="flex min-h-0 flex-1 border-t border-[var(--border-soft)]">
        <AssetCategorySidebar onManageClick={() => setManagerOpen(true)} />
        <div className="min-w-0 flex-1 p-3">
          {isLoading ? <div className="flex h-full items-center justify-center text-[var(--text-muted)]">{t('common.loading')}</div> : <AssetGrid />}
        </div>
      </div>
      <div className="border-t border-[var(--border-soft)] p-3">
        {uploadNotice && (
          <div className="mb-2 rounded border border-red-400/40 bg-red-500/10 p-2 text-[length:var(--text-sm)] text-red-500" role="alert" data-testid="asset-upload-notice">
            {uploadNotice}
          </div>
        )}
        <button
          type="button"
          onClick={() => void upload()}
          data-testid="asset-upload"
          className="flex w-full items-center justify-center gap-2 rounded-[var(--ui-radius-md)] border border-dashed border-[var(--border)] py-2 text-[length:var(--text-sm)] text-[var(--text-secondary)] hover:border-[var(--accent)]"
        >
          <Upload size={14} />
          {t('myAssets.actions.upload')}
        </button>
        <input ref={fileInput} type="file" accept="image/*,video/*" multiple hidden onChange={(e) => void onFiles(e)} data-testid="asset-file-input" />
      </div>
      <CategoryManagerDialog isOpen={managerOpen} onClose={() => setManagerOpen(false)} />
    </div>
  );
}
