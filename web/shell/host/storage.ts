// The storage and maintenance commands: one thin wrapper per command, each
// sending exactly its argument object and rejecting with the host's text.
// The job clean-up is bound in the generation domain; start-up maintenance is
// its only caller, so it sits here with the other housekeeping calls.
import type { InferOutput } from 'valibot';

import type { storageCleanupAction, storageCleanupItem, storageCleanupPlan, storageStats } from './storageAnswers';
import { invoke } from './channel';

export type StorageStats = InferOutput<typeof storageStats>;
export type StorageCleanupItem = InferOutput<typeof storageCleanupItem>;
export type StorageCleanupAction = InferOutput<typeof storageCleanupAction>;
export type StorageCleanupPlan = InferOutput<typeof storageCleanupPlan>;

/** The open canvas's media references; the scan protects every file and asset they name. */
export interface StorageCleanupContext {
  activeProjectId: string | null;
  currentZezazeRefs: string[];
}

export interface ExecuteStorageCleanupRequest {
  scanId: string;
  actionIds: string[];
  confirmedItemIds: string[];
  context: StorageCleanupContext | null;
}

export interface StorageMigrationOptions {
  newRoot: string;
  cleanOld: boolean;
}

const done = async (call: Promise<unknown>): Promise<void> => {
  await call;
};

export const storageCommands = {
  getStorageStats: () => invoke('get_storage_stats'),
  getEffectiveStorageRoot: () => invoke('get_effective_storage_root'),
  getStorageCleanupPlan: (context: StorageCleanupContext | null) => invoke('get_storage_cleanup_plan', { context }),
  executeStorageCleanupPlan: (request: ExecuteStorageCleanupRequest) => invoke('execute_storage_cleanup_plan', { request }),
  migrateStorageRoot: (options: StorageMigrationOptions) => invoke('migrate_storage_root', { options }),
  pruneUnreferencedAssetFiles: () => invoke('prune_unreferenced_asset_files'),
  vacuumProjectsDb: () => done(invoke('vacuum_projects_db')),
  vacuumAssetsDb: () => done(invoke('vacuum_assets_db')),
  cleanupOldGenerationJobs: (daysToKeep: number) => invoke('cleanup_old_generation_jobs', { daysToKeep }),
};

