// Runs an operation under a time limit and its caller's signal. The operation
// is abandoned, not stopped, when the child signal fires: it must honour it.

export const kDeadlineExceeded = 'minimal-agent-deadline-exceeded';

export async function run_with_deadline<T>(
  operation: (signal: AbortSignal) => Promise<T>,
  limitMs: number,
  parent?: AbortSignal,
): Promise<T> {
  const child = new AbortController();
  const onParentAbort = () => child.abort(parent!.reason);
  if (parent?.aborted) child.abort(parent.reason);
  else parent?.addEventListener('abort', onParentAbort, { once: true });
  const timer = setTimeout(() => child.abort(new Error(kDeadlineExceeded)), limitMs);
  let onChildAbort: (() => void) | undefined;
  const fired = new Promise<never>((_, reject) => {
    onChildAbort = () =>
      reject(child.signal.reason instanceof Error ? child.signal.reason : new Error('minimal-agent-cancelled'));
    if (child.signal.aborted) onChildAbort();
    else child.signal.addEventListener('abort', onChildAbort, { once: true });
  });
  try {
    return await Promise.race([operation(child.signal), fired]);
  } finally {
    clearTimeout(timer);
    parent?.removeEventListener('abort', onParentAbort);
    if (onChildAbort) child.signal.removeEventListener('abort', onChildAbort);
  }
}
