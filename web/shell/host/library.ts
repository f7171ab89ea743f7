// The asset library, category, trash and generation history commands, one
// typed function each; keys left undefined are not sent. Failures reject with
// the host's text.
import type { InferOutput } from 'valibot';

import type { assetCategory, assetRecord, deletedAssetRecord, generationFilterOptions, generationRecord } from './assetAnswers';
import { invoke } from './channel';

export type AssetRecord = InferOutput<typeof assetRecord>;
export type AssetCategory = InferOutput<typeof assetCategory>;
export type DeletedAssetRecord = InferOutput<typeof deletedAssetRecord>;
export type GenerationRecord = InferOutput<typeof generationRecord>;
export type GenerationFilterOptions = InferOutput<typeof generationFilterOptions>;

export interface CategoryFields {
  name: string;
  icon: string;
  color: string;
  description?: string;
}

export interface AssetListQuery {
  categoryId?: string;
  assetType?: string;
  searchQuery?: string;
  sortBy: string;
  sortOrder: string;
  isFavorite?: boolean;
}

export interface NewAssetFields {
  name: string;
  type: string;
  categoryId: string;
  tags: string[];
  metadataJson: string;
  fileUrl: string;
  previewUrl?: string | null;
  thumbnailUrl?: string | null;
  fileSize: number;
  mimeType: string;
}

/** What `record_generation` takes: every key present, null where the page has nothing. */
export interface RecordGenerationArgs {
  mediaType: string;
  filePath: string;
  previewPath: string | null;
  thumbnailPath: string | null;
  fileSize: number;
  mimeType: string;
  width: number | null;
  height: number | null;
  durationSeconds: number | null;
  generationModel: string;
  generationProvider: string;
  generationPrompt: string;
  generationParamsJson: string | null;
  generationCost: number;
  generationCostStatus: string;
  generationDurationMs: number;
  sourceProjectId: string | null;
  sourceProjectName: string | null;
  sourceNodeId: string | null;
  assetId: string | null;
  storageRoot: string | null;
}

export interface ListGenerationHistoryArgs {
  mediaType: string | null;
  searchQuery: string | null;
  isFavorite: boolean | null;
  cursorCreatedAt: number | null;
  cursorId: string | null;
  limit: number | null;
  sortOrder: string | null;
  currentStorageRoot: string | null;
  generationModelFilter: string | null;
  sourceProjectIdFilter: string | null;
  dateFrom: number | null;
  dateTo: number | null;
}

export const libraryCommands = {
  listAssetCategories: () => invoke('list_asset_categories'),
  createAssetCategory: ({ name, icon, color, description }: CategoryFields) =>
    invoke('create_asset_category', { name, icon, color, description }),
  updateAssetCategory: (fields: CategoryFields & { id: string; sortOrder: number }) =>
    invoke('update_asset_category', { id: fields.id, name: fields.name, icon: fields.icon, color: fields.color, description: fields.description, sortOrder: fields.sortOrder }),
  deleteAssetCategory: (id: string) => invoke('delete_asset_category', { id }),
  reorderAssetCategories: (categoryIds: string[]) => invoke('reorder_asset_categories', { categoryIds }),
  getAssetCountByCategory: () => invoke('get_asset_count_by_category'),
  getTotalAssetCount: () => invoke('get_total_asset_count'),
  listAssets: ({ categoryId, assetType, searchQuery, sortBy, sortOrder, isFavorite }: AssetListQuery) =>
    invoke('list_assets', { categoryId, assetType, searchQuery, sortBy, sortOrder, isFavorite }),
  getAsset: (assetId: string) => invoke('get_asset', { assetId }),
  createAsset: (f: NewAssetFields) =>
    invoke('create_asset', {
      name: f.name,
      type: f.type,
      categoryId: f.categoryId,
      tags: f.tags,
      metadataJson: f.metadataJson,
      fileUrl: f.fileUrl,
      previewUrl: f.previewUrl,
      thumbnailUrl: f.thumbnailUrl,
      fileSize: f.fileSize,
      mimeType: f.mimeType,
    }),
  updateAsset: (id: string, name: string, categoryId: string, tags: string[], isFavorite: boolean) =>
    invoke('update_asset', { id, name, categoryId, tags, isFavorite }),
  deleteAsset: (id: string) => invoke('delete_asset', { id }),
  moveAssetToCategory: (assetId: string, targetCategoryId: string) => invoke('move_asset_to_category', { assetId, targetCategoryId }),
  incrementAssetUsageCount: (assetId: string) => invoke('increment_asset_usage_count', { assetId }),
  toggleAssetFavorite: (assetId: string) => invoke('toggle_asset_favorite', { assetId }),
  softDeleteAsset: (id: string) => invoke('soft_delete_asset', { id }),
  restoreAsset: (id: string) => invoke('restore_asset', { id }),
  listDeletedAssets: () => invoke('list_deleted_assets'),
  permanentlyDeleteAsset: (id: string) => invoke('permanently_delete_asset', { id }),
  purgeDeletedAssets: (beforeTs: number | null) => invoke('purge_deleted_assets', { beforeTs }),

  recordGeneration: (args: RecordGenerationArgs) => invoke('record_generation', { ...args }),
  listGenerationHistory: (args: ListGenerationHistoryArgs) => invoke('list_generation_history', { ...args }),
  listDeletedGenerations: (limit: number, cursorDeletedAt: number | null) => invoke('list_deleted_generations', { limit, cursorDeletedAt }),
  softDeleteGeneration: (id: string) => invoke('soft_delete_generation', { id }),
  restoreGeneration: (id: string) => invoke('restore_generation', { id }),
  permanentlyDeleteGeneration: (id: string) => invoke('permanently_delete_generation', { id }),
  purgeDeletedGenerations: (beforeDays: number | null) => invoke('purge_deleted_generations', { beforeDays }),
  toggleGenerationFavorite: (id: string) => invoke('toggle_generation_favorite', { id }),
  updateGenerationAssetId: (id: string, assetId: string) => invoke('update_generation_asset_id', { id, assetId }),
  updateGenerationHistoryStorageRoot: (oldStorageRoot: string, newStorageRoot: string) =>
    invoke('update_generation_history_storage_root', { oldStorageRoot, newStorageRoot }),
  getGenerationFilterOptions: () => invoke('get_generation_filter_options'),
  getEffectiveStorageRoot: () => invoke('get_effective_storage_root'),
  fetchAccountBalance: (apiKey: string) => invoke('fetch_account_balance', { apiKey }),
  readFileBytes: (path: string) => invoke('fs_read_file_bytes', { path }),
};
