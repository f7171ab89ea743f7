// The numbers result nodes show: progress against the expected time, clock
// times of the players and the processing time of the result dialog.

export const expectedDurationDefaults = { video: 180_000, music: 120_000, tts: 30_000 } as const;
/** Progress never shows complete until the result is there. */
export const progressCeiling = 0.96;

export function generationProgress(now: number, startedAt: number, expectedMs: number): number {
  return Math.min(Math.max(0, now - startedAt) / Math.max(1000, expectedMs), progressCeiling);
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

/** The reduced "w:h" of two sizes. */
export function ratioOf(width: number, height: number): string {
  const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
  const w = Math.round(width);
  const h = Math.round(height);
  if (!(w > 0 && h > 0)) return '1:1';
  const d = gcd(w, h);
  return `${w / d}:${h / d}`;
}
