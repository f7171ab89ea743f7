// Tells the host the page can paint, retrying until the host answers. The host
// also reveals the window by itself, so the handshake only makes it sooner.

/** Wait before the next attempt after the given failed attempt: 80, 160, ... ms, then 500 ms. */
export function readyRetryDelay(attempt: number): number {
  return Math.min(500, 80 * attempt);
}

/** Starts the handshake on the next animation frame; answers the function that stops it. */
export function startReadyHandshake(notify: () => Promise<void>): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const attempt = (n: number) => {
    notify().catch(() => {
      if (stopped) return;
      timer = setTimeout(() => attempt(n + 1), readyRetryDelay(n));
    });
  };
  const frame = requestAnimationFrame(() => {
    if (!stopped) attempt(1);
  });
  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
