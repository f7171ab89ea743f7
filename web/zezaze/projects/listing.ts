// The project list's sort preferences (kept under "project-sort-prefs"), its
// order, its colour labels, and how long ago a trashed project was deleted.
import { readJson, writeJson } from '../../shell/storage/localStore';
import type { ProjectSummary } from '../../shell/host';

export const sortPrefsKey = 'project-sort-prefs';

export type SortField = 'name' | 'createdAt' | 'updatedAt';
export type SortDirection = 'asc' | 'desc';
export interface SortPrefs {
  field: SortField;
  direction: SortDirection;
}

/** The stored preferences; anything missing or unknown takes the default (newest change first). */
export function readSortPrefs(): SortPrefs {
  const stored = readJson(sortPrefsKey) as { field?: unknown; direction?: unknown } | undefined;
  const field = stored?.field === 'name' || stored?.field === 'createdAt' ? stored.field : 'updatedAt';
  const direction = stored?.direction === 'asc' ? 'asc' : 'desc';
  return { field, direction };
}

export function writeSortPrefs(prefs: SortPrefs): void {
  writeJson(sortPrefsKey, { field: prefs.field, direction: prefs.direction });
}

const nameOrder = new Intl.Collator('zh-Hans-CN', { sensitivity: 'base' });

/** A sorted copy; ties keep the list's order. */
export function sortProjects(projects: readonly ProjectSummary[], prefs: SortPrefs): ProjectSummary[] {
  const factor = prefs.direction === 'asc' ? 1 : -1;
  const field = prefs.field;
  const compare =
    field === 'name'
      ? (a: ProjectSummary, b: ProjectSummary) => nameOrder.compare(a.name, b.name)
      : (a: ProjectSummary, b: ProjectSummary) => a[field] - b[field];
  return [...projects].sort((a, b) => factor * compare(a, b));
}

/** Colour labels offered for a project, in order; the value is what the project stores. */
export const projectColors: readonly { label: string; value: string }[] = [
  { label: 'none', value: '' },
  { label: 'red', value: '#ef4444' },
  { label: 'orange', value: '#f97316' },
  { label: 'yellow', value: '#eab308' },
  { label: 'green', value: '#22c55e' },
  { label: 'cyan', value: '#06b6d4' },
  { label: 'blue', value: '#3b82f6' },
  { label: 'violet', value: '#8b5cf6' },
  { label: 'pink', value: '#ec4899' },
];

export type DeletedAgo = { key: 'project.trash.justNow' } | { key: 'project.trash.minutesAgo' | 'project.trash.hoursAgo' | 'project.trash.daysAgo'; count: number };

/** How long ago, against one "now": minutes under an hour, hours under a day, else days; a future time is "just now". */
export function deletedAgo(deletedAt: number, now: number): DeletedAgo {
  const d = now - deletedAt;
  const minutes = Math.floor(d / 60_000);
  const hours = Math.floor(d / 3_600_000);
  const days = Math.floor(d / 86_400_000);
  if (minutes < 1) return { key: 'project.trash.justNow' };
  if (minutes < 60) return { key: 'project.trash.minutesAgo', count: minutes };
  if (hours < 24) return { key: 'project.trash.hoursAgo', count: hours };
  return { key: 'project.trash.daysAgo', count: days };
}
