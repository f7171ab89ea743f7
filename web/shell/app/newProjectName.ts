// The default name of a project created with the keyboard: 项目_YYYYMMDD_HHMM in local time.
const two = (n: number) => String(n).padStart(2, '0');

export function defaultProjectName(now: Date = new Date()): string {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  return `项目_${date}_${two(now.getHours())}${two(now.getMinutes())}`;
}
