// Generation benchmark in headless Chromium against the served host and a
// loopback platform: 50 result nodes (25 image, 25 speech) with running jobs are
// polled every 1,400 ms by the page's poll hook. Measured from a trace of the
// renderer's main thread: the share of it the polling takes and its longest
// task (nodes scrolled out of view, so only the polling runs), the frame rate
// of panning over the generating nodes, and the longest task while 25 of the
// jobs succeed at once and their results are stored, recorded and shown.
//   node bench/generationBench.mjs [--poll-ms 10000] [--pan-ms 4000]
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded).
import { createServer } from 'node:http';

import { chromium } from 'playwright-core';

import { openNewProject, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const pollMs = Number(arg('poll-ms', '10000'));
const panMs = Number(arg('pan-ms', '4000'));
const nodeCount = 50;
const settling = 25;

/** The platform's media routes: every task runs until the benchmark sets its state. */
async function startPlatform() {
  const tasks = new Map();
  const files = new Map();
  const issued = [];
  const polls = { count: 0 };
  let next = 5000;
  const server = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const url = new URL(req.url ?? '/', 'http://platform');
      const json = (value) => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && url.pathname === '/v1/media/generate') {
        issued.push(String(++next));
        return json({ code: 200, data: { task_id: next } });
      }
      if (url.pathname === '/v1/skills/task-status' || url.pathname === '/v1/media/status') {
        polls.count += 1;
        const id = url.searchParams.get('task_id') ?? '';
        return json({ task_id: Number(id), ...(tasks.get(id) ?? { is_final: false, state: 'running' }) });
      }
      const file = url.pathname.startsWith('/files/') ? files.get(url.pathname.slice('/files/'.length)) : undefined;
      if (!file) {
        res.writeHead(404);
        return res.end();
      }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.length });
      res.end(file);
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { origin: `http://127.0.0.1:${server.address().port}`, tasks, files, issued, polls, close: () => server.close() };
}

/** Top-level tasks of the busiest renderer main thread in a trace, as [start, duration] in ms. */
function mainThreadTasks(events) {
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || e.name !== 'RunTask' || !mains.has(`${e.pid}:${e.tid}`)) continue;
    const key = `${e.pid}:${e.tid}`;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push([e.ts / 1000, (e.dur ?? 0) / 1000, (e.tdur ?? e.dur ?? 0) / 1000]);
  }
  const tasks = [...byThread.values()].sort((a, b) => b.length - a.length)[0] ?? [];
  tasks.sort((a, b) => a[0] - b[0]);
  const top = [];
  for (const task of tasks) {
    const last = top[top.length - 1];
    if (last && task[0] < last[0] + last[1]) continue; // nested in the previous one
    top.push(task);
  }
  return top;
}

async function traced(cdp, run) {
  const events = [];
  const onData = ({ value }) => events.push(...value);
  cdp.on('Tracing.dataCollected', onData);
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['toplevel', 'disabled-by-default-devtools.timeline'] } });
  const started = Date.now();
  const result = await run();
  const wallMs = Date.now() - started;
  const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.end');
  await complete;
  cdp.off('Tracing.dataCollected', onData);
  const tasks = mainThreadTasks(events);
  const durations = tasks.map((t) => t[1]).sort((a, b) => a - b);
  const busy = durations.reduce((sum, d) => sum + d, 0);
  // The thread's own CPU time in those tasks: what a loaded machine inflates least.
  const cpu = tasks.reduce((sum, t) => sum + t[2], 0);
  return {
    result,
    wallMs,
    busyShare: busy / wallMs,
    cpuShare: cpu / wallMs,
    longestTaskMs: durations[durations.length - 1] ?? 0,
    p99TaskMs: durations[Math.floor(durations.length * 0.99)] ?? 0,
    tasksOver4Ms: durations.filter((d) => d > 4).length,
    tasksOver50Ms: durations.filter((d) => d > 50).length,
    tasks: durations.length,
  };
}

const pngOf = (page) =>
  page.evaluate(async () => {
    const canvas = new OffscreenCanvas(1024, 1024);
    const g = canvas.getContext('2d');
    g.fillStyle = '#336699';
    g.fillRect(0, 0, 1024, 1024);
    g.fillStyle = '#ffcc00';
    g.fillRect(200, 200, 400, 300);
    return [...new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer())];
  });

/** An MP3 file as the platform hands it out: an ID3 tag, then MPEG frame headers. */
const mp3 = Buffer.concat([Buffer.from('ID3\x04\x00\x00\x00\x00\x00\x00', 'binary'), Buffer.alloc(4096, 0xff)]);

const platform = await startPlatform();
const host = await startServedHost({ prefix: 'vz-generation-bench-', env: { VZ_PLATFORM_API_ORIGIN: platform.origin } });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const { context, page } = await openNewProject(browser, host, 'Generation bench');
  platform.files.set('result.png', Buffer.from(await pngOf(page)));
  platform.files.set('result.mp3', mp3);

  // 50 jobs through the runners, each held by a result node in a 10 x 5 grid.
  const ids = await page.evaluate(async (count) => {
    const { generationRunners, useZezazeStore } = await import('/assets/automation.js');
    const store = useZezazeStore.getState();
    const out = [];
    for (let i = 0; i < count; i++) {
      const image = i % 2 === 0;
      const { taskId } = await generationRunners.get(image ? 'image' : 'tts').submit({
        providerId: 'quorin',
        providerApiKey: 'sk-bench',
        modelDisplayName: 'Bench',
        payload: image
          ? { prompt: `picture ${i}`, model: 'gemini-3.1-flash-image-preview', size: '1K', aspectRatio: '1:1', extraParams: {} }
          : { prompt: `voice ${i}`, model: 'gemini-3.1-flash-tts-preview', voiceId: 'Aoede', extraParams: {} },
      });
      const id = store.addNode(image ? 'exportImageNode' : 'exportTtsNode', { x: (i % 10) * 360, y: Math.floor(i / 10) * 280 }, { generationModelDisplayName: 'Bench', generationPrompt: `result ${i}` });
      // As a generation node starts a job: the write that marks the node generating wakes the poll hook.
      store.updateNodeData(
        id,
        { isGenerating: true, generationJobId: taskId, generationProviderId: 'quorin', generationStartedAt: Date.now() },
        { history: 'skip', generation: 'touch' },
      );
      out.push(id);
    }
    return out;
  }, nodeCount);
  const tasks = [...platform.issued];
  const cdp = await context.newCDPSession(page);
  const setView = (x, y) => page.evaluate(async ([vx, vy]) => (await import('/assets/automation.js')).mountedFlow().setViewport({ x: vx, y: vy, zoom: 1 }), [x, y]);
  await page.waitForTimeout(3000);

  // Each phase starts without the garbage of the ones before (setting up 50 jobs leaves a major collection due).
  const collectGarbage = () => cdp.send('HeapProfiler.collectGarbage');

  // Polling alone: the nodes are out of view, so none is drawn.
  await setView(-200_000, -200_000);
  await page.waitForTimeout(1500);
  await collectGarbage();
  const polling = await traced(cdp, () => page.waitForTimeout(pollMs));

  // Panning over the generating nodes.
  await setView(0, 0);
  await page.waitForTimeout(1500);
  await collectGarbage();
  const pan = await traced(cdp, () =>
    page.evaluate(
      (ms) =>
        import('/assets/automation.js').then(({ mountedFlow }) => {
          const flow = mountedFlow();
          return new Promise((done) => {
            const stamps = [];
            let t0 = -1;
            const tick = (now) => {
              if (t0 < 0) t0 = now;
              stamps.push(now);
              if (now - t0 >= ms) {
                const gaps = stamps.slice(1).map((s, i) => s - stamps[i]).sort((a, b) => a - b);
                return done({ fps: (gaps.length * 1000) / (stamps[stamps.length - 1] - stamps[0]), p95: gaps[Math.floor(gaps.length * 0.95)], mounted: document.querySelectorAll('.react-flow__node').length });
              }
              // Back and forth over the grid at 800 x 250 px/s.
              const phase = ((now - t0) % 4000) / 4000;
              const s = phase < 0.5 ? phase * 2 : 2 - phase * 2;
              flow.setViewport({ x: -1600 * s, y: -500 * s, zoom: 1 });
              requestAnimationFrame(tick);
            };
            requestAnimationFrame(tick);
          });
        }),
      panMs,
    ),
  );

  // 25 jobs succeed at once while their nodes are in view.
  await setView(0, 0);
  await page.waitForTimeout(1000);
  await collectGarbage();
  const settle = await traced(cdp, async () => {
    const started = Date.now();
    for (let i = 0; i < settling; i++) {
      platform.tasks.set(tasks[i], { is_final: true, state: 'success', result_url: `${platform.origin}/files/${i % 2 === 0 ? 'result.png' : 'result.mp3'}`, cost: 0.1 });
    }
    const settledCount = () =>
      page.evaluate(async (wanted) => {
        const { useZezazeStore } = await import('/assets/automation.js');
        return useZezazeStore.getState().nodes.filter((n) => wanted.includes(n.id) && n.data.isGenerating === false).length;
      }, ids);
    const deadline = Date.now() + 120_000;
    while ((await settledCount()) < settling) {
      if (Date.now() > deadline) {
        const states = await page.evaluate(async (wanted) => {
          const { useZezazeStore } = await import('/assets/automation.js');
          return useZezazeStore.getState().nodes.filter((n) => wanted.includes(n.id)).map((n) => [n.type, n.data.isGenerating, n.data.generationJobId, n.data.generationError]);
        }, ids.slice(0, settling));
        throw new Error(`the results did not settle within 2 minutes (${platform.polls.count} polls reached the platform): ${JSON.stringify(states.slice(0, 3))}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    const failed = await page.evaluate(async (wanted) => {
      const { useZezazeStore } = await import('/assets/automation.js');
      return useZezazeStore.getState().nodes.filter((n) => wanted.includes(n.id) && n.data.generationError).map((n) => String(n.data.generationError));
    }, ids);
    return { settledMs: Date.now() - started, failed };
  });

  const round = (v, d = 1) => Number(v.toFixed(d));
  console.log(
    JSON.stringify(
      {
        polling: { nodes: nodeCount, windowMs: polling.wallMs, mainThreadShare: `${round(polling.busyShare * 100, 2)}%`, mainThreadCpuShare: `${round(polling.cpuShare * 100, 2)}%`, longestTaskMs: round(polling.longestTaskMs, 2), p99TaskMs: round(polling.p99TaskMs, 2), tasksOver4Ms: polling.tasksOver4Ms, tasks: polling.tasks },
        pan: { fps: round(pan.result.fps), p95FrameMs: round(pan.result.p95), mountedNodes: pan.result.mounted, longestTaskMs: round(pan.longestTaskMs) },
        settle: { results: settling, settledMs: settle.result.settledMs, failed: settle.result.failed, longestTaskMs: round(settle.longestTaskMs), tasksOver50Ms: settle.tasksOver50Ms, mainThreadShare: `${round(settle.busyShare * 100)}%` },
      },
      null,
      2,
    ),
  );
} finally {
  await browser.close();
  host.stop();
  platform.close();
}
