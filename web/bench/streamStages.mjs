// The stages of a streamed agent turn, each on a thread of its own so that a
// stall of one is not counted in another: the loopback provider that writes
// the chunks (stamped with the time it writes them), a plain reader of an
// /events stream (when the chunks leave the host), and, for the machine's
// floor, a bare relay process (bench/bare_relay_bench.cpp) that hands each read
// of the provider's stream on as one message, with a bare page whose
// EventSource handler only stamps.
//   const provider = await startProvider();       // { origin, ticks(), close() }
//   const reader = await startEventsReader(url, headers); // { reset(), take(), close() }
//   const relay = await startBareRelay(providerOrigin, padBytes); // { origin, stop() }
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

const self = fileURLToPath(import.meta.url);
const now = () => performance.timeOrigin + performance.now();
const sse = (delta, extra = {}) => `data: ${JSON.stringify({ choices: [{ delta, ...extra }] })}\n\n`;

export const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
/** "p50 a, p99 b, max c ms" of `values` (sorted in place). */
export const spread = (values) => {
  if (values.length === 0) return 'none';
  values.sort((a, b) => a - b);
  return `p50 ${percentile(values, 50).toFixed(2)}, p99 ${percentile(values, 99).toFixed(2)}, max ${values.at(-1).toFixed(2)} ms`;
};

// A worker answering { id, op } requests with { id, value }.
function startWorker(role, data) {
  const worker = new Worker(self, { workerData: { role, ...data } });
  let next = 0;
  const waiting = new Map();
  worker.on('message', ({ id, value }) => {
    waiting.get(id)?.(value);
    waiting.delete(id);
  });
  const ask = (op) =>
    new Promise((done) => {
      const id = next++;
      waiting.set(id, done);
      worker.postMessage({ id, op });
    });
  return { ask, close: () => worker.terminate() };
}

/** The loopback platform on a thread of its own; `ticks()` gives the gaps between its timer's rounds (ms) since the last call. */
export async function startProvider() {
  const worker = startWorker('provider');
  const port = await worker.ask('port');
  return { origin: `http://127.0.0.1:${port}`, ticks: () => worker.ask('ticks'), close: worker.close };
}

/** A plain reader of `url`'s event stream on a thread of its own; `take()` gives the text chunks' delays since `reset()`. */
export async function startEventsReader(url, headers = {}) {
  const worker = startWorker('reader', { url, headers });
  await worker.ask('open');
  return { reset: () => worker.ask('reset'), take: () => worker.ask('take'), close: worker.close };
}

/** The bare relay (bench/bare_relay_bench.cpp), a process of its own: GET / is the bare page, GET /events its stream, POST /turn {model} one relayed turn. */
export async function startBareRelay(providerOrigin, padBytes = 0) {
  const dir = mkdtempSync(join(tmpdir(), 'vz-bare-relay-'));
  writeFileSync(join(dir, 'page.html'), barePage);
  const binary = process.env.VZ_BARE_RELAY ?? resolve(dirname(self), '../../build/bench/bare_relay_bench');
  const child = spawn(binary, [new URL(providerOrigin).port, join(dir, 'page.html'), String(padBytes)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((done, fail) => {
    child.stdout.once('data', (line) => done(Number(String(line).trim())));
    child.once('error', fail);
    child.once('exit', (code) => fail(new Error(`relay exited (${code})`)));
  });
  return {
    origin: `http://127.0.0.1:${port}`,
    stop: () => {
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The model names the sizes and the pace: "<chunks>:<fragments>:<chunks a second, 0 for bursts>".
function runProvider() {
  let lastTick = 0;
  let gaps = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const [textCount, fragmentCount, perSecond = 0] = String(JSON.parse(body).model).split(':').map(Number);
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      let sent = 0;
      const startedAt = now();
      lastTick = 0;
      // Without a pace, bursts of 50 chunks every millisecond: the stream runs as fast as the host reads it.
      const timer = setInterval(() => {
        const tick = now();
        if (lastTick > 0) gaps.push(tick - lastTick);
        lastTick = tick;
        const due = perSecond > 0 ? Math.min(textCount, Math.floor(((now() - startedAt) * perSecond) / 1000)) : Math.min(textCount, sent + 50);
        for (; sent < due; sent++) res.write(sse({ content: `${now()} ` }));
        if (sent < textCount) return;
        clearInterval(timer);
        res.write(sse({ tool_calls: [{ index: 0, id: 'call-1', function: { name: 'echo', arguments: '{"text":"' } }] }));
        for (let i = 0; i < fragmentCount - 2; i++) res.write(sse({ tool_calls: [{ index: 0, function: { arguments: 'x' } }] }));
        res.write(sse({ tool_calls: [{ index: 0, function: { arguments: '"}' } }] }, { finish_reason: 'tool_calls' }));
        res.end('data: [DONE]\n\n');
      }, 1);
    });
  });
  const listening = new Promise((done) => server.listen(0, '127.0.0.1', done));
  parentPort.on('message', async ({ id, op }) => {
    if (op === 'port') await listening;
    let value = null;
    if (op === 'port') value = server.address().port;
    if (op === 'ticks') [value, gaps] = [gaps, []];
    parentPort.postMessage({ id, value });
  });
}

// Text chunks of the host's events ({event, payload} or a list of them) or the relay's (lists of the provider's frames).
function chunkStamps(data) {
  const parsed = JSON.parse(data);
  const stamps = [];
  for (const frame of Array.isArray(parsed) ? parsed : [parsed]) {
    if (frame?.event === 'agent-stream-chunk' && frame.payload?.content) stamps.push(Number(frame.payload.content));
    else if (frame?.choices?.[0]?.delta?.content) stamps.push(Number(frame.choices[0].delta.content));
  }
  return stamps;
}

function runReader({ url, headers }) {
  let delays = [];
  let messages = 0;
  const open = (async () => {
    const response = await fetch(url, { headers });
    const decoder = new TextDecoder();
    let buffered = '';
    // The stream ends with its server, at the end of the run.
    void (async () => {
      for await (const piece of response.body) {
        const at = now();
        buffered += decoder.decode(piece, { stream: true });
        for (let end = buffered.indexOf('\n\n'); end >= 0; end = buffered.indexOf('\n\n')) {
          const message = buffered.slice(0, end);
          buffered = buffered.slice(end + 2);
          if (!message.startsWith('data: ')) continue;
          const stamps = chunkStamps(message.slice(6));
          for (const stamp of stamps) delays.push(at - stamp);
          if (stamps.length > 0) messages++;
        }
      }
    })().catch(() => undefined);
  })();
  parentPort.on('message', async ({ id, op }) => {
    let value = null;
    if (op === 'open') await open;
    if (op === 'reset') [delays, messages] = [[], 0];
    if (op === 'take') value = { delays, messages };
    parentPort.postMessage({ id, value });
  });
}

// The bare page: its handler only stamps each text chunk; window.turnDone(count) waits for that many.
const barePage = `<!doctype html><meta charset="utf-8"><title>bare</title><script>
window.delays = []; window.messages = 0;
let waiter = null;
const source = new EventSource('/events');
window.opened = new Promise((done) => source.addEventListener('open', done, { once: true }));
source.onmessage = (message) => {
  const at = performance.timeOrigin + performance.now();
  const frames = JSON.parse(message.data);
  for (const frame of frames) {
    const text = frame.choices[0].delta.content;
    if (text) window.delays.push(at - Number(text));
  }
  window.messages++;
  if (waiter && window.delays.length >= waiter.count) waiter.done();
};
window.turnDone = (count) => new Promise((done) => {
  if (window.delays.length >= count) return done();
  waiter = { count, done };
});
</script>`;

if (!isMainThread && workerData?.role === 'provider') runProvider();
if (!isMainThread && workerData?.role === 'reader') runReader(workerData);
