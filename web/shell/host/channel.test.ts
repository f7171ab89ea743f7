// A save too large to outlive its page is kept in the page's storage, sealed with the session's secret,
// until the host answers it; a page that died first has it sent again on the next start, through the host's
// check of the seal. Nothing else the storage holds is ever sent as a command.
import { createHmac } from 'node:crypto';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { hmacSha256Hex } from './seal';

type Channel = typeof import('./channel');

interface Sent {
  url: string;
  headers: Record<string, string>;
  body: string;
  keepalive: boolean;
  answer: (text?: string) => void;
}

let sent: Sent[] = [];

/** A fetch whose answers come when the test says so. */
function stubFetch() {
  vi.stubGlobal('fetch', (url: string, init: { headers: Record<string, string>; body: string | Blob; keepalive?: boolean }) =>
    new Promise((resolve) => {
      const body = typeof init.body === 'string' ? init.body : '(blob)';
      sent.push({ url, headers: init.headers, body, keepalive: init.keepalive === true, answer: (text = 'null') => resolve({ ok: true, text: async () => text }) });
    }),
  );
}

/** A worker that keeps what the page posts; the test answers with a batch. */
class FakeWorker {
  static last: FakeWorker | undefined;
  posted: { id: number; url: string; headers: Record<string, string>; body: string; longText?: string }[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor() {
    FakeWorker.last = this;
  }
  postMessage(message: { id: number; url: string; headers: Record<string, string>; body: string }) {
    this.posted.push(message);
  }
  terminate() {}
}

async function freshChannel(): Promise<Channel> {
  vi.resetModules();
  return import('./channel');
}

const delta = (label: string, size: number, projectId = 'p') => ({
  payload: { projectId, updatedAt: 1, nodeCount: 1, nodeDeltas: [], edgeDeltas: [], historyJson: label.padEnd(size, '.') },
});
/** A full save's arguments, as far as the channel reads them. */
const fullSave = (label: string, size: number, projectId: string) => ({ projectId, nodes: [], edges: [], historyJson: label.padEnd(size, '.') });
/** The label a kept request's history starts with. */
const labelOf = (body: string) => /"historyJson":"([^."]*)/.exec(body)?.[1];
const kept = () => JSON.parse(localStorage.getItem('vz.leftRequests') ?? '[]') as { body: string; seal: string }[];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const secret = 'ab'.repeat(32);

beforeEach(() => {
  sent = [];
  localStorage.clear();
  stubFetch();
  (window as { __VZ_HOST__?: unknown }).__VZ_HOST__ = { mode: 'browser', session: { secret, read: 'r' } };
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
});

describe('requests sent as the page goes away', () => {
  it('keeps a large save, sealed, until the host answers it, and never a small one or any other command', async () => {
    const channel = await freshChannel();
    channel.whileLeavingPage(() => {
      void channel.invoke('upsert_project_delta', delta('small', 1_000));
      void channel.invoke('upsert_project_delta', delta('large', 100_000));
      void channel.invoke('create_asset_category', { name: 'x'.padEnd(100_000, 'x') });
    });
    expect(sent.map((s) => [s.body.includes('small'), s.keepalive])).toEqual([[true, true], [false, false], [false, false]]);
    expect(kept()).toEqual([{ id: expect.any(String), body: sent[1]!.body, seal: createHmac('sha256', secret).update(sent[1]!.body).digest('hex') }]);

    sent[1]!.answer();
    await settle();
    expect(kept()).toEqual([]);
  });

  it("sends a dead page's kept save before the next page's first command, only for the host to check", async () => {
    const before = await freshChannel();
    before.whileLeavingPage(() => void before.invoke('upsert_project_delta', { ...delta('last edit', 100_000), saveOrder: { session: 'gone', sequence: 4 } }));
    const lost = sent[0]!.body;
    const seal = kept()[0]!.seal;
    sent = []; // the page is gone: that request is never answered

    const after = await freshChannel();
    const listing = after.invoke('list_project_summaries');
    const status = after.invoke('get_image_host_status');
    await settle();
    expect(sent.map((s) => [s.url, JSON.parse(s.body) as unknown])).toEqual([
      ['/ipc?cmd=resend_left_request', { cmd: 'resend_left_request', args: { request: lost, seal } }],
    ]);
    sent[0]!.answer();
    await settle();
    expect(sent.map((s) => s.url)).toEqual(['/ipc?cmd=resend_left_request', '/ipc?cmd=list_project_summaries', '/ipc?cmd=get_image_host_status']);
    sent[1]!.answer('[]');
    sent[2]!.answer();
    await Promise.all([listing, status]);
    expect(kept()).toEqual([]);
  });

  describe('a list the page did not keep', () => {
    const planted = JSON.stringify({ cmd: 'migrate_storage_root', args: { options: { newRoot: '/tmp/theirs' } } });
    const save = JSON.stringify({ cmd: 'upsert_project_record_v2', args: fullSave('planted', 100, 'planted') });
    const sealed = (body: string, id = 'own') => ({ id, body, seal: hmacSha256Hex(secret, body) });
    const many = (count: number, entry: (i: number) => unknown) => JSON.stringify(Array.from({ length: count }, (_, i) => entry(i)));
    /** The page's storage, without a browser's quota, writing down each write to the list: its text, or null for a removal. */
    let writes: (string | null)[] = [];
    beforeEach(() => {
      const items = new Map<string, string>();
      writes = [];
      vi.stubGlobal('localStorage', {
        getItem: (key: string) => items.get(key) ?? null,
        setItem: (key: string, value: string) => {
          if (key === 'vz.leftRequests') writes.push(value);
          items.set(key, value);
        },
        removeItem: (key: string) => {
          if (key === 'vz.leftRequests') writes.push(null);
          items.delete(key);
        },
      });
    });

    it.each([
      ['not JSON', '[{"id":'],
      ['not a list', JSON.stringify({ id: 'a', body: save, seal: 'ff' })],
      ['entries without a request\'s shape', JSON.stringify([{ id: 'a', body: planted }, 'junk', null, { id: 1, body: save, seal: 'ff' }])],
      ['seals of another run', many(20, (i) => ({ id: `r${i}`, body: save, seal: createHmac('sha256', 'cd'.repeat(32)).update(save).digest('hex') }))],
      ['2,000 entries with bad seals', many(2_000, (i) => ({ id: `r${i}`, body: save, seal: '00'.repeat(32) }))],
      ['20,000 entries with bad seals', many(20_000, (i) => ({ id: `r${i}`, body: save, seal: '00'.repeat(32) }))],
      ['more entries than a page keeps, all sealed', many(65, (i) => sealed(save, `r${i}`))],
      ['a longer text than a page keeps, sealed', JSON.stringify([sealed(JSON.stringify({ cmd: 'upsert_project_delta', args: delta('long', 10 * 1024 * 1024) }))])],
    ])('holding %s is dropped unsent in one write, and the first command goes at once', async (_name, list) => {
      localStorage.setItem('vz.leftRequests', list);
      writes = [];
      const channel = await freshChannel();
      const listing = channel.invoke('list_project_summaries');
      await settle();
      expect(sent.map((s) => s.url)).toEqual(['/ipc?cmd=list_project_summaries']);
      expect(writes).toEqual([null]);
      sent[0]!.answer('[]');
      await listing;
      expect(localStorage.getItem('vz.leftRequests')).toBeNull();
    });

    it("keeps this run's saves of a mixed list, in order, in one write, and sends only them", async () => {
      const own = [sealed(save, 'own-1'), sealed(JSON.stringify({ cmd: 'upsert_project_delta', args: delta('own 2', 10) }), 'own-2')];
      localStorage.setItem('vz.leftRequests', JSON.stringify([{ id: 'x', body: planted, seal: 'ff' }, own[0], 'junk', own[1]]));
      writes = [];
      const channel = await freshChannel();
      void channel.invoke('get_image_host_status');
      await settle();
      expect(writes).toEqual([JSON.stringify(own)]);
      for (const request of own) {
        expect((JSON.parse(sent.at(-1)!.body) as { args: unknown }).args).toEqual({ request: request.body, seal: request.seal });
        sent.at(-1)!.answer();
        await settle();
      }
      expect(sent.map((s) => s.url)).toEqual(['/ipc?cmd=resend_left_request', '/ipc?cmd=resend_left_request', '/ipc?cmd=get_image_host_status']);
      expect(localStorage.getItem('vz.leftRequests')).toBeNull();
    });

    it('is replaced in one write by the first save the page keeps, which keeps the newest of its own within the bounds', async () => {
      localStorage.setItem('vz.leftRequests', many(20_000, (i) => ({ id: `r${i}`, body: save, seal: '00'.repeat(32) })));
      writes = [];
      const channel = await freshChannel();
      channel.whileLeavingPage(() => void channel.invoke('upsert_project_delta', delta('first', 100_000)));
      expect(writes).toHaveLength(1);
      expect(kept().map((r) => labelOf(r.body))).toEqual(['first']);

      // Past the bounds (as the page keeps them, straight), the oldest give way.
      const { keepLeftRequest } = await import('./leftRequests');
      const keep = (label: string, size: number) => keepLeftRequest('upsert_project_delta', JSON.stringify({ cmd: 'upsert_project_delta', args: delta(label, size) }), secret);
      for (let i = 0; i < 70; i++) keep(`small ${i}`, 10);
      expect(kept().map((r) => labelOf(r.body))).toEqual(Array.from({ length: 64 }, (_, i) => `small ${i + 6}`));
      for (let i = 0; i < 4; i++) keep(`large ${i}`, 3 * 1024 * 1024);
      expect(kept().map((r) => labelOf(r.body))).toEqual(['large 1', 'large 2', 'large 3']);
      // One that alone passes the bound is not kept, and the list stays as it was.
      const before = writes.length;
      expect(keep('too long', 10 * 1024 * 1024)).toBeUndefined();
      expect(writes).toHaveLength(before);
    });
  });

  it("lets a full save of a project stand for this page's earlier kept saves of it, keeping every other in order", async () => {
    const earlierPage = JSON.stringify({ cmd: 'upsert_project_delta', args: delta('earlier page p', 10) });
    localStorage.setItem('vz.leftRequests', JSON.stringify([{ id: 'x', body: earlierPage, seal: hmacSha256Hex(secret, earlierPage) }]));
    const channel = await freshChannel();
    const leave = (cmd: 'upsert_project_delta' | 'upsert_project_record_v2', args: Record<string, unknown>) =>
      channel.whileLeavingPage(() => void channel.invoke(cmd, args));
    leave('upsert_project_delta', delta('p first', 100_000));
    leave('upsert_project_record_v2', fullSave('q whole', 100_000, 'q'));
    leave('upsert_project_delta', delta('p second', 100_000));
    leave('upsert_project_record_v2', fullSave('p whole', 100_000, 'p'));
    leave('upsert_project_delta', delta('p after whole', 100_000));
    // Unanswered, as when the page went away twice before the host had any of them.
    expect(kept().map((r) => labelOf(r.body))).toEqual(['earlier page p', 'q whole', 'p whole', 'p after whole']);
    expect(kept().every((r) => r.seal === hmacSha256Hex(secret, r.body))).toBe(true);

    // Answered at last, the dropped ones forget nothing that is still kept.
    sent[0]!.answer();
    sent[2]!.answer();
    await settle();
    expect(kept().map((r) => labelOf(r.body))).toEqual(['earlier page p', 'q whole', 'p whole', 'p after whole']);
  });

  it('keeps nothing without a session to seal it with', async () => {
    delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
    const channel = await freshChannel();
    channel.whileLeavingPage(() => void channel.invoke('upsert_project_delta', delta('large', 100_000)));
    expect(sent).toHaveLength(1);
    expect(localStorage.getItem('vz.leftRequests')).toBeNull();
  });

  it('forgets what it kept when the page comes back instead of going away', async () => {
    const channel = await freshChannel();
    channel.whileLeavingPage(() => void channel.invoke('upsert_project_delta', delta('large', 100_000)));
    expect(kept()).toHaveLength(1);
    window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }));
    expect(kept()).toEqual([]);
  });

  it('seals as HMAC-SHA256 does, at every padding length and for any text', () => {
    for (const text of ['', 'abc', 'x'.repeat(55), 'x'.repeat(56), 'x'.repeat(64), '云端 ✓ \u{1F600}'.repeat(9), '"q"\n'.repeat(50_000)]) {
      for (const key of [secret, 'k', 'K'.repeat(100)]) {
        expect(hmacSha256Hex(key, text), `${key.length}/${text.length}`).toBe(createHmac('sha256', key).update(text, 'utf8').digest('hex'));
      }
    }
  });
});

describe('requests sent from the worker thread', () => {
  it('answers every call of a batch with its own reply, in one message', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const channel = await freshChannel();
    const first = channel.invokeFromWorker('get_generate_image_job', { jobId: 'a' });
    const second = channel.invokeFromWorker('get_generate_image_job', { jobId: 'b' });
    const worker = FakeWorker.last!;
    const idOf = (job: string) => worker.posted.find((p) => p.body.includes(`"${job}"`))!.id;
    // Out of order, one of them failed.
    worker.onmessage!({ data: [{ id: idOf('b'), failure: 'TypeError: Failed to fetch' }, { id: idOf('a'), ok: true, text: '{"status":"running"}' }] });
    await expect(first).resolves.toEqual({ status: 'running' });
    await expect(second).rejects.toThrow('Failed to fetch');
  });

  it('hands a file read on the worker over as bytes, and fails as invoke does', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const channel = await freshChannel();
    const read = (path: string) => channel.invokeBytesFromWorker('fs_read_file_bytes', { path });
    const [asBytes, asText, missing, notBytes] = [read('/a'), read('/b'), read('/c'), read('/d')];
    const worker = FakeWorker.last!;
    const idOf = (path: string) => worker.posted.find((p) => p.body.includes(`"${path}"`))!.id;
    worker.onmessage!({
      data: [
        { id: idOf('/a'), bytes: new Uint8Array([1, 2]) },
        { id: idOf('/b'), ok: true, text: '[3.0, 4]' },
        { id: idOf('/c'), ok: false, text: '"File not found: /c"' },
        { id: idOf('/d'), ok: true, text: '[300]' },
      ],
    });
    await expect(asBytes).resolves.toEqual(new Uint8Array([1, 2]));
    await expect(asText).resolves.toEqual(new Uint8Array([3, 4]));
    await expect(missing).rejects.toMatchObject({ code: 'HOST_ERROR', message: 'File not found: /c', command: 'fs_read_file_bytes' });
    await expect(notBytes).rejects.toMatchObject({ code: 'UNEXPECTED_ANSWER', message: expect.stringMatching(/^fs_read_file_bytes: unexpected answer/) });
  });

  it('writes a long text into its request on the worker, and sends short texts and stranded requests whole from the page', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const channel = await freshChannel();
    const { withLongText } = await import('./longText');
    const payload = (historyJson: string) => ({ payload: { projectId: 'p', updatedAt: 1, nodeCount: 0, nodeDeltas: [], edgeDeltas: [], historyJson } });
    // Quotes, breaks and replacement patterns survive being written in.
    const long = `"$&$1\n\u2028`.padEnd(70_000, 'x');
    const save = channel.invokeWithLongText('upsert_project_delta', payload(channel.longTextMark), long);
    await settle();
    const worker = FakeWorker.last!;
    const posted = worker.posted[0] as { id: number; body: string; longText: string };
    expect(posted.body.length).toBeLessThan(1_000);
    expect(JSON.parse(withLongText(posted.body, posted.longText))).toEqual({ cmd: 'upsert_project_delta', args: payload(long) });
    worker.onmessage!({ data: [{ id: posted.id, ok: true, text: 'null' }] });
    await expect(save).resolves.toBeNull();

    const short = channel.invokeWithLongText('upsert_project_delta', payload(channel.longTextMark), 'short');
    await settle();
    expect(worker.posted).toHaveLength(1);
    expect(JSON.parse(sent[0]!.body)).toEqual({ cmd: 'upsert_project_delta', args: payload('short') });
    sent[0]!.answer();
    await expect(short).resolves.toBeNull();

    const stranded = channel.invokeWithLongText('upsert_project_delta', payload(channel.longTextMark), long);
    await settle();
    worker.onerror!();
    await settle();
    expect(JSON.parse(sent[1]!.body)).toEqual({ cmd: 'upsert_project_delta', args: payload(long) });
    sent[1]!.answer();
    await expect(stranded).resolves.toBeNull();
  });
});

describe('host events', () => {
  /** The page's event stream, fed by the test; resolves listen() at once. */
  function stubEventSource() {
    const listeners = new Map<string, (event: { data?: string }) => void>();
    vi.stubGlobal(
      'EventSource',
      class {
        addEventListener(type: string, listener: (event: { data?: string }) => void) {
          listeners.set(type, listener);
          if (type === 'open') queueMicrotask(() => listener({}));
        }
      },
    );
    return (data: string) => listeners.get('message')!({ data });
  }
  const frame = (event: string, payload: unknown) => ({ event, payload });

  it('hands every event of a listed message to its handlers in order, as lone ones', async () => {
    const message = stubEventSource();
    const channel = await freshChannel();
    const seen: unknown[] = [];
    await channel.listen('agent-stream-chunk', (payload) => seen.push(payload));
    await channel.listen('other', (payload) => seen.push(`other ${String(payload)}`));

    message(JSON.stringify(frame('agent-stream-chunk', 0)));
    message(JSON.stringify([frame('agent-stream-chunk', 1), frame('other', 'x'), frame('unheard', 9), frame('agent-stream-chunk', 2)]));
    message('not json');
    message(JSON.stringify([null, { payload: 3 }, frame('agent-stream-chunk', 4)]));
    expect(seen).toEqual([0, 1, 'other x', 2, 4]);
  });

  it('lets a failing handler cost neither the other handlers nor the later events of its message', async () => {
    const message = stubEventSource();
    const channel = await freshChannel();
    const reported: unknown[] = [];
    vi.stubGlobal('queueMicrotask', (task: () => void) => {
      try {
        task();
      } catch (error) {
        reported.push(error);
      }
    });
    const seen: unknown[] = [];
    await channel.listen('agent-stream-chunk', (payload) => {
      if (payload === 1) throw new Error('panel broke');
    });
    await channel.listen('agent-stream-chunk', (payload) => seen.push(payload));

    message(JSON.stringify([frame('agent-stream-chunk', 1), frame('agent-stream-chunk', 2)]));
    expect(seen).toEqual([1, 2]);
    expect(reported).toEqual([new Error('panel broke')]);
  });
});

describe('a command whose answer is expected', () => {
  const sessionJson = JSON.stringify({ messages: [{ content: `${'雨'.repeat(50_000)} "quoted" \\ \n` }] });
  const expected = { revision: 3, sessionJson };
  const text = JSON.stringify(expected);
  /** The same length as the expected answer, one character different in the middle of the long text. */
  const changedInside = text.slice(0, 30_000) + '雪' + text.slice(30_001);

  it.each([
    ['exactly the expected bytes', text, expected],
    ['another revision', text.replace('"revision":3', '"revision":4'), { revision: 4, sessionJson }],
    ['one character changed inside the long text', changedInside, JSON.parse(changedInside) as unknown],
  ])('takes %s as the host wrote them', async (_name, answer, value) => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(answer)));
    const channel = await freshChannel();
    expect(await channel.invokeExpecting('save_agent_main_brain_session', { payload: {} }, expected)).toEqual(value);
  });

  it("rejects with the host's text and its kind when the command failed", async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response('"[AGENT_PERSISTENCE_CONFLICT] revision changed"', { status: 400 })));
    const channel = await freshChannel();
    const failure = channel.invokeExpecting('save_agent_main_brain_session', { payload: {} }, expected);
    await expect(failure).rejects.toMatchObject({ name: 'HostError', code: 'AGENT_PERSISTENCE_CONFLICT', message: '[AGENT_PERSISTENCE_CONFLICT] revision changed' });
  });
});

describe('failures', () => {
  // A failure answered with an error status made the browser log a console error for every expected failure.
  it('asks for failures as values and reads one as the command failing with its text', async () => {
    const asked: Record<string, string>[] = [];
    vi.stubGlobal('fetch', async (_url: string, init: { headers: Record<string, string> }) => {
      asked.push(init.headers);
      return { ok: true, headers: new Headers({ 'X-Vz-Outcome': 'failed' }), text: async () => '"update endpoint answered 404 Not Found"' };
    });
    const channel = await freshChannel();
    await expect(channel.invoke('get_image_host_status')).rejects.toMatchObject({ code: 'HOST_ERROR', message: 'update endpoint answered 404 Not Found' });
    expect(asked[0]).toMatchObject({ 'X-Vz-Failures': 'as-value' });
  });
});

// The host's page script hands the page its session: the secret goes only in a header of a
// command; what an element loads (which sends no headers of its own) carries the read token.
describe('the session the page holds', () => {
  beforeEach(() => vi.stubGlobal('__VZ_HOST__', { mode: 'browser', session: { secret: 'the-secret', read: 'the-read' } }));

  it('sends the secret with every command, from the page and from the worker, with the name in the address', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const channel = await freshChannel();
    void channel.invoke('list_project_summaries');
    void channel.invokeFromWorker('get_generate_image_job', { jobId: 'a' });
    await settle();
    const fromWorker = FakeWorker.last!.posted[0]!;
    for (const { url, headers } of [sent[0]!, fromWorker]) {
      expect(headers['X-Vz-Session']).toBe('the-secret');
      expect(url).not.toContain('the-secret');
    }
    expect([sent[0]!.url, fromWorker.url]).toEqual(['/ipc?cmd=list_project_summaries', '/ipc?cmd=get_generate_image_job']);
  });

  it('gives local files and the event stream the read token, also to an address kept from an earlier run', async () => {
    let opened = '';
    vi.stubGlobal(
      'EventSource',
      class {
        constructor(url: string) {
          opened = url;
        }
        addEventListener(type: string, listener: () => void) {
          if (type === 'open') queueMicrotask(listener);
        }
      },
    );
    const channel = await freshChannel();
    await channel.listen('agent-stream-chunk', () => undefined);
    expect(opened).toBe('/events?vz_read=the-read');
    const origin = window.location.origin;
    expect(channel.assetUrl('/home/u/a b.png')).toBe('/asset/%2Fhome%2Fu%2Fa%20b.png?vz_read=the-read');
    const cases: [string, string, string | undefined][] = [
      ['/asset/%2Fa.png?vz_read=earlier', '/asset/%2Fa.png?vz_read=the-read', '/a.png'],
      ['/asset/%2Fa.png', '/asset/%2Fa.png?vz_read=the-read', '/a.png'],
      [`${origin}/asset/%2Fa.png?vz_read=earlier#t=2`, `${origin}/asset/%2Fa.png?vz_read=the-read`, '/a.png'],
      ['https://elsewhere.example/asset/%2Fa.png', 'https://elsewhere.example/asset/%2Fa.png', undefined],
      ['/asset/%E0%A4%A', '/asset/%E0%A4%A', undefined],
      ['/home/u/a.png', '/home/u/a.png', undefined],
    ];
    for (const [kept, shown, path] of cases) {
      expect([channel.currentAssetUrl(kept), channel.assetPathOf(kept)]).toEqual([shown, path]);
    }
  });
});
