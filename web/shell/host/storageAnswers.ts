// What the storage commands answer: the storage root, its figures and clean-up, data-folder moves and health checks.
import * as v from 'valibot';

import { integer, text, nullableText } from './answerParts';

/** Storage figures of the root in force (bytes and counts). */
export const storageStats = v.object({
  totalBytes: integer,
  imagesBytes: integer,
  videosBytes: integer,
  audiosBytes: integer,
  musicBytes: integer,
  ttsBytes: integer,
  materialBytes: integer,
  director3dBytes: integer,
  quarantinedBytes: integer,
  projectsDbBytes: integer,
  assetsDbBytes: integer,
  otherBytes: integer,
  fileCount: integer,
  orphanedBytesEstimate: integer,
  orphanedFileCount: integer,
  dbFreedBytesEstimate: integer,
  deletedCount: integer,
  deletedBytesEstimate: integer,
});

export const assetHealthSummary = v.object({ totalAssets: integer, healthyAssets: integer, brokenAssets: integer, brokenPaths: v.array(text) });

export const unreferencedAssetsSummary = v.object({ count: integer, totalBytes: integer });

export const storageMigrationResult = v.object({ filesCopied: integer, bytesCopied: integer });

export const appDataMigrationResult = v.object({ copiedFiles: integer, newPath: text });

export const mediaFolderMigrationReport = v.object({ success: v.boolean(), migrated: integer, failed: integer, message: text });

export const pathDataCheck = v.object({ has_data: v.boolean(), file_count: integer });

/** One stored material, registry row or trash entry of a clean-up plan. */
export const storageCleanupItem = v.object({
  itemId: text,
  path: nullableText,
  assetId: nullableText,
  reason: v.picklist(['protectedMaterial', 'cleanableMaterial', 'brokenRecord', 'trash']),
  bytes: integer,
  originKind: text,
  sourceLabel: text,
  protectionReasons: v.array(text),
  canDelete: v.boolean(),
  recommendedAction: v.picklist(['keep', 'quarantine', 'removeBrokenRecord', 'purgeTrash']),
});

export const storageCleanupAction = v.object({
  id: text,
  actionId: text,
  titleKey: text,
  descriptionKey: text,
  risk: v.picklist(['safe', 'review', 'maintenance', 'danger']),
  count: integer,
  bytes: integer,
  selectedByDefault: v.boolean(),
  requiresConfirmation: v.boolean(),
  details: v.array(storageCleanupItem),
});

/** A dated scan: scanId "cleanup-{generatedAt}", times in Unix seconds. */
export const storageCleanupPlan = v.object({
  scanId: text,
  generatedAt: integer,
  expiresAt: integer,
  safeItems: v.array(storageCleanupAction),
  reviewItems: v.array(storageCleanupAction),
  maintenanceItems: v.array(storageCleanupAction),
  dangerItems: v.array(storageCleanupAction),
  recommendedBytes: integer,
  totalCleanableBytes: integer,
});

export const storageCleanupResult = v.object({
  deletedCount: integer,
  freedBytes: integer,
  optimizedDatabases: v.boolean(),
  skippedCount: integer,
  requiresRescan: v.boolean(),
  messages: v.array(text),
});

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const storageRecords = {
  StorageStats: storageStats,
  AssetHealthSummary: assetHealthSummary,
  UnreferencedAssetsSummary: unreferencedAssetsSummary,
  StorageMigrationResult: storageMigrationResult,
  AppDataMigrationResult: appDataMigrationResult,
  MediaFolderMigrationReport: mediaFolderMigrationReport,
  PathDataCheck: pathDataCheck,
  StorageCleanupItem: storageCleanupItem,
  StorageCleanupAction: storageCleanupAction,
  StorageCleanupPlan: storageCleanupPlan,
  StorageCleanupResult: storageCleanupResult,
} as const;

export const storageAnswers = {
  get_effective_storage_root: text,
  get_storage_stats: storageStats,
  get_storage_cleanup_plan: storageCleanupPlan,
  execute_storage_cleanup_plan: storageCleanupResult,
  set_storage_root: v.unknown(),
  migrate_storage_root: storageMigrationResult,
  ensure_storage_directory: v.unknown(),
  get_default_documents_directory: text,
  save_image_to_storage: text,
  save_video_to_storage: text,
  save_music_to_storage: text,
  save_tts_to_storage: text,
  migrate_storage: mediaFolderMigrationReport,
  check_path_has_data: pathDataCheck,
  get_default_app_data_dir: text,
  get_effective_app_data_dir_display: text,
  set_custom_app_data_dir: v.unknown(),
  reset_app_data_dir: text,
  migrate_app_data_dir: appDataMigrationResult,
  vacuum_projects_db: v.unknown(),
  vacuum_assets_db: v.unknown(),
  clean_temp_files: integer,
  quick_health_check: assetHealthSummary,
  repair_broken_assets: integer,
  get_unreferenced_assets: unreferencedAssetsSummary,
  clean_unreferenced_assets: integer,
  prune_unreferenced_asset_files: integer,
} as const;
