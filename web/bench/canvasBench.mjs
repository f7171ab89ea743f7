// Canvas benchmark in headless Chromium against the served host: projects of N
// nodes in a grid (ceil(sqrt N) columns, 340 x 260 pitch, 280 x 200 cards) with
// N - 1 edges from node i to node i + 1 are stored through the host, then
// opened from the project list (time until the canvas is ready and the visible
// nodes are drawn), panned at zoom 1, zoomed between 1 and 0.25, and panned
// while zoomed out to show everything. Frame rates count animation frames.
//   node bench/canvasBench.mjs [--ns 1000,2000] [--reps 3] [--ms 4000] [--profile] [--trace] [--dist dir]
// --profile also prints where the page's time went while the whole grid is in view; --trace traces the pan at
// zoom 1 and prints its main-thread CPU per second by cause and its heaviest frames; --dist serves the page's
// files from a web build in dir instead of the embedded ones.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded). The browser flags match the peer canvas benchmark.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { profileWhile } from './cpuProfile.mjs';
import { printFrames, traceFrames } from './frameTrace.mjs';
import { admitToHost, distDirArg, seedPageItems, serveWebBuild, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const sizes = arg('ns', '1000,2000').split(',').map(Number);
const reps = Number(arg('reps', '3'));
const runMs = Number(arg('ms', '4000'));
const profiling = process.argv.includes('--profile');
const tracing = process.argv.includes('--trace');
const distDir = distDirArg();

const browserArgs = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--enable-precise-memory-info',
  '--hide-scrollbars',
];

/** Stores a grid project through the host (page side). */
function seedProject({ n, name }) {
  const cols = Math.ceil(Math.sqrt(n));
  const id = crypto.randomUUID();
  const nodes = Array.from({ length: n }, (_, i) => ({
    nodeId: `n${i}`,
    nodeType: 'imageNode',
    positionX: (i % cols) * 340,
    positionY: Math.floor(i / cols) * 260,
    width: 280,
    height: 200,
    parentId: null,
    dataJson: JSON.stringify({ displayName: `Node ${i}`, prompt: `a small picture number ${i}` }),
  }));
  const edges = Array.from({ length: n - 1 }, (_, i) => ({
    edgeId: `e${i}`,
    source: `n${i}`,
    target: `n${i + 1}`,
    sourceHandle: 'source',
    targetHandle: 'target',
    type: 'disconnectableEdge',
    dataJson: '{}',
  }));
  const now = Date.now();
  const save = {
    projectId: id,
    name,
    createdAt: now,
    updatedAt: now,
    nodeCount: n,
    viewportJson: JSON.stringify({ x: 0, y: 0, zoom: 1 }),
    historyJson: '',
    designerJson: '',
    color: '',
    decisionRecordsJson: '[]',
    operationReceiptsJson: '[]',
    nodes,
    edges,
  };
  return fetch('/ipc', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Vz-Session': JSON.parse(sessionStorage.getItem('vz.session')).secret }, body: JSON.stringify({ cmd: 'upsert_project_record_v2', args: save }) }).then(
    async (r) => {
      if (!r.ok) throw new Error(await r.text());
      return id;
    },
  );
}

/** Clicks the project's card and resolves with the ms until the canvas is ready and draws the visible grid. */
function openAndTime(name) {
  return new Promise((done, fail) => {
    const card = [...document.querySelectorAll('[data-testid="project-card"]')].find((el) => el.textContent.includes(name));
    if (!card) return fail(new Error(`no card for ${name}`));
    const started = performance.now();
    card.click();
    const automation = import('/assets/automation.js');
    const check = async () => {
      const { useProjectStore, useZezazeStore } = await automation;
      const p = useProjectStore.getState();
      const canvas = document.querySelector('[data-testid="zezaze-canvas"]');
      const nodes = canvas ? canvas.querySelectorAll('.react-flow__node') : [];
      if (p.currentProjectId && !p.isOpeningProject && useZezazeStore.getState().nodes.length > 0 && canvas) {
        const rect = canvas.getBoundingClientRect();
        // Nodes with a positive overlap with the pane at (0, 0, zoom 1), the editor's own rule.
        const expected = useZezazeStore
          .getState()
          .nodes.filter((n) => Math.max(0, Math.min(n.position.x + 280, rect.width) - Math.max(n.position.x, 0)) * Math.max(0, Math.min(n.position.y + 200, rect.height) - Math.max(n.position.y, 0)) > 0).length;
        const shown = [...nodes].filter((el) => el.style.visibility !== 'hidden').length;
        if (shown >= expected && canvas.querySelectorAll('.react-flow__edge').length > 0) return done(performance.now() - started);
      }
      requestAnimationFrame(() => void check());
    };
    requestAnimationFrame(() => void check());
  });
}

/** The frame rate of a viewport driven from elapsed time (the peer benchmark's driver, plus a zoom sweep). */
function drive({ mode, ms, n }) {
  return import('/assets/automation.js').then(({ mountedFlow }) => {
    const flow = mountedFlow();
    const pane = document.querySelector('[data-testid="zezaze-canvas"]').getBoundingClientRect();
    const cols = Math.ceil(Math.sqrt(n));
    const worldW = cols * 340 - 60;
    const worldH = Math.ceil(n / cols) * 260 - 60;
    const set = (wx, wy, z) => flow.setViewport({ x: -wx * z, y: -wy * z, zoom: z });
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    return (async () => {
      let place;
      let zoom = 1;
      if (mode === 'pan') {
        place = (t) => set((800 * t) / 1000, (500 * t) / 1000, 1);
      } else if (mode === 'zoom') {
        // 1 -> 0.25 -> 1 in one period, about the middle of the first screen.
        const cx = pane.width / 2;
        const cy = pane.height / 2;
        place = (t) => {
          const z = 0.25 + 0.75 * (0.5 + 0.5 * Math.cos((2 * Math.PI * t) / ms));
          set(cx - pane.width / (2 * z), cy - pane.height / (2 * z), z);
        };
      } else {
        zoom = Math.max(0.1, Math.min(pane.width / worldW, pane.height / worldH) * 0.9);
        const x0 = worldW / 2 - pane.width / (2 * zoom);
        const y0 = worldH / 2 - pane.height / (2 * zoom);
        set(x0, y0, zoom);
        const settle = performance.now() + 1000;
        while (performance.now() < settle) await frame();
        place = (t) => set(x0 + (30 / zoom) * (t / 1000), y0, zoom);
      }
      if (mode !== 'fit') {
        set(0, 0, 1);
        await frame();
        await frame();
      }
      const stamps = [];
      let t0 = -1;
      await new Promise((finish) => {
        const tick = (now) => {
          if (t0 < 0) t0 = now;
          stamps.push(now);
          if (now - t0 >= ms) return finish();
          place(now - t0);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      const gaps = stamps.slice(1).map((s, i) => s - stamps[i]).sort((a, b) => a - b);
      const duration = stamps[stamps.length - 1] - stamps[0];
      // A frame that took two vsyncs or more.
      const long = gaps.filter((g) => g > 25).length;
      return { fps: (gaps.length * 1000) / duration, long, p95: gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.95))], zoom, mounted: document.querySelectorAll('.react-flow__node').length };
    })();
  });
}

async function once(host, n, rep) {
  const profile = mkdtempSync(join(tmpdir(), 'vz-canvas-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: false, // --headless=new is in the flags
    args: browserArgs,
    viewport: { width: 1600, height: 1000 },
    deviceScaleFactor: 1,
    locale: 'en-US',
  });
  try {
    await seedPageItems(host, { 'settings-storage': JSON.stringify({ state: { onboardingCompleted: true, apiKeys: { quorin: [{ id: 'bench', configured: true }] } }, version: 0 }) });
    await admitToHost(context, host);
    const page = context.pages()[0] ?? (await context.newPage());
    if (distDir) await serveWebBuild(page, host, distDir);
    await page.goto(`${host.origin}/`);
    await page.waitForSelector('[data-testid="home-screen"]');
    const name = `Grid ${n} #${rep}`;
    await page.evaluate(seedProject, { n, name });
    await page.reload();
    await page.waitForSelector('[data-testid="home-screen"]');
    await page.click('[data-testid="home-my-projects"]');
    await page.waitForSelector('[data-testid="project-card"]');
    const openMs = await page.evaluate(openAndTime, name);
    await page.waitForTimeout(1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const heapMiB = (await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0)) / 2 ** 20;
    const panDrive = () => page.evaluate(drive, { mode: 'pan', ms: runMs, n });
    let pan;
    if (tracing) {
      let frames;
      [pan, frames] = await traceFrames(page, panDrive);
      printFrames(frames, `pan ${n} #${rep}`);
    } else pan = await panDrive();
    const zoom = await page.evaluate(drive, { mode: 'zoom', ms: runMs, n });
    const fitDrive = () => page.evaluate(drive, { mode: 'fit', ms: runMs, n });
    const fit = profiling ? await profileWhile(page, `whole grid ${n}`, fitDrive, (r) => Math.round((r.fps * runMs) / 1000)) : await fitDrive();
    return { n, rep, openMs, heapMiB, pan, zoom, fit };
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const cell = (values, digits = 1) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;

const host = await startServedHost({ prefix: 'vz-canvas-bench-' });
try {
  const results = [];
  for (let rep = 0; rep < reps; rep++) {
    for (const n of sizes) {
      const r = await once(host, n, rep);
      results.push(r);
      console.error(`n=${n} rep=${rep} open=${r.openMs.toFixed(0)}ms pan=${r.pan.fps.toFixed(1)} (${r.pan.long} long) zoom=${r.zoom.fps.toFixed(1)} fit=${r.fit.fps.toFixed(1)}@${r.fit.zoom.toFixed(3)} heap=${r.heapMiB.toFixed(1)}MiB`);
    }
  }
  console.log('| N | open to ready ms | pan fps @zoom 1 | pan p95 ms | pan long frames | zoom 1↔0.25 fps | zoom p95 ms | fit pan fps (zoom) | JS heap MiB |');
  console.log('|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
  for (const n of sizes) {
    const rs = results.filter((r) => r.n === n);
    console.log(
      `| ${n} | ${cell(rs.map((r) => r.openMs), 0)} | ${cell(rs.map((r) => r.pan.fps))} | ${median(rs.map((r) => r.pan.p95)).toFixed(0)} | ${median(rs.map((r) => r.pan.long))} | ${cell(rs.map((r) => r.zoom.fps))} | ${median(rs.map((r) => r.zoom.p95)).toFixed(0)} | ${cell(rs.map((r) => r.fit.fps))} @${rs[0].fit.zoom.toFixed(3)} | ${median(rs.map((r) => r.heapMiB)).toFixed(1)} |`,
    );
  }
} finally {
  host.stop();
}
