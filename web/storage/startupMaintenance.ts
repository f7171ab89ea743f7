// Stand-in for the storage feature's start-up maintenance: of its steps only
// the purge of projects trashed more than 30 days ago, which the project store
// relies on. Every failure is ignored.
import { projectCommands } from '../shell/host';

const purgeDelayMs = 30_000;
const trashKeptMs = 2_592_000_000;

let scheduled = false;

export function runStartupMaintenance(): void {
  if (scheduled) return;
  scheduled = true;
  setTimeout(() => {
    projectCommands.purgeDeletedProjects(Date.now() - trashKeptMs).catch(() => undefined);
  }, purgeDelayMs);
}
