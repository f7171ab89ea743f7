// The shared checks of agent record documents: texts that are not blank after
// trimming, millisecond times that fit in 53 bits, and plain objects.
export const isText = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

export const isTime = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
