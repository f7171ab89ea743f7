// What the page keeps for later, as the host keeps it: handed over before the
// module is ready, changes sent back in batches that name the page load and
// their order, the last ones as the page goes away, and nothing written over
// what the host holds when it did not hand it over.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Store = typeof import('./localStore');

interface Sent {
  url: string;
  init: RequestInit;
}

/** Loads the module afresh, as the page does, served by a host whose GET answers `answer`. */
async function loadServed(answer: () => Promise<Response>): Promise<{ store: Store; sent: Sent[] }> {
  const sent: Sent[] = [];
  vi.stubGlobal('fetch', (url: string, init: RequestInit = {}) => {
    sent.push({ url, init });
    return init.method === 'POST' ? Promise.resolve(new Response(null, { status: 204 })) : answer();
  });
  vi.resetModules();
  const store = await import('./localStore');
  return { store, sent };
}

const posts = (sent: Sent[]) => sent.filter((s) => s.init.method === 'POST').map((s) => ({ ...s, body: JSON.parse(String(s.init.body)) as { page: string; seq: number; items: Record<string, string | null> } }));

describe('the page storage served by the host', () => {
  beforeEach(() => {
    (window as { __VZ_HOST__?: unknown }).__VZ_HOST__ = { mode: 'window', session: { secret: 's3cret', read: 'r' } };
  });
  afterEach(() => {
    delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('reads what the host handed over and sends changes back in ordered batches', async () => {
    const { store, sent } = await loadServed(() => Promise.resolve(Response.json({ items: { 'theme-storage': '{"state":{"theme":"light"},"version":0}', odd: 5 } })));
    expect(sent[0]).toMatchObject({ url: '/page-storage', init: { headers: { 'X-Vz-Session': 's3cret' } } });
    expect(store.readJson('theme-storage')).toEqual({ state: { theme: 'light' }, version: 0 });
    expect(store.readText('odd')).toBeNull();
    expect(window.localStorage.getItem('theme-storage')).toBeNull();

    store.writeText('a', '1');
    store.writeJson('b', { x: 1 });
    store.removeKey('theme-storage');
    expect(store.readText('theme-storage')).toBeNull();
    await vi.waitFor(() => expect(posts(sent)).toHaveLength(1));
    store.writeText('a', '2');
    await vi.waitFor(() => expect(posts(sent)).toHaveLength(2));
    const [first, second] = posts(sent);
    expect(first!.body.items).toEqual({ a: '1', b: '{"x":1}', 'theme-storage': null });
    expect(second!.body).toMatchObject({ page: first!.body.page, seq: first!.body.seq + 1, items: { a: '2' } });
    expect(first!.init.headers).toMatchObject({ 'X-Vz-Session': 's3cret' });
    expect([window.localStorage.getItem('a'), window.localStorage.getItem('b')]).toEqual([null, null]);
  });

  it('sends what is left at once, outliving the page, as the page goes away', async () => {
    const { store, sent } = await loadServed(() => Promise.resolve(Response.json({ items: {} })));
    store.writeText('sidebar-panel-width', '320');
    window.dispatchEvent(new Event('pagehide'));
    const [last] = posts(sent);
    expect(last).toMatchObject({ init: { keepalive: true }, body: { items: { 'sidebar-panel-width': '320' } } });
  });

  it('keeps changes to itself when the host did not hand its items over', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const loading = loadServed(() => Promise.resolve(new Response('"busy"', { status: 500 })));
    await vi.runAllTimersAsync();
    const { store, sent } = await loading;
    expect(sent.filter((s) => s.url === '/page-storage')).toHaveLength(3);
    store.writeText('settings-storage', '{"state":{"onboardingCompleted":false},"version":20}');
    expect(store.readText('settings-storage')).toContain('onboardingCompleted');
    await vi.runAllTimersAsync();
    window.dispatchEvent(new Event('pagehide'));
    expect(posts(sent)).toHaveLength(0);
    expect(warn).toHaveBeenCalledOnce();
  });
});
