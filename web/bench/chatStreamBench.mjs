// Agent streams through the served host to a page listener in Debian's
// Chromium: a loopback provider stamps every chunk with the time it writes it,
// the page takes the time it sees it; one stream and four at once, 100 chunks/s
// each; the host's CPU per 1,000 chunks, and its CPU while a stream stays silent.
//   node bench/chatStreamBench.mjs [--chunks 1000] [--idle-ms 5000]
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const chunksPerStream = Number(arg('chunks', '1000'));
const idleMs = Number(arg('idle-ms', '5000'));
const chunkIntervalMs = 10; // 100 chunks/s per stream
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
function hostCpuMs(pid) {
  let ns = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      ns += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
    } catch {
      // a thread that ended between the listing and the read
    }
  }
  return ns / 1e6;
}

// In the page: runs `streams` agent streams of `model` at once; the delay of every chunk.
function runStreams({ streams, model }) {
  const clock = () => performance.timeOrigin + performance.now();
  return (async () => {
    const { chatCommands, listenAgentStream } = await import('/assets/automation.js');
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
      await chatCommands.agentToolChatCompletionStream('key', request, requestId);
      await done;
      stop();
    });
    await Promise.all(runs);
    return delays;
  })();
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
  await context.addCookies([{ ...host.cookie, url: `${host.origin}/`, httpOnly: true, sameSite: 'Strict' }]);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${host.origin}/`);
  await page.waitForSelector('[data-testid="home-screen"]');
  // Warm-up: connections, the event channel and the page's module.
  await page.evaluate(runStreams, { streams: 1, model: 'chunks:50' });
  await page.waitForTimeout(500);

  const results = {};
  for (const streams of [1, 4]) {
    const cpu0 = hostCpuMs(host.pid);
    const delays = (await page.evaluate(runStreams, { streams, model: `chunks:${chunksPerStream}` })).sort((a, b) => a - b);
    const cpu = hostCpuMs(host.pid) - cpu0;
    results[`${streams} stream${streams > 1 ? 's' : ''}`] = {
      chunks: delays.length,
      p50Ms: round(quantile(delays, 0.5)),
      p99Ms: round(quantile(delays, 0.99)),
      maxMs: round(delays[delays.length - 1]),
      hostCpuMsPer1000Chunks: round((cpu * 1000) / (streams * chunksPerStream)),
    };
  }
  // A stream that stays silent: its first chunk, then idleMs of nothing.
  const idle = page.evaluate(runStreams, { streams: 1, model: `idle:${idleMs}` });
  await page.waitForTimeout(500);
  const idle0 = hostCpuMs(host.pid);
  await page.waitForTimeout(idleMs - 1000);
  results.silentStream = { windowMs: idleMs - 1000, hostCpuMs: round(hostCpuMs(host.pid) - idle0) };
  await idle;
  console.log(JSON.stringify({ chunkIntervalMs, chunksPerStream, ...results }, null, 2));
} finally {
  await context.close();
  host.stop();
  provider.closeAllConnections();
  provider.close();
}
