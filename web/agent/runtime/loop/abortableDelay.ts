// A wait that ends early, with a rejection, when its signal fires.

export function abortReason(signal: AbortSignal, fallback: string): Error {
  return signal.reason instanceof Error ? signal.reason : new Error(fallback);
}

export function abortable_delay(signal: AbortSignal | undefined, ms: number): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortReason(signal, 'main-brain-user-cancelled'));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortReason(signal!, 'main-brain-user-cancelled'));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}
