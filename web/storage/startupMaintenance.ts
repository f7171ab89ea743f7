// Housekeeping shortly after start, once per page life: old generation jobs and
// unreferenced media files go after 5 s, both databases are vacuumed after 15 s
// when the last vacuum is a week old, and projects and library assets trashed
// more than 30 days ago are purged after 30 s and 35 s. Nothing is awaited by
// the caller and every failure is ignored; a failed vacuum is tried next start.
import { isInsideHost, projectCommands, storageCommands } from '../shell/host';
import { readText, writeText } from '../shell/storage/localStore';
import { storageGateway } from './storageGateway';

export const lastVacuumStorageKey = 'last_vacuum_timestamp';

const cleanupDelayMs = 5_000;
const vacuumDelayMs = 15_000;
const projectPurgeDelayMs = 30_000;
const assetPurgeDelayMs = 35_000;
const vacuumIntervalMs = 7 * 86_400 * 1_000;
const trashKeptMs = 2_592_000_000;
const generationJobsKeptDays = 30;

const ignore = () => undefined;
let scheduled = false;

function vacuumIsDue(now: number): boolean {
  const stored = readText(lastVacuumStorageKey);
  // A text that is not a number compares false, so the vacuum runs.
  return stored === null || !(now - Number.parseInt(stored, 10) < vacuumIntervalMs);
}

async function vacuumWhenDue(): Promise<void> {
  const now = Date.now();
  if (!vacuumIsDue(now)) return;
  await storageGateway.vacuumProjects();
  await storageGateway.vacuumAssets();
  writeText(lastVacuumStorageKey, String(now));
}

export function runStartupMaintenance(): void {
  if (scheduled) return;
  scheduled = true;
  setTimeout(() => {
    if (isInsideHost()) storageCommands.cleanupOldGenerationJobs(generationJobsKeptDays).catch(ignore);
    storageGateway.prune().catch(ignore);
  }, cleanupDelayMs);
  setTimeout(() => void vacuumWhenDue().catch(ignore), vacuumDelayMs);
  setTimeout(() => {
    projectCommands.purgeDeletedProjects(Date.now() - trashKeptMs).catch(ignore);
  }, projectPurgeDelayMs);
  setTimeout(() => {
    void import('../library')
      .then(({ assetsGateway }) => assetsGateway.purgeDeletedAssets(Date.now() - trashKeptMs))
      .catch(ignore);
  }, assetPurgeDelayMs);
}
