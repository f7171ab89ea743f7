// Byte counts as the storage views show them: "0 B", "1023 B", "1.0 KB", up to TB.
const units = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  // Counted by comparison rather than log(n)/log(1024), which lands just under
  // whole powers (1 GiB would read "1024.0 MB").
  let unit = 0;
  while (unit < units.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = bytes / 1024 ** unit;
  return `${unit === 0 ? Math.round(value) : value.toFixed(1)} ${units[unit]}`;
}

/** The share of the total in percent with one decimal; "0.0" when there is no total. */
export function shareOf(bytes: number, total: number): string {
  return total > 0 ? ((bytes / total) * 100).toFixed(1) : '0.0';
}
