// The page's access to the asset library: one method per command, the host's
// records turned into `LibraryAsset`, and the built-in categories the panel
// tells apart by name.
import { libraryCommands, type AssetCategory, type AssetRecord, type NewAssetFields, type CategoryFields } from '../../shell/host';

export type { AssetCategory, DeletedAssetRecord } from '../../shell/host';

export type AssetType = 'image' | 'video' | 'audio' | 'text' | (string & {});

export interface LibraryAsset {
  id: string;
  name: string;
  type: AssetType;
  categoryId: string;
  tags: readonly string[];
  metadata: Record<string, unknown>;
  fileUrl: string;
  previewUrl: string | null;
  thumbnailUrl: string | null;
  fileSize: number;
  mimeType: string;
  createdAt: number;
  updatedAt: number;
  isFavorite: boolean;
  usageCount: number;
}

const builtIn = (id: string, name: string, icon: string, color: string, description: string, sortOrder: number): AssetCategory => ({
  id,
  name,
  icon,
  color,
  description,
  isBuiltIn: true,
  isCustom: false,
  sortOrder,
  createdAt: 0,
  updatedAt: 0,
});

export const defaultCategoryName = '默认';

export const builtInAssetCategories: readonly AssetCategory[] = [
  builtIn('default', defaultCategoryName, 'box', '#6366f1', '未分类的资产', 0),
  builtIn('character', '角色', 'user', '#FF6B6B', '人物角色、角色设计稿、角色变体', 1),
  builtIn('environment', '环境', 'mountain', '#4ECDC4', '场景背景、环境设计、氛围图', 2),
  builtIn('prop', '道具', 'package', '#FFE66D', '物品道具、道具设计稿、配件', 3),
];

export const builtInCategoryNames = (): string[] => builtInAssetCategories.map((c) => c.name);

/** Built-in by name, whatever the host's flag says. */
export const isBuiltInCategory = (category: Pick<AssetCategory, 'name'>): boolean => builtInCategoryNames().includes(category.name);

// Most rows hold no tags and no metadata: they share these (frozen: nothing
// changes a record's tags or metadata in place) and skip the parser.
const noTags: readonly string[] = Object.freeze([]);
const noMetadata: Record<string, unknown> = Object.freeze({});

function parseField<T>(text: string, fallback: T, valid: (v: unknown) => v is T, what: string, id: string): T {
  try {
    const value: unknown = JSON.parse(text);
    if (valid(value)) return value;
  } catch {
    // falls through to the warning
  }
  console.warn(`Asset ${id} has unreadable ${what}; it is shown without them`);
  return fallback;
}

const isPlainObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

function tagsOf(record: AssetRecord): readonly string[] {
  const text = record.tagsJson;
  if (!text || text === '[]') return noTags;
  const tags = parseField<readonly unknown[]>(text, noTags, Array.isArray, 'tags', record.id).filter((t): t is string => typeof t === 'string');
  return tags.length > 0 ? tags : noTags;
}

function metadataOf(record: AssetRecord): Record<string, unknown> {
  const text = record.metadataJson;
  if (!text || text === '{}') return noMetadata;
  return parseField<Record<string, unknown>>(text, noMetadata, isPlainObject, 'metadata', record.id);
}

/**
 * A host record in the page's form. A row whose tags or metadata cannot be
 * read gets [] or {} (and a warning) instead of failing the whole list.
 */
export function toLibraryAsset(record: AssetRecord): LibraryAsset {
  return {
    id: record.id,
    name: record.name,
    type: record.type,
    categoryId: record.categoryId,
    tags: tagsOf(record),
    metadata: metadataOf(record),
    fileUrl: record.fileUrl,
    previewUrl: record.previewUrl ?? null,
    thumbnailUrl: record.thumbnailUrl ?? null,
    fileSize: record.fileSize,
    mimeType: record.mimeType,
    createdAt: record.createdAt,
    updatedAt: record.updatedAt,
    isFavorite: record.isFavorite,
    usageCount: record.usageCount,
  };
}

export interface ListAssetsOptions {
  categoryId?: string;
  assetType?: string;
  searchQuery?: string;
  sortBy: string;
  sortOrder: string;
  isFavorite?: boolean;
}

export const assetsGateway = {
  listCategories: () => libraryCommands.listAssetCategories(),
  createCategory: (fields: CategoryFields) => libraryCommands.createAssetCategory(fields),
  updateCategory: (fields: CategoryFields & { id: string; sortOrder: number }) => libraryCommands.updateAssetCategory(fields).then(() => undefined),
  deleteCategory: (id: string) => libraryCommands.deleteAssetCategory(id).then(() => undefined),
  listAssets: async (options: ListAssetsOptions): Promise<LibraryAsset[]> => (await libraryCommands.listAssets(options)).map(toLibraryAsset),
  getAsset: async (assetId: string): Promise<LibraryAsset | null> => {
    const record = await libraryCommands.getAsset(assetId);
    return record ? toLibraryAsset(record) : null;
  },
  createAsset: async (fields: NewAssetFields): Promise<LibraryAsset> => toLibraryAsset(await libraryCommands.createAsset(fields)),
  updateAsset: (id: string, name: string, categoryId: string, tags: readonly string[], isFavorite: boolean) =>
    libraryCommands.updateAsset(id, name, categoryId, [...tags], isFavorite).then(() => undefined),
  deleteAsset: (id: string) => libraryCommands.deleteAsset(id).then(() => undefined),
  moveAssetToCategory: (assetId: string, targetCategoryId: string) => libraryCommands.moveAssetToCategory(assetId, targetCategoryId).then(() => undefined),
  incrementUsageCount: (assetId: string) => libraryCommands.incrementAssetUsageCount(assetId).then(() => undefined),
  toggleFavorite: (assetId: string) => libraryCommands.toggleAssetFavorite(assetId),
  getAssetCountByCategory: () => libraryCommands.getAssetCountByCategory(),
  getTotalAssetCount: () => libraryCommands.getTotalAssetCount(),
  reorderCategories: (categoryIds: string[]) => libraryCommands.reorderAssetCategories(categoryIds).then(() => undefined),
  softDeleteAsset: (id: string) => libraryCommands.softDeleteAsset(id).then(() => undefined),
  restoreAsset: (id: string) => libraryCommands.restoreAsset(id).then(() => undefined),
  listDeletedAssets: () => libraryCommands.listDeletedAssets(),
  permanentlyDeleteAsset: (id: string) => libraryCommands.permanentlyDeleteAsset(id).then(() => undefined),
  purgeDeletedAssets: (beforeTs?: number | null) => libraryCommands.purgeDeletedAssets(beforeTs ?? null),
};
