// What every validator shares: its result shape (a status, or a rejection with
// a reason code), the change-scope entry and the single-entry check, and the
// small value tests. Validators are pure and never throw.
import type { Data } from '../../../shell/records';

export type { Data };

export interface ScopeEntry {
  targetId: string;
  rowId?: string;
  fields?: string[];
}

export type Rejected = { status: 'rejected'; reasonCode: string };
export const rejected = (reasonCode: string): Rejected => ({ status: 'rejected', reasonCode });

export const isObject = (v: unknown): v is Data => v !== null && typeof v === 'object' && !Array.isArray(v);
export const isText = (v: unknown): v is string => typeof v === 'string';
export const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
export const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
/** A whole number (a count, an index, a duration in whole seconds). */
export const isWhole = (v: unknown): v is number => Number.isSafeInteger(v);
/** One of the listed values. */
export const isOneOf = <T>(list: readonly T[], v: unknown): v is T => list.some((item) => item === v);
/** The active revision of data that keep revisions (documents, tables): the one named active, else the first. */
export function activeRevisionOf(data: Data): Data | undefined {
  const revisions = Array.isArray(data.revisions) ? data.revisions.filter(isObject) : [];
  return revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
}
/** The texts of a list a receipt or a node holds; anything else holds none. */
export const textsOf = (v: unknown): string[] => (Array.isArray(v) ? v.filter(isText) : []);
export const keysWithin = (value: Data, keys: readonly string[]) => Object.keys(value).every((k) => keys.includes(k));
export const exactKeys = (value: Data, keys: readonly string[]) => keysWithin(value, keys) && keys.every((k) => k in value);

/** Exactly one entry, for the target, without row id unless one is named, with exactly the listed fields. */
export function isSingleEntry(scope: readonly ScopeEntry[] | undefined, targetId: string, fields: readonly string[], rowId?: string): boolean {
  if (!scope || scope.length !== 1) return false;
  const entry = scope[0]!;
  const got = [...(entry.fields ?? [])].sort();
  const want = [...fields].sort();
  return entry.targetId === targetId && entry.rowId === rowId && got.length === want.length && got.every((f, i) => f === want[i]);
}

export const clone = <T>(value: T): T => structuredClone(value);
