// Which project memory entries the memory view lists: the compact view shows
// what is waiting for the user and what holds now; the full history shows all.
import { conflictIdsOf, type ProjectMemoryEntry } from '../../runtime/records/projectMemory';

export const kCompactMemoryCount = 5;

/** Active and within its validity (or without one). */
export const isEffectiveMemory = (entry: ProjectMemoryEntry, now: number) =>
  entry.status === 'active' && (entry.validUntil === undefined || entry.validUntil > now);

/** Active but past its validity. */
export const isExpiredMemory = (entry: ProjectMemoryEntry, now: number) => entry.status === 'active' && !isEffectiveMemory(entry, now);

const newestFirst = (a: ProjectMemoryEntry, b: ProjectMemoryEntry) => b.updatedAt - a.updatedAt || b.createdAt - a.createdAt || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0);

export interface MemoryListing {
  /** Candidates first, then the effective entries, each newest first. */
  shown: ProjectMemoryEntry[];
  compact: ProjectMemoryEntry[];
  history: ProjectMemoryEntry[];
  activeCount: number;
  candidateCount: number;
  /** Whether the full history holds more than the compact view. */
  hasMore: boolean;
}

export function listMemory(entries: readonly ProjectMemoryEntry[], now: number): MemoryListing {
  const history = [...entries].sort(newestFirst);
  const candidates = history.filter((entry) => entry.status === 'candidate');
  const effective = history.filter((entry) => isEffectiveMemory(entry, now));
  const shown = [...candidates, ...effective];
  const compact = shown.slice(0, kCompactMemoryCount);
  return { shown, compact, history, activeCount: effective.length, candidateCount: candidates.length, hasMore: history.length > compact.length };
}

/** The existing entries a candidate would replace once confirmed. */
export function replacedBy(entry: ProjectMemoryEntry, entries: readonly ProjectMemoryEntry[]): ProjectMemoryEntry[] {
  const byId = new Map(entries.map((e) => [e.id, e]));
  return conflictIdsOf(entry)
    .map((id) => byId.get(id))
    .filter((e): e is ProjectMemoryEntry => e !== undefined && e.id !== entry.id);
}

const kMinute = 60_000;
export const memoryValidityChoices = {
  permanent: null,
  '7d': 10_080 * kMinute,
  '30d': 720 * 60 * kMinute,
} as const;
export type MemoryValidityChoice = keyof typeof memoryValidityChoices;

/** The validUntil a choice sets (null clears it). */
export function validUntilFor(choice: MemoryValidityChoice, now: number): number | null {
  const span = memoryValidityChoices[choice];
  return span === null ? null : now + span;
}
