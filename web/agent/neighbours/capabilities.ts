// Least form of the capability catalogue until the agent tools land: one entry
// per capability with an execution entry, its operation read from its id and a
// one-line instruction.
import { zezazeExecutionEntries, type CapabilityEntry } from '../runtime/admission';

function operationOf(id: string): string {
  const last = id.split('.').slice(-1)[0]!;
  if (last === 'undo' || last === 'redo') return last;
  if (last === 'submit') return 'submit';
  if (last === 'export') return 'export';
  if (last === 'review') return 'review';
  if (last === 'approve') return 'approve';
  if (last === 'connect') return 'connect';
  if (last === 'delete' || last === 'delete-row') return 'delete';
  if (last === 'derive') return 'derive';
  if (['create', 'batch-create', 'duplicate', 'import-spreadsheet', 'crop', 'trim', 'extract'].includes(last)) return 'create';
  return 'update';
}

const sentence = (id: string) => `Carry out ${id} as one checked canvas action and read it back.`;

export const zezazeCapabilityCatalog: readonly CapabilityEntry[] = zezazeExecutionEntries.map((id) => ({
  id,
  operation: operationOf(id),
  instruction: id.startsWith('media.') ? `Submit one confirmed paid generation for ${id.split('.')[1]} and wait for its provider receipt.` : sentence(id),
}));

const byId = new Map(zezazeCapabilityCatalog.map((entry) => [entry.id, entry]));
export const capabilityCatalogEntry = (id: string): CapabilityEntry | undefined => byId.get(id);
