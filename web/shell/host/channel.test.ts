// A save too large to outlive its page is kept in the page's storage until the
// host answers it; a page that died first has it sent on the next start.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Channel = typeof import('./channel');

interface Sent {
  body: string;
  keepalive: boolean;
  answer: () => void;
}

let sent: Sent[] = [];

/** A fetch whose answers come when the test says so. */
function stubFetch() {
  vi.stubGlobal('fetch', (_url: string, init: { body: string | Blob; keepalive?: boolean }) =>
    new Promise((resolve) => {
      const body = typeof init.body === 'string' ? init.body : '(blob)';
      sent.push({ body, keepalive: init.keepalive === true, answer: () => resolve({ ok: true, text: async () => 'null' }) });
    }),
  );
}

async function freshChannel(): Promise<Channel> {
  vi.resetModules();
  return import('./channel');
}

const delta = (label: string, size: number) => ({
  payload: { projectId: 'p', updatedAt: 1, nodeCount: 1, nodeDeltas: [], edgeDeltas: [], historyJson: label.padEnd(size, '.') },
});
const kept = () => JSON.parse(localStorage.getItem('vz.leftRequests') ?? '[]') as { body: string }[];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  sent = [];
  localStorage.clear();
  stubFetch();
});
afterEach(() => vi.unstubAllGlobals());

describe('requests sent as the page goes away', () => {
  it('keeps a large one until the host answers it, and never a small one', async () => {
    const channel = await freshChannel();
    channel.whileLeavingPage(() => {
      void channel.invoke('upsert_project_delta', delta('small', 1_000));
      void channel.invoke('upsert_project_delta', delta('large', 100_000));
    });
    expect(sent.map((s) => [s.body.includes('small'), s.keepalive])).toEqual([[true, true], [false, false]]);
    expect(kept().map((r) => r.body)).toEqual([sent[1]!.body]);

    sent[1]!.answer();
    await settle();
    expect(kept()).toEqual([]);
  });

  it("sends a dead page's kept request before the next page's first command", async () => {
    const before = await freshChannel();
    before.whileLeavingPage(() => void before.invoke('upsert_project_delta', delta('last edit', 100_000)));
    const lost = sent[0]!.body;
    sent = []; // the page is gone: that request is never answered

    const after = await freshChannel();
    const listing = after.invoke('upsert_project_delta', delta('first of the new page', 10));
    await settle();
    expect(sent.map((s) => s.body)).toEqual([lost]);
    sent[0]!.answer();
    await settle();
    expect(sent.map((s) => s.body.includes('first of the new page'))).toEqual([false, true]);
    sent[1]!.answer();
    await listing;
    expect(kept()).toEqual([]);
  });

  it('forgets what it kept when the page comes back instead of going away', async () => {
    const channel = await freshChannel();
    channel.whileLeavingPage(() => void channel.invoke('upsert_project_delta', delta('large', 100_000)));
    expect(kept()).toHaveLength(1);
    window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }));
    expect(kept()).toEqual([]);
  });
});
