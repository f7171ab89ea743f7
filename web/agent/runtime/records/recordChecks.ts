// The shared checks of agent record documents: texts that are not blank after
// trimming, millisecond times that fit in 53 bits, and plain objects.
export const isText = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

export const isTime = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** A stored document's JSON text, parsed and checked; anything else fails with the store's own text. */
export function parse_stored_document<T>(json: string, check: (value: unknown) => value is T, failure: string): T {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    throw new Error(failure);
  }
  if (!check(value)) throw new Error(failure);
  return value;
}
