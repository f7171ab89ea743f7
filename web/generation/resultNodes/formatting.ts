// The numbers result nodes show: progress against the expected time, clock
// times of the players and the processing time of the result dialog.

export const expectedDurationDefaults = { video: 180_000, music: 120_000, tts: 30_000 } as const;
/** Progress never shows complete until the result is there. */
export const progressCeiling = 0.96;

export function generationProgress(now: number, startedAt: number, expectedMs: number): number {
  return Math.min(Math.max(0, now - startedAt) / Math.max(1000, expectedMs), progressCeiling);
}

/** The overlay's times: under a minute "45s", else "2m05s". */
export function formatOverlayTime(seconds: number): string {
  const whole = Math.max(0, Math.round(seconds));
  if (whole < 60) return `${whole}s`;
  return `${Math.floor(whole / 60)}m${String(whole % 60).padStart(2, '0')}s`;
}

/** "m:ss"; "0:00" for values that are not finite. */
export function formatClock(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** From a minute on "1m15s", else seconds with one decimal ("12.5s"). */
export function formatProcessingTime(seconds: number): string {
  if (seconds >= 60) {
    const minutes = Math.floor(seconds / 60);
    return `${minutes}m${Math.round(seconds - minutes * 60)}s`;
  }
  return `${seconds.toFixed(1)}s`;
}

const finite = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/**
 * The processing time a settled result node's cost badge shows, in seconds: the measured time. A job that is
 * running or failed has measured none: its `generationDurationMs` still holds the expected time.
 */
export function processingSeconds(data: Record<string, unknown>): number | undefined {
  if (data.isGenerating === true) return undefined;
  if (typeof data.generationError === 'string' && data.generationError !== '') return undefined;
  const measured = finite(data.generationDurationMs);
  return measured !== undefined && measured > 0 ? measured / 1000 : undefined;
}

/** The time a result's details report, in seconds: the provider's own, else the measured time. */
export function reportedSeconds(data: Record<string, unknown>): number | undefined {
  if (data.isGenerating === true) return undefined;
  return finite(data.generationProviderDurationSeconds) ?? processingSeconds(data);
}

/** The reduced "w:h" of two sizes. */
export function ratioOf(width: number, height: number): string {
  const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
  const w = Math.round(width);
  const h = Math.round(height);
  if (!(w > 0 && h > 0)) return '1:1';
  const d = gcd(w, h);
  return `${w / d}:${h / d}`;
}
