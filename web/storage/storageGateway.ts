// The storage page's calls to the host. A clean-up or a migration changes what
// stored references resolve to, so both empty the page's media caches before
// their answer is handed on.
import { clearAllCaches } from '../generation';
import { HostError, storageCommands, type ExecuteStorageCleanupRequest, type StorageCleanupContext, type StorageMigrationOptions } from '../shell/host';

export const storageGateway = {
  statistics: () => storageCommands.getStorageStats(),
  root: () => storageCommands.getEffectiveStorageRoot(),
  scan: (context?: StorageCleanupContext | null) => storageCommands.getStorageCleanupPlan(context ?? null),
  execute: async (request: ExecuteStorageCleanupRequest) => {
    const result = await storageCommands.executeStorageCleanupPlan(request);
    clearAllCaches();
    return result;
  },
  migrate: async (options: StorageMigrationOptions) => {
    const result = await storageCommands.migrateStorageRoot(options);
    clearAllCaches();
    return result;
  },
  prune: () => storageCommands.pruneUnreferencedAssetFiles(),
  vacuumProjects: () => storageCommands.vacuumProjectsDb(),
  vacuumAssets: () => storageCommands.vacuumAssetsDb(),
};

/** The message a failed call leaves: the host's own text when it gave one. */
export function hostErrorText(error: unknown): string | null {
  return error instanceof HostError ? error.message : null;
}
