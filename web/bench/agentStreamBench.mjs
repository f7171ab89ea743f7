// The agent panel while an answer streams, in Debian's Chromium against the
// served host: a loopback platform sends 200 text deltas a second for 60 s,
// each stamped with the time it wrote it, into a thread of 200 finished turns
// drawn by the agent timeline (bench/agentStreamBench.page.tsx, loaded into the
// host's own page so the real channel carries the stream). Prints the time
// from a chunk reaching the host to its text being drawn (p50, p95, p99) and
// the frame rate while streaming, with the machine's load.
//   node bench/agentStreamBench.mjs [--rate 200] [--seconds 60] [--turns 200] [--line-every 40] [--profile 1]
//   node bench/agentStreamBench.mjs --answer-mib 10 [--delta-chars 512] [--rate 4096]
// With --answer-mib the answer has that size: deltas of --delta-chars characters (each still
// stamped), as many a second as --rate says, for as long as the size takes; the page's cap on an
// answer ends such a stream, and the run says where and how the page fared until then.
// With --profile 1 the page is built unminified and the functions that took the
// most of the main thread while streaming are printed.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';
import { build } from 'vite';

import { admitToHost, skipOnboarding, startServedHost } from './servedHost.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return Number(i > 0 ? process.argv[i + 1] : fallback);
};
const answerMiB = arg('answer-mib', 0);
const deltaChars = arg('delta-chars', answerMiB > 0 ? 512 : 0);
const rate = arg('rate', answerMiB > 0 ? 4096 : 200);
const seconds = answerMiB > 0 ? (answerMiB * 1024 * 1024) / Math.max(1, deltaChars) / rate : arg('seconds', 60);
const finishedTurns = arg('turns', 200);
const profiling = arg('profile', 0) === 1;
// An answer has line breaks, as a model's does: one after every that many deltas (about 200 characters).
const lineEvery = arg('line-every', 40);
const now = () => performance.timeOrigin + performance.now();
const sse = (delta, extra = {}) => `data: ${JSON.stringify({ choices: [{ delta, ...extra }] })}\n\n`;

// The model names the pace: "<deltas a second>:<seconds>[:<characters a delta>]". Each delta is the time it
// was written, then a blank, then (with a size) filler of full stops up to that size.
const provider = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    const [perSecond, forSeconds, size = 0] = String(JSON.parse(body).model).split(':').map(Number);
    const padded = (text) => (size > text.length ? `${text.trimEnd()} ${'.'.repeat(Math.max(0, size - text.length - 1))}${text.endsWith('\n') ? '\n' : ' '}` : text);
    res.on('error', () => undefined);
    const total = Math.round(perSecond * forSeconds);
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    let sent = 0;
    const startedAt = now();
    // The first delta names the start; the others are short, as model tokens are: tenths of a millisecond since then, in base 36.
    res.write(sse({ content: `@${startedAt.toFixed(1)} ` }));
    const timer = setInterval(() => {
      const due = Math.min(total, Math.floor(((now() - startedAt) * perSecond) / 1000));
      for (; sent < due; sent++) {
        const stamp = Math.round((now() - startedAt) * 10).toString(36);
        res.write(sse({ content: padded((sent + 1) % lineEvery === 0 || size > 0 ? `${stamp}\n` : `${stamp} `) }));
      }
      if (sent < total) return;
      clearInterval(timer);
      res.write(sse({ tool_calls: [{ index: 0, id: 'call-1', function: { name: 'echo', arguments: '{"text":"done"}' } }] }, { finish_reason: 'tool_calls' }));
      res.end('data: [DONE]\n\n');
    }, 1);
  });
});
await new Promise((done) => provider.listen(0, '127.0.0.1', done));
const providerOrigin = `http://127.0.0.1:${provider.address().port}`;

const out = mkdtempSync(join(tmpdir(), 'vz-stream-bench-'));
await build({
  configFile: false,
  logLevel: 'error',
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  root: resolve(here, '..'),
  build: { outDir: out, emptyOutDir: true, minify: !profiling, target: 'es2022', lib: { entry: resolve(here, 'agentStreamBench.page.tsx'), formats: ['es'], fileName: () => 'bench.js' } },
});

const contentTypes = { '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };
/** The functions with the most self time in a CPU profile, with where they are. */
function printProfile(profile) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const gaps = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const frame = byId.get(id).callFrame;
    const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (gaps[i] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`${ms.toFixed(0).padStart(7)} ms ${((ms / total) * 100).toFixed(1).padStart(5)} %  ${key}`);
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

const loadBefore = loadavg()[0];
const host = await startServedHost({ prefix: 'vz-stream-bench-', env: { VZ_PLATFORM_API_ORIGIN: providerOrigin } });
const profile = mkdtempSync(join(tmpdir(), 'vz-stream-bench-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1600, height: 1000 },
  args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  await admitToHost(context, host);
  await skipOnboarding(host);
  // The bench module is served beside the host's page, on its origin.
  await context.route(`${host.origin}/bench/**`, (route) => {
    const file = join(out, decodeURIComponent(new URL(route.request().url()).pathname).slice('/bench'.length));
    if (file.startsWith(out + sep) && existsSync(file) && statSync(file).isFile()) {
      return route.fulfill({ contentType: contentTypes[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
    }
    return route.fulfill({ status: 404, body: '' });
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (error) => console.error('page error:', error.message));
  await page.goto(`${host.origin}/`);
  await page.waitForSelector('[data-testid="home-screen"]');
  await page.evaluate(() => import('/bench/bench.js'));
  const cdp = profiling ? await context.newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
    await cdp.send('Profiler.start');
    await cdp.send('Performance.enable');
  }
  const metrics = async () => (cdp ? Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value])) : {});
  const metricsBefore = await metrics();
  const result = await page.evaluate(
    (options) => window.runStreamBench(options),
    { finishedTurns, model: `${rate}:${seconds}${deltaChars > 0 ? `:${deltaChars}` : ''}`, projectId: 'p-bench', threadId: 'th-bench', turnId: 'live-turn' },
  );
  const loadAfter = loadavg()[0];
  if (cdp) {
    const metricsAfter = await metrics();
    const spent = (name) => (metricsAfter[name] - metricsBefore[name]).toFixed(name.endsWith('Count') ? 0 : 2);
    console.log(
      ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'RecalcStyleCount', 'LayoutDuration', 'LayoutCount'].map((name) => `${name} ${spent(name)}`).join(', '),
    );
    printProfile((await cdp.send('Profiler.stop')).profile);
  }
  const gaps = [...result.frameGaps].sort((a, b) => a - b);
  const expected = Math.round(rate * seconds);
  console.log(`${finishedTurns} finished turns drawn in ${result.mountMs.toFixed(0)} ms; stream of ${expected} deltas at ${rate} a second took ${(result.streamMs / 1000).toFixed(1)} s`);
  if (answerMiB > 0) console.log(`an answer of ${answerMiB} MiB in deltas of ${deltaChars} characters: the turn ${result.outcome}`);
  const spread = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `p50 ${percentile(sorted, 50).toFixed(1)} ms, p95 ${percentile(sorted, 95).toFixed(1)} ms, p99 ${percentile(sorted, 99).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
  };
  console.log(`chunk at host to text drawn: ${spread(result.delays)} over ${result.delays.length} of ${expected} deltas (${result.shownCharacters} characters shown)`);
  console.log(`  of which chunk at host to the page's live-delta bus: ${spread(result.arrivals)}; bus to text drawn: ${spread(result.drawing)}`);
  console.log(
    `frames while streaming: ${(result.frames / (result.streamMs / 1000)).toFixed(1)} fps, frame gap p95 ${percentile(gaps, 95).toFixed(1)} ms, longest ${gaps.at(-1).toFixed(1)} ms, ` +
      `${gaps.filter((g) => g > 50).length} over 50 ms; ${result.longTasks} main-thread tasks over 50 ms (${(result.longTaskMs / 1000).toFixed(1)} s)`,
  );
  // Each tenth of the stream on its own: whether the cost grows with the answer's length.
  const tenth = result.streamMs / 10;
  const windows = Array.from({ length: 10 }, (_, w) => {
    const frames = result.frameTimes.filter((t) => t >= w * tenth && t < (w + 1) * tenth).length;
    const delays = result.delays.filter((_, i) => result.delayTimes[i] >= w * tenth && result.delayTimes[i] < (w + 1) * tenth).sort((a, b) => a - b);
    return `${(frames / (tenth / 1000)).toFixed(0)} fps / p95 ${delays.length ? percentile(delays, 95).toFixed(0) : '-'} ms`;
  });
  console.log(`by tenth of the stream: ${windows.join('; ')}`);
  console.log(`load average ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after, ${cpus().length} cores`);
} finally {
  await context.close();
  host.stop();
  provider.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(out, { recursive: true, force: true });
}
