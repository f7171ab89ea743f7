// The page hears that host events were lost: on the host's overflow notice, and when an open event
// stream breaks (what the host sends until it reconnects reaches no one), once per gap.
import { afterEach, expect, it, vi } from 'vitest';

/** The page's event stream, driven by the test. */
function stubEventSource() {
  const listeners = new Map<string, ((event: { data?: string }) => void)[]>();
  vi.stubGlobal(
    'EventSource',
    class {
      addEventListener(type: string, listener: (event: { data?: string }) => void) {
        listeners.set(type, [...(listeners.get(type) ?? []), listener]);
      }
    },
  );
  return (type: 'open' | 'error' | 'message', data?: string) => {
    for (const listener of listeners.get(type) ?? []) listener({ data });
  };
}

afterEach(() => vi.unstubAllGlobals());

it('tells the features once per gap that host events were missed', async () => {
  const fire = stubEventSource();
  vi.resetModules();
  const channel = await import('./channel');
  const seen: unknown[] = [];
  const listening = channel.listen('agent-stream-chunk', (payload) => seen.push(payload));
  let missed = 0;
  const stop = channel.onEventsMissed(() => (missed += 1));

  fire('error');
  expect(missed).toBe(0);  // a stream that never opened lost nothing
  fire('open');
  await listening;
  const overflow = { event: 'vz://events-overflow', payload: { queued: 10000 } };
  fire('message', JSON.stringify([{ event: 'agent-stream-chunk', payload: 1 }, overflow]));
  expect([seen, missed]).toEqual([[1], 1]);
  fire('error');  // the host ends the stream after its notice: the same gap
  expect(missed).toBe(1);

  fire('open');
  fire('error');  // a reconnected stream that breaks again
  expect(missed).toBe(2);
  stop();
  fire('open');
  fire('error');
  expect(missed).toBe(2);
});
