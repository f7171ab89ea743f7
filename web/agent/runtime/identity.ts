// Canonical JSON (object keys sorted at every depth) and the run identity
// fingerprint written from it.
import { fnv1a32 } from '../../shell/text/fnv1a';

export function canonical_json(value: unknown): string {
  return JSON.stringify(sortKeys(value));
}

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value === null || typeof value !== 'object') return value;
  const record = value as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(record).sort()) out[key] = sortKeys(record[key]);
  return out;
}

/** "fnv1a-" and the hash as 8 lower-case hex digits, zero-padded. */
export function fnv1a_hex(text: string): string {
  return `fnv1a-${fnv1a32(text).toString(16).padStart(8, '0')}`;
}
