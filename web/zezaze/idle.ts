// Running work when the page is idle: the idle callback where the page has one
// (the desktop web view has none), else a plain timeout.

type IdleCallback = (run: (deadline: IdleDeadline) => void, options?: { timeout: number }) => number;

export interface IdleOptions {
  /** Longest wait for an idle moment before the task runs anyway. */
  timeoutMs?: number;
  /** The wait used where the page has no idle callback. */
  fallbackMs: number;
  /** Told when the fallback is taken. */
  onFallback?: () => void;
}

/** Runs `task` when the page is idle, handing it the idle moment's deadline where the page has one. */
export function whenIdle(task: (deadline?: IdleDeadline) => void, { timeoutMs, fallbackMs, onFallback }: IdleOptions): void {
  const idle = (globalThis as { requestIdleCallback?: IdleCallback }).requestIdleCallback;
  if (typeof idle === 'function') {
    if (timeoutMs === undefined) idle(task);
    else idle(task, { timeout: timeoutMs });
    return;
  }
  onFallback?.();
  setTimeout(task, fallbackMs);
}
