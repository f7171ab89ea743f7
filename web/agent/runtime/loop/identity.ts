// Canonical JSON (object keys sorted at every depth) and the run identity
// fingerprint written from it.
import { fnv1a32 } from '../../../shell/text/fnv1a';
import { isRecord } from '../records/recordChecks';

/** JSON.stringify's text with every object's keys in sorted order. */
export function canonical_json(value: unknown): string {
  return JSON.stringify(value, withSortedKeys);
}

// The writer hands each value over after its toJSON, so the text holds what JSON.stringify's would.
function withSortedKeys(_key: string, value: unknown): unknown {
  if (!isRecord(value)) return value;
  const record = value;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(record).sort()) out[key] = record[key];
  return out;
}

/** "fnv1a-" and the hash as 8 lower-case hex digits, zero-padded. */
export function fnv1a_hex(text: string): string {
  return `fnv1a-${fnv1a32(text).toString(16).padStart(8, '0')}`;
}
