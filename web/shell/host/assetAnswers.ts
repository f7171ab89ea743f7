// What the assets commands answer: the library's assets and categories, asset paths and the generation history.
import * as v from 'valibot';

import { isObjectLike, usePlainCheck } from './fastCheck';
import { integer, text, nullableText } from './answerParts';

export const resolvedAssetPath = v.object({ assetId: text, found: v.boolean(), filePath: v.optional(nullableText) });

export const assetVerificationReport = v.object({
  total: integer,
  healthy: integer,
  repaired: integer,
  broken: integer,
  brokenEntries: v.optional(v.array(v.unknown())),
});

/** An asset of the library as the host stores it: tags and metadata as JSON texts. */
export const assetRecord = v.object({
  id: text,
  name: text,
  type: text,
  categoryId: text,
  tagsJson: text,
  metadataJson: text,
  fileUrl: text,
  previewUrl: v.optional(nullableText),
  thumbnailUrl: v.optional(nullableText),
  fileSize: integer,
  mimeType: text,
  createdAt: integer,
  updatedAt: integer,
  isFavorite: v.boolean(),
  usageCount: integer,
});

const optionalText = (x: unknown) => x === undefined || x === null || typeof x === 'string';

// 10,000 of these make up one list answer: read with fixed keys, not the compiled walk over the entries.
usePlainCheck(assetRecord, (x) => {
  if (!isObjectLike(x)) return false;
  const r = x;
  return (
    typeof r.id === 'string' &&
    typeof r.name === 'string' &&
    typeof r.type === 'string' &&
    typeof r.categoryId === 'string' &&
    typeof r.tagsJson === 'string' &&
    typeof r.metadataJson === 'string' &&
    typeof r.fileUrl === 'string' &&
    optionalText(r.previewUrl) &&
    optionalText(r.thumbnailUrl) &&
    Number.isInteger(r.fileSize) &&
    typeof r.mimeType === 'string' &&
    Number.isInteger(r.createdAt) &&
    Number.isInteger(r.updatedAt) &&
    typeof r.isFavorite === 'boolean' &&
    Number.isInteger(r.usageCount)
  );
});

export const assetCategory = v.object({
  id: text,
  name: text,
  icon: text,
  color: text,
  description: v.optional(nullableText),
  isBuiltIn: v.boolean(),
  isCustom: v.boolean(),
  sortOrder: integer,
  createdAt: integer,
  updatedAt: integer,
});

export const deletedAssetRecord = v.object({ id: text, name: text, type: text, deletedAt: integer, createdAt: integer });

const nullableInteger = v.optional(v.nullable(integer));

/** One generation of the history; paths are asset references, root-relative or absolute. */
export const generationRecord = v.object({
  id: text,
  mediaType: text,
  filePath: text,
  previewPath: v.optional(nullableText),
  thumbnailPath: v.optional(nullableText),
  fileSize: integer,
  mimeType: text,
  width: nullableInteger,
  height: nullableInteger,
  durationSeconds: v.optional(v.nullable(v.number())),
  generationModel: text,
  generationProvider: text,
  generationPrompt: text,
  generationParamsJson: text,
  generationCost: v.number(),
  generationCostStatus: text,
  generationDurationMs: integer,
  sourceProjectId: v.optional(nullableText),
  sourceProjectName: v.optional(nullableText),
  sourceNodeId: v.optional(nullableText),
  assetId: v.optional(nullableText),
  storageRoot: text,
  isFavorite: v.boolean(),
  isBroken: v.boolean(),
  deletedAt: nullableInteger,
  createdAt: integer,
});

export const generationProjectOption = v.object({ id: text, name: text });

export const generationFilterOptions = v.object({ models: v.array(text), projects: v.array(generationProjectOption) });

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const assetRecords = {
  ResolvedAssetEntry: resolvedAssetPath,
  AssetVerificationReport: assetVerificationReport,
  AssetRecord: assetRecord,
  AssetCategory: assetCategory,
  DeletedAssetRecord: deletedAssetRecord,
  GenerationRecord: generationRecord,
  GenerationProjectOption: generationProjectOption,
  GenerationFilterOptions: generationFilterOptions,
} as const;

export const assetAnswers = {
  batch_resolve_asset_paths: v.array(resolvedAssetPath),
  resolve_asset_path: text,
  verify_and_repair_assets: assetVerificationReport,
  safe_delete_media_asset: v.unknown(),
  register_existing_image_as_asset: text,
  list_asset_categories: v.array(assetCategory),
  create_asset_category: assetCategory,
  update_asset_category: v.unknown(),
  delete_asset_category: v.unknown(),
  reorder_asset_categories: v.unknown(),
  get_asset_count_by_category: v.record(text, integer),
  get_total_asset_count: integer,
  list_assets: v.array(assetRecord),
  get_asset: v.nullable(assetRecord),
  create_asset: assetRecord,
  update_asset: v.unknown(),
  delete_asset: v.unknown(),
  move_asset_to_category: v.unknown(),
  increment_asset_usage_count: v.unknown(),
  toggle_asset_favorite: v.boolean(),
  soft_delete_asset: v.unknown(),
  restore_asset: v.unknown(),
  list_deleted_assets: v.array(deletedAssetRecord),
  permanently_delete_asset: v.unknown(),
  purge_deleted_assets: integer,
  record_generation: generationRecord,
  list_generation_history: v.array(generationRecord),
  list_deleted_generations: v.array(generationRecord),
  soft_delete_generation: v.unknown(),
  restore_generation: v.unknown(),
  permanently_delete_generation: v.unknown(),
  purge_deleted_generations: integer,
  toggle_generation_favorite: v.boolean(),
  update_generation_asset_id: v.unknown(),
  update_generation_history_storage_root: integer,
  get_generation_filter_options: generationFilterOptions,
} as const;
