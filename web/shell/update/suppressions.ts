// Versions whose launch reminder the user silenced, for today or for good,
// kept under "vellumora:update-check:version-suppressions". Entries are never removed.
import { readJson, writeJson } from '../storage/localStore';
import { normalizeVersion } from './version';

export const suppressionsStorageKey = 'vellumora:update-check:version-suppressions';

export type SuppressionMode = 'today' | 'forever';

interface Suppression {
  mode: SuppressionMode;
  dayKey?: string;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The local date as YYYY-MM-DD. */
export function localDayKey(now: Date = new Date()): string {
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

export function readSuppressions(): Record<string, Suppression> {
  const stored = readJson(suppressionsStorageKey);
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return {};
  const result: Record<string, Suppression> = {};
  for (const [version, value] of Object.entries(stored)) {
    if (!version || !value || typeof value !== 'object') continue;
    const mode: unknown = Reflect.get(value, 'mode');
    const dayKey: unknown = Reflect.get(value, 'dayKey');
    if (mode !== 'today' && mode !== 'forever') continue;
    result[version] = typeof dayKey === 'string' ? { mode, dayKey } : { mode };
  }
  return result;
}

export function suppressUpdateVersion(version: string, mode: SuppressionMode, now: Date = new Date()): void {
  const key = normalizeVersion(version);
  if (!key) return;
  const all = readSuppressions();
  all[key] = mode === 'today' ? { mode, dayKey: localDayKey(now) } : { mode };
  writeJson(suppressionsStorageKey, all);
}

export function isUpdateVersionSuppressed(version: string, now: Date = new Date()): boolean {
  const key = normalizeVersion(version);
  if (!key) return false;
  const entry = readSuppressions()[key];
  if (!entry) return false;
  if (entry.mode === 'forever') return true;
  return entry.dayKey === localDayKey(now);
}
