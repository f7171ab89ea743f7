// Agent streams through the served host to a page listener in Debian's
// Chromium: a loopback provider stamps every chunk with the time it writes it,
// the page takes the time it sees it; one stream and four at once, 100 chunks/s
// each; the host's CPU per 1,000 chunks, and its CPU while a stream stays silent.
// The page's clock is matched to the provider's (the offset is reported). The page's
// start-up upkeep (its SQLite housekeeping commands) is kept off the host, out of the windows.
//   --bare-reader  a page of the host's origin that only reads /events and starts
//                  streams over /ipc, without the app: what is left is host and browser
//   --threads      the host's CPU per thread (name and id) for each measurement
//   --trace FILE   a Chromium trace of the page during the one-stream measurement (main-thread
//                  tasks between chunks: frames, style, paint, timers, renders)
//   node bench/chatStreamBench.mjs [--chunks 1000] [--idle-ms 5000] [--bare-reader] [--threads] [--trace FILE]
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { admitToHost, seedPageItems, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const chunksPerStream = Number(arg('chunks', '1000'));
const idleMs = Number(arg('idle-ms', '5000'));
const bareReader = process.argv.includes('--bare-reader');
const perThread = process.argv.includes('--threads');
const tracePath = arg('trace', undefined);
const traceCategories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.frame', 'toplevel', 'blink', 'cc', 'v8'];
const chunkIntervalMs = 10; // 100 chunks/s per stream
const startupUpkeep = new Set(['cleanup_old_generation_jobs', 'prune_unreferenced_asset_files', 'purge_deleted_projects', 'purge_deleted_assets']);
const now = () => performance.timeOrigin + performance.now();

// The model names the script: "chunks:<n>" writes n stamped chunks, "idle:<ms>" one chunk and then silence.
const provider = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    const [kind, value] = String(JSON.parse(body).model).split(':');
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    const chunk = () => res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: String(now()) } }] })}\n\n`);
    const done = () => res.end('data: [DONE]\n\n');
    if (kind === 'idle') {
      chunk();
      setTimeout(done, Number(value));
      return;
    }
    let left = Number(value);
    const timer = setInterval(() => {
      chunk();
      if (--left === 0) {
        clearInterval(timer);
        done();
      }
    }, chunkIntervalMs);
  });
});
await new Promise((done) => provider.listen(0, '127.0.0.1', done));
const providerOrigin = `http://127.0.0.1:${provider.address().port}`;

// CPU time of the host's threads, in ms: the scheduler's own count (nanoseconds
// on the CPU), not the 10 ms ticks of /proc/<pid>/stat, which misattribute
// short wake-ups. The host's threads live as long as the host does.
function hostThreadsCpuMs(pid) {
  const byThread = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const ns = Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      byThread.set(tid, { name, ms: ns / 1e6 });
    } catch {
      // a thread that ended between the listing and the read
    }
  }
  return byThread;
}
const hostCpuMs = (pid) => [...hostThreadsCpuMs(pid).values()].reduce((sum, t) => sum + t.ms, 0);

// CPU per thread between two readings, busiest first, as "name tid" ("main" for the
// main thread); threads that came and went count from 0.
function threadCpuDelta(pid, before, after) {
  const spent = [];
  for (const [tid, { name, ms }] of after) {
    spent.push([tid === String(pid) ? 'main' : `${name} ${tid}`, ms - (before.get(tid)?.ms ?? 0)]);
  }
  return Object.fromEntries(spent.filter(([, ms]) => ms >= 0.5).sort((a, b) => b[1] - a[1]).map(([key, ms]) => [key, round(ms)]));
}

// In the page: runs `streams` agent streams of `model` at once; the delay of every chunk
// on the provider's clock (`offsetMs`: page clock minus provider clock).
function runStreams({ streams, model, offsetMs, bare }) {
  const clock = () => performance.timeOrigin + performance.now() - offsetMs;
  return (async () => {
    let listenAgentStream;
    let startStream;
    if (bare) {
      // Only the channel's own formats: events from /events, the command over /ipc.
      if (!window.benchEvents) {
        window.benchEvents = new EventSource(`/events?vz_read=${JSON.parse(sessionStorage.getItem('vz.session')).read}`);
        window.benchHandlers = new Set();
        window.benchEvents.addEventListener('message', (message) => {
          // One event, or the list of those the host read together.
          for (const { event, payload } of [JSON.parse(message.data)].flat()) {
            if (event === 'agent-stream-chunk') for (const handler of window.benchHandlers) handler(payload);
          }
        });
        await new Promise((r) => window.benchEvents.addEventListener('open', r, { once: true }));
      }
      listenAgentStream = async (requestId, onChunk) => {
        const handler = (chunk) => chunk.request_id === requestId && onChunk(chunk);
        window.benchHandlers.add(handler);
        return () => window.benchHandlers.delete(handler);
      };
      startStream = async (request, requestId) => {
        const response = await fetch('/ipc', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Vz-Session': JSON.parse(sessionStorage.getItem('vz.session')).secret },
          body: JSON.stringify({ cmd: 'agent_tool_chat_completion_stream', args: { apiKey: 'key', request, requestId } }),
        });
        if (!response.ok) throw new Error(await response.text());
      };
    } else {
      const bridge = await import('/assets/automation.js');
      listenAgentStream = bridge.listenAgentStream;
      startStream = (request, requestId) => bridge.chatCommands.agentToolChatCompletionStream('key', request, requestId);
    }
    const delays = [];
    const runs = Array.from({ length: streams }, async (_, i) => {
      const requestId = `bench-${model}-${i}-${Math.random()}`;
      let sawDone = () => {};
      const done = new Promise((r) => (sawDone = r));
      const stop = await listenAgentStream(requestId, (chunk) => {
        const at = clock();
        if (chunk.done) return sawDone();
        delays.push(at - Number(chunk.content));
      });
      const request = { model, messages: [{ role: 'user', content: 'hi' }], tools: [], protocol: 'chat-completions' };
      await startStream(request, requestId);
      await done;
      stop();
    });
    await Promise.all(runs);
    return delays;
  })();
}

// The page's clock minus this process's (the provider's), from the round trip that
// bracketed the reading most tightly; `withinMs` is half that round trip.
async function clockOffset(page) {
  let best = { offsetMs: 0, withinMs: Infinity };
  for (let i = 0; i < 30; i++) {
    const sent = now();
    const pageAt = await page.evaluate(() => performance.timeOrigin + performance.now());
    const back = now();
    if ((back - sent) / 2 < best.withinMs) best = { offsetMs: pageAt - (sent + back) / 2, withinMs: (back - sent) / 2 };
  }
  return { offsetMs: round(best.offsetMs), withinMs: round(best.withinMs) };
}

// A trace over CDP (the persistent context has no browser object to trace with), written to tracePath.
async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: traceCategories }, transferMode: 'ReturnAsStream' });
  return {
    stop: async () => {
      const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
      await cdp.send('Tracing.end');
      const { stream } = await complete;
      const parts = [];
      for (let eof = false; !eof; ) {
        const read = await cdp.send('IO.read', { handle: stream });
        parts.push(read.base64Encoded ? Buffer.from(read.data, 'base64').toString() : read.data);
        eof = read.eof;
      }
      await cdp.send('IO.close', { handle: stream });
      writeFileSync(tracePath, parts.join(''));
    },
  };
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const round = (x) => Math.round(x * 1000) / 1000;

const host = await startServedHost({ prefix: 'vz-chat-bench-', env: { VZ_PLATFORM_API_ORIGIN: providerOrigin } });
const context = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), 'vz-chat-bench-chromium-')), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  await admitToHost(context, host);
  // The app's weekly vacuum would fall 15 s after start, inside the measured streams: mark it done.
  await seedPageItems(host, { last_vacuum_timestamp: String(Date.now()) });
  // So would the rest of its start-up upkeep (old jobs and unreferenced files after 5 s, the trash
  // purges after 30 and 35 s), SQLite work on the host's main thread that is no stream's: the bench
  // refuses those commands before they reach the host (the page ignores their failures).
  await context.route(
    (url) => url.pathname === '/ipc' && startupUpkeep.has(url.searchParams.get('cmd')),
    (route) => route.abort(),
  );
  const page = context.pages()[0] ?? (await context.newPage());
  if (bareReader) {
    await page.route(`${host.origin}/bare-reader`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>bare reader</title>' }),
    );
    await page.goto(`${host.origin}/bare-reader`);
  } else {
    await page.goto(`${host.origin}/`);
    await page.waitForSelector('[data-testid="home-screen"]');
  }
  const clock = await clockOffset(page);
  const base = { offsetMs: clock.offsetMs, bare: bareReader };
  // Warm-up: connections, the event channel and the page's module.
  await page.evaluate(runStreams, { ...base, streams: 1, model: 'chunks:50' });
  await page.waitForTimeout(500);

  const results = {};
  for (const streams of [1, 4]) {
    const threads0 = hostThreadsCpuMs(host.pid);
    const cpu0 = hostCpuMs(host.pid);
    const tracing = tracePath && streams === 1;
    const trace = tracing ? await startTrace(page) : undefined;
    const delays = (await page.evaluate(runStreams, { ...base, streams, model: `chunks:${chunksPerStream}` })).sort((a, b) => a - b);
    await trace?.stop();
    const cpu = hostCpuMs(host.pid) - cpu0;
    const threads = perThread ? { threadsMs: threadCpuDelta(host.pid, threads0, hostThreadsCpuMs(host.pid)) } : {};
    results[`${streams} stream${streams > 1 ? 's' : ''}`] = {
      chunks: delays.length,
      p50Ms: round(quantile(delays, 0.5)),
      p99Ms: round(quantile(delays, 0.99)),
      maxMs: round(delays[delays.length - 1]),
      hostCpuMsPer1000Chunks: round((cpu * 1000) / (streams * chunksPerStream)),
      ...threads,
    };
  }
  // A stream that stays silent: its first chunk, then idleMs of nothing.
  const idle = page.evaluate(runStreams, { ...base, streams: 1, model: `idle:${idleMs}` });
  await page.waitForTimeout(500);
  const idle0 = hostCpuMs(host.pid);
  const idleThreads0 = hostThreadsCpuMs(host.pid);
  await page.waitForTimeout(idleMs - 1000);
  results.silentStream = {
    windowMs: idleMs - 1000,
    hostCpuMs: round(hostCpuMs(host.pid) - idle0),
    ...(perThread ? { threadsMs: threadCpuDelta(host.pid, idleThreads0, hostThreadsCpuMs(host.pid)) } : {}),
  };
  await idle;
  console.log(JSON.stringify({ chunkIntervalMs, chunksPerStream, bareReader, clock, ...results }, null, 2));
} finally {
  await context.close();
  host.stop();
  provider.closeAllConnections();
  provider.close();
}
