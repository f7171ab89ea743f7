// Host events the page may have missed. The host ends the event stream of a page
// that fell too far behind with one last notice, and what it sends while the
// stream reconnects reaches no one: the features whose state the events feed
// listen here, to end or read again what the lost events would have told them.

/** The host's last event on a stream it ends because the page fell behind. */
export const eventsOverflowNotice = 'vz://events-overflow';

const handlers = new Set<() => void>();
// A gap is told once; nothing can be missed before the stream first opens.
let gapTold = true;

/** Calls `handler` whenever host events may have been lost; answers the function that stops it. */
export function onEventsMissed(handler: () => void): () => void {
  handlers.add(handler);
  return () => {
    handlers.delete(handler);
  };
}

/** The event stream is open: from now on events reach the page, and a later gap is told again. */
export function eventStreamOpened(): void {
  gapTold = false;
}

/** Events were lost (the host's notice, or an open stream that failed): every handler hears it once per gap. */
export function eventsMissed(): void {
  if (gapTold) return;
  gapTold = true;
  for (const handler of [...handlers]) {
    // A failing handler must not keep the others from hearing it.
    try {
      handler();
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}
