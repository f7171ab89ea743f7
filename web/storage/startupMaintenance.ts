// Stand-in for the storage feature's start-up maintenance: of its steps only
// the purges of projects (after 30 s) and library assets (after 35 s) trashed
// more than 30 days ago. Every failure is ignored.
import { projectCommands } from '../shell/host';

const purgeDelayMs = 30_000;
const assetPurgeDelayMs = 35_000;
const trashKeptMs = 2_592_000_000;

let scheduled = false;

export function runStartupMaintenance(): void {
  if (scheduled) return;
  scheduled = true;
  setTimeout(() => {
    projectCommands.purgeDeletedProjects(Date.now() - trashKeptMs).catch(() => undefined);
  }, purgeDelayMs);
  setTimeout(() => {
    void import('../library')
      .then(({ assetsGateway }) => assetsGateway.purgeDeletedAssets(Date.now() - trashKeptMs))
      .catch(() => undefined);
  }, assetPurgeDelayMs);
}
