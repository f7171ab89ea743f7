// 3D director benchmark in headless Chromium's software WebGL against the
// served host, 1280 x 800. A scene of 21 actors (bench/director3dBench.page.ts)
// and 20 custom presets, a figure under the gizmo, shadows and anti-aliasing on:
// the editor's frame rate while the gizmo is dragged for 5 s and while the view
// orbits for 5 s (the camera written into the node every 100 ms), beside a bare
// three.js page drawing the same scene at the same size, driven by the same
// mouse moves in the same browser. Then: frames an idle editor draws, and a
// canvas of 20 live previews (each drawn once, none while idle) panned beside
// the same 20 cards without actors.
//   node bench/director3dBench.mjs [--reps 3] [--ms 5000] [--profile] [--dist dir]
// --profile also records the main thread's CPU profile of each drive (editor
// and bare page) and prints where its time went ($VZ_PROFILE_DIR keeps the
// profiles). --dist serves the page's files from a web build in a folder
// instead of the ones embedded in the host, so a page change is measured
// without relinking the host. Each drive's frame times (median, 90th
// percentile, longest) are printed beside its frame rate.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded).
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';
import { build } from 'vite';

import { profileWhile } from './cpuProfile.mjs';
import { admitToHost, distDirArg, pageItems, seedPageItems, startServedHost } from './servedHost.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const reps = Number(arg('reps', '3'));
const driveMs = Number(arg('ms', '5000'));
const idleMs = 3000;
const profiling = process.argv.includes('--profile');
const distDir = distDirArg();

// The end-to-end tests' browser: software WebGL (SwiftShader).
const browserArgs = ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const cell = (values, digits = 1) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;

async function buildBarePage() {
  const out = mkdtempSync(join(tmpdir(), 'vz-director3d-bench-'));
  await build({
    configFile: false,
    logLevel: 'error',
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    root: resolve(here, '..'),
    build: { outDir: out, emptyOutDir: true, minify: true, target: 'es2022', lib: { entry: resolve(here, 'director3dBench.page.ts'), formats: ['es'], fileName: () => 'bench.js' } },
  });
  return out;
}

/** Serves the built bare page under /bench-bare/ on the host's own origin, so it reads the host's figure models. */
async function routeBarePage(context, origin, out) {
  await context.route(`${origin}/bench-bare/**`, (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname).slice('/bench-bare'.length);
    const file = join(out, path);
    if (file.startsWith(out + sep) && existsSync(file) && statSync(file).isFile()) {
      return route.fulfill({ contentType: extname(file) === '.js' ? 'text/javascript' : 'application/octet-stream', body: readFileSync(file) });
    }
    return route.fulfill({ contentType: 'text/html', body: '<!doctype html><body></body><script type="module" src="/bench-bare/bench.js"></script>' });
  });
}

/** Serves the page's own files from `dir` (a web build); the channel, media and the bare page go on to the host. */
async function routeDist(context, origin, dir) {
  const types = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json' };
  const fileOf = (url) => {
    if (url.origin !== origin || /^\/(ipc|events|asset|bench-bare)(\/|$)/.test(url.pathname)) return null;
    const file = join(dir, url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname));
    return file.startsWith(dir + sep) && existsSync(file) && statSync(file).isFile() ? file : null;
  };
  await context.route(
    (url) => fileOf(url) !== null,
    (route) => {
      const file = fileOf(new URL(route.request().url()));
      return route.fulfill({ contentType: types[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
    },
  );
}

/** Starts noting, once an animation frame, when the page's draw count (`count`, page-side source) grows. */
const startFrameLog = (page, count) =>
  page.evaluate(`(async () => {
    const count = ${count};
    const log = { times: [], on: true };
    window.frameLog = log;
    let last = -1;
    const tick = async () => {
      if (!log.on) return;
      const n = await count();
      if (n !== last) {
        if (last >= 0) log.times.push(performance.now());
        last = n;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  })()`);

/** Stops the frame log; answers the times between drawn frames, in ms. */
const stopFrameLog = (page) =>
  page.evaluate(() => {
    window.frameLog.on = false;
    const t = window.frameLog.times;
    return t.slice(1).map((v, i) => v - t[i]);
  });

const percentile = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : Number.NaN;
};
const frameSpread = (gaps) => ({ p50: percentile(gaps, 50), p90: percentile(gaps, 90), max: gaps.length ? Math.max(...gaps) : Number.NaN });
/** CPU time (ms) used so far by this run's browser processes, by kind (gpu-process, renderer, browser, ...). */
function browserCpu() {
  const clockTicks = 100; // USER_HZ on Linux
  const procs = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      procs.push({ pid: Number(entry), ppid: Number(fields[1]), cpu: ((Number(fields[11]) + Number(fields[12])) * 1000) / clockTicks });
    } catch {
      // gone meanwhile
    }
  }
  const children = new Map();
  for (const p of procs) children.set(p.ppid, [...(children.get(p.ppid) ?? []), p]);
  const byKind = {};
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      let kind = 'other';
      try {
        const args = readFileSync(`/proc/${child.pid}/cmdline`, 'utf8');
        if (args.includes('chrom')) kind = /--type=([\w-]+)/.exec(args)?.[1] ?? 'browser';
      } catch {
        // gone meanwhile
      }
      if (kind !== 'other') byKind[kind] = (byKind[kind] ?? 0) + child.cpu;
      walk(child.pid);
    }
  };
  walk(process.pid);
  return byKind;
}
const cpuSince = (before, frames) => Object.fromEntries(Object.entries(browserCpu()).map(([kind, ms]) => [kind, (ms - (before[kind] ?? 0)) / Math.max(1, frames)]));
const cpuText = (c) => ['gpu-process', 'renderer', 'browser'].map((k) => `${k.replace('-process', '')} ${(c[k] ?? 0).toFixed(0)}`).join(' ');

const spreadText = (f) => `${f.p50.toFixed(0)}/${f.p90.toFixed(0)}/${f.max.toFixed(0)} ms`;

/** Stores a project of director nodes through the host (page side). */
function seedProject({ name, nodes, zoom = 1 }) {
  const id = crypto.randomUUID();
  const now = Date.now();
  const record = {
    projectId: id,
    name,
    createdAt: now,
    updatedAt: now,
    nodeCount: nodes.length,
    viewportJson: JSON.stringify({ x: 0, y: 0, zoom }),
    historyJson: '',
    designerJson: '',
    color: '',
    decisionRecordsJson: '[]',
    operationReceiptsJson: '[]',
    nodes: nodes.map((n) => ({ nodeId: n.id, nodeType: 'director3dNode', positionX: n.x, positionY: n.y, width: 240, height: 180, parentId: null, dataJson: JSON.stringify(n.data) })),
    edges: [],
  };
  return fetch('/ipc', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Vz-Session': JSON.parse(sessionStorage.getItem('vz.session')).secret }, body: JSON.stringify({ cmd: 'upsert_project_record_v2', args: record }) }).then(async (r) => {
    if (!r.ok) throw new Error(await r.text());
    return id;
  });
}

const automation = (page, script, arg) => page.evaluate(`(async (arg) => { const a = await import('/assets/automation.js'); ${script} })(${JSON.stringify(arg ?? null)})`);

async function waitUntil(what, check, ms = 60_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openProject(page, origin, name) {
  await page.goto(`${origin}/`);
  await page.waitForSelector('[data-testid="home-screen"]');
  await page.click('[data-testid="home-my-projects"]');
  await page.locator('[data-testid="project-card"]', { hasText: name }).first().click();
  await page.waitForSelector('[data-testid="zezaze-canvas"]');
  await waitUntil('the canvas', () => automation(page, 'const p = a.useProjectStore.getState(); return !!p.currentProjectId && !p.isOpeningProject && a.useZezazeStore.getState().nodes.length > 0;'));
}

/** Where a world point shows on a canvas, seen from the editor's first camera (5, 5, 5) looking at the origin, fov 50. */
function project([px, py, pz], box) {
  const eye = [5, 5, 5];
  const norm = (v) => v.map((c) => c / Math.hypot(...v));
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const f = norm(eye.map((c) => -c));
  const r = norm(cross(f, [0, 1, 0]));
  const u = cross(r, f);
  const d = [px - eye[0], py - eye[1], pz - eye[2]];
  const t = Math.tan((50 * Math.PI) / 360);
  const x = dot(d, r) / (dot(d, f) * t * (box.width / box.height));
  const y = dot(d, u) / (dot(d, f) * t);
  return { x: box.x + ((x + 1) / 2) * box.width, y: box.y + ((1 - y) / 2) * box.height };
}

/**
 * Holds the left button from `from` and moves along `path(seconds)` for `ms`; answers the seconds it took and what
 * `held()` answers just before the button is let go.
 */
async function drag(page, from, path, ms, held) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.move(from.x + 1, from.y + 1);
  await page.mouse.down();
  const started = Date.now();
  while (Date.now() - started < ms) {
    const p = path((Date.now() - started) / 1000);
    await page.mouse.move(from.x + p.x, from.y + p.y);
  }
  const seconds = (Date.now() - started) / 1000;
  const answer = await held();
  await page.mouse.up();
  return { seconds, held: answer };
}

const circle = (radius) => (s) => ({ x: radius * Math.sin(2 * Math.PI * 0.5 * s), y: radius * (1 - Math.cos(2 * Math.PI * 0.5 * s)) });
const sweep = (s) => ({ x: 180 * Math.sin(2 * Math.PI * 0.4 * s), y: 30 * Math.sin(2 * Math.PI * 0.2 * s) });

/** Runs `drive` under the profilers when profiling; answers what drive answers. */
function profiled(page, label, draws, drive) {
  if (!profiling) return drive();
  let before = 0;
  return profileWhile(page, label, async () => {
    before = await draws();
    return drive();
  }, async () => (await draws()) - before);
}

/**
 * Drag and orbit frame rates, frame times, the browser's CPU time per frame and what the last frame drew, of one
 * view whose frames `draws()` counts (`pageCount`, the same count page-side) and whose last frame `drawn()` reads.
 */
async function measureView(page, box, draws, pageCount, drawn, label) {
  const drive = async (name, from, path) => {
    const before = await draws();
    await startFrameLog(page, pageCount);
    const cpuBefore = browserCpu();
    // The frame last drawn while the button is still held: the one after letting go may draw less.
    const { seconds, held } = await profiled(page, `${label} ${name}`, draws, () => drag(page, from, path, driveMs, drawn));
    const frames = (await draws()) - before;
    return { fps: frames / seconds, frames: frameSpread(await stopFrameLog(page)), cpu: cpuSince(cpuBefore, frames), drawn: held };
  };
  return { drag: await drive('drag', project([0, 0.9, 0], box), circle(80)), orbit: await drive('orbit', { x: box.x + 40, y: box.y + 40 }, sweep) };
}

/** Pans the canvas in a small circle (everything stays in view) for `ms`; answers frames per second. */
function panCircle(ms) {
  return import('/assets/automation.js').then(({ mountedFlow }) => {
    const flow = mountedFlow();
    const start = flow.getViewport();
    return new Promise((done) => {
      let t0 = -1;
      let frames = 0;
      const tick = (now) => {
        if (t0 < 0) t0 = now;
        const t = (now - t0) / 1000;
        frames += 1;
        if (now - t0 >= ms) {
          // Back where it started: the project keeps its view for the next run.
          flow.setViewport(start);
          return done((frames - 1) / t);
        }
        flow.setViewport({ x: start.x + 60 * Math.sin(Math.PI * t), y: start.y + 60 * (1 - Math.cos(Math.PI * t)), zoom: start.zoom });
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  });
}

/** Previews on screen whose picture is not one flat colour. */
function drawnPreviews() {
  return [...document.querySelectorAll('[data-testid="director3d-node-preview"]')].filter((canvas) => {
    const g = canvas.getContext('2d');
    if (!g || canvas.width < 2 || canvas.height < 2) return false;
    const px = g.getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 4; i < px.length; i += 4) if (px[i] !== px[0] || px[i + 1] !== px[1] || px[i + 2] !== px[2]) return true;
    return false;
  }).length;
}

const gridNodes = (actors) =>
  Array.from({ length: 20 }, (_, i) => ({ id: `p${i}`, x: 20 + (i % 5) * 250, y: 20 + Math.floor(i / 5) * 190, data: { displayName: `Scene ${i + 1}`, actors } }));

async function run() {
  const out = await buildBarePage();
  const host = await startServedHost({ prefix: 'vz-director3d-bench-' });
  const profile = mkdtempSync(join(tmpdir(), 'vz-director3d-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: false, // --headless=new is in the flags
    args: browserArgs,
    viewport: { width: 1280, height: 800 },
    deviceScaleFactor: 1,
    locale: 'en-US',
  });
  try {
    if (distDir) await routeDist(context, host.origin, distDir);
    await routeBarePage(context, host.origin, out);
    await admitToHost(context, host);
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(`${host.origin}/bench-bare/?scene`);
    const scene = await waitUntil('the scene', () => page.evaluate(() => window.benchScene));
    const renderer = await page.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl2');
      const info = gl?.getExtension('WEBGL_debug_renderer_info');
      return gl && info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : 'none';
    });
    const axes = scene.actors.slice(8, 12).map((a) => Object.values(a.jointRotations ?? {}).flat().filter((v) => v !== 0).length);
    console.error(`renderer: ${renderer}; figures by every axis set ${axes.join('/')} axes`);
    await seedPageItems(host, {
      'settings-storage': JSON.stringify({ state: { onboardingCompleted: true }, version: 0 }),
      'director3d-pose-presets': JSON.stringify({ state: { customPresets: scene.presets }, version: 1 }),
    });
    await page.goto(`${host.origin}/`);
    await page.waitForSelector('[data-testid="home-screen"]');
    // One editor project per run: a run leaves its figure moved and its camera turned.
    for (let rep = 0; rep < reps; rep++) {
      await page.evaluate(seedProject, { name: `Director bench ${rep + 1}`, nodes: [{ id: 'd0', x: 80, y: 80, data: { displayName: 'Director', actors: scene.actors } }] });
    }
    // At zoom 0.8 the 5 x 4 grid stays inside the pane through the pan, so no preview is unmounted.
    await page.evaluate(seedProject, { name: 'Preview bench', nodes: gridNodes(scene.actors.slice(0, 3)), zoom: 0.8 });
    await page.evaluate(seedProject, { name: 'Card bench', nodes: gridNodes([]), zoom: 0.8 });

    const results = [];
    for (let rep = 0; rep < reps; rep++) {
      // The editor.
      await openProject(page, host.origin, `Director bench ${rep + 1}`);
      await page.click('[data-id="d0"]');
      await page.click('[data-id="d0"] [data-testid="director3d-edit"]');
      await page.waitForSelector('[data-testid="director3d-view-canvas"]');
      await waitUntil('the live figures', () => automation(page, 'return a.director3dAutomation.liveActorIds().length === 12;'));
      await page.locator('[data-testid="director3d-actor-row"]').first().click();
      const presetsShown = JSON.parse((await pageItems(host))['director3d-pose-presets']).state.customPresets.length;
      const box = await page.locator('[data-testid="director3d-view-canvas"]').boundingBox();
      await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
      const placeBefore = await automation(page, "return a.useZezazeStore.getState().nodes.find((n) => n.id === 'd0').data.actors[0].position;");
      await automation(
        page,
        "window.cameraWrites = 0; let last = null; a.useZezazeStore.subscribe((s) => { const c = s.nodes.find((n) => n.id === 'd0')?.data.cameraPosition; if (c !== last) { last = c; window.cameraWrites += 1; } });",
      );
      const editor = await measureView(
        page,
        box,
        () => automation(page, 'return a.director3dAutomation.editorDraws();'),
        "await import('/assets/automation.js').then((a) => () => a.director3dAutomation.editorDraws())",
        // An editor build from before the frame read answers null.
        () => automation(page, 'return a.director3dAutomation.editorLastFrame?.() ?? null;'),
        'editor',
      );
      const cameraWrites = await page.evaluate(() => window.cameraWrites);
      const placeAfter = await automation(page, "return a.useZezazeStore.getState().nodes.find((n) => n.id === 'd0').data.actors[0].position;");
      if (JSON.stringify(placeBefore) === JSON.stringify(placeAfter)) throw new Error('the gizmo drag did not move the figure');
      await page.waitForTimeout(300);
      const idleBefore = await automation(page, 'return a.director3dAutomation.editorDraws();');
      await page.waitForTimeout(idleMs);
      const editorIdleDraws = (await automation(page, 'return a.director3dAutomation.editorDraws();')) - idleBefore;
      await page.click('[data-testid="director3d-back"]');

      // The bare page, same size, same moves.
      const bare = await context.newPage();
      await bare.goto(`${host.origin}/bench-bare/?w=${Math.round(box.width)}&h=${Math.round(box.height)}`);
      await waitUntil('the bare page', () => bare.evaluate(() => window.bare?.ready === true));
      const bareBox = await bare.locator('[data-testid="bare-view-canvas"]').boundingBox();
      const plain = await measureView(
        bare,
        bareBox,
        () => bare.evaluate(() => window.bare.draws()),
        '() => window.bare.draws()',
        () => bare.evaluate(() => window.bare.lastFrame()),
        'bare',
      );
      for (const drive of ['drag', 'orbit']) {
        if (JSON.stringify(editor[drive].drawn) !== JSON.stringify(plain[drive].drawn)) {
          console.error(`the ${drive}'s last frames differ: editor ${JSON.stringify(editor[drive].drawn)}, bare ${JSON.stringify(plain[drive].drawn)}`);
        }
      }
      await bare.close();

      // A canvas of 20 live previews beside 20 cards without actors.
      await page.bringToFront();
      await openProject(page, host.origin, 'Preview bench');
      await waitUntil('every preview drawn', () => page.evaluate(drawnPreviews).then((n) => n === 20), 120_000);
      const previewDraws = async () => (await automation(page, 'return (await a.director3dAutomation.previews()).drawCount;'));
      await page.waitForTimeout(300);
      let before = await previewDraws();
      await page.waitForTimeout(idleMs);
      const previewIdleDraws = (await previewDraws()) - before;
      before = await previewDraws();
      const previewPanFps = await page.evaluate(panCircle, driveMs);
      const previewPanDraws = (await previewDraws()) - before;
      const previewsAfterPan = await page.evaluate(drawnPreviews);
      await openProject(page, host.origin, 'Card bench');
      const cardPanFps = await page.evaluate(panCircle, driveMs);

      const r = { editor, plain, cameraWrites, presetsShown, editorIdleDraws, previewIdleDraws, previewPanFps, previewPanDraws, previewsAfterPan, cardPanFps, box };
      results.push(r);
      console.error(
        `rep ${rep}: view ${box.width}x${box.height}; drag ${editor.drag.fps.toFixed(1)} vs bare ${plain.drag.fps.toFixed(1)} fps; orbit ${editor.orbit.fps.toFixed(1)} vs bare ${plain.orbit.fps.toFixed(1)} fps (${cameraWrites} camera writes); frame times p50/p90/max: drag ${spreadText(editor.drag.frames)} vs bare ${spreadText(plain.drag.frames)}, orbit ${spreadText(editor.orbit.frames)} vs bare ${spreadText(plain.orbit.frames)}; CPU ms per frame: drag ${cpuText(editor.drag.cpu)} vs bare ${cpuText(plain.drag.cpu)}, orbit ${cpuText(editor.orbit.cpu)} vs bare ${cpuText(plain.orbit.cpu)}; bare last frame ${plain.drag.drawn.calls} calls ${plain.drag.drawn.triangles} triangles; idle editor ${editorIdleDraws} frames; previews idle ${previewIdleDraws}, pan ${previewPanFps.toFixed(1)} fps (${previewPanDraws} redraws, ${previewsAfterPan}/20 drawn) vs cards ${cardPanFps.toFixed(1)} fps`,
      );
    }
    const m = (f) => median(results.map(f));
    console.log(`Software WebGL (${renderer}), editor view ${results[0].box.width} x ${results[0].box.height}, ${reps} runs, medians (range):`);
    console.log('| figure | editor | bare three.js | editor / bare |');
    console.log('|---|---:|---:|---:|');
    console.log(`| gizmo drag fps | ${cell(results.map((r) => r.editor.drag.fps))} | ${cell(results.map((r) => r.plain.drag.fps))} | ${((100 * m((r) => r.editor.drag.fps)) / m((r) => r.plain.drag.fps)).toFixed(0)} % |`);
    console.log(`| orbit fps | ${cell(results.map((r) => r.editor.orbit.fps))} | ${cell(results.map((r) => r.plain.orbit.fps))} | ${((100 * m((r) => r.editor.orbit.fps)) / m((r) => r.plain.orbit.fps)).toFixed(0)} % |`);
    const spreadCell = (f) => `${m((r) => f(r).p50).toFixed(0)} / ${m((r) => f(r).p90).toFixed(0)} / ${m((r) => f(r).max).toFixed(0)}`;
    console.log(`| gizmo drag frame time ms, median / 90th percentile / longest | ${spreadCell((r) => r.editor.drag.frames)} | ${spreadCell((r) => r.plain.drag.frames)} | |`);
    console.log(`| orbit frame time ms, median / 90th percentile / longest | ${spreadCell((r) => r.editor.orbit.frames)} | ${spreadCell((r) => r.plain.orbit.frames)} | |`);
    const cpuCell = (f) => ['gpu-process', 'renderer', 'browser'].map((k) => m((r) => f(r)[k] ?? 0).toFixed(0)).join(' / ');
    console.log(`| gizmo drag CPU ms per frame, GPU process / renderer / browser | ${cpuCell((r) => r.editor.drag.cpu)} | ${cpuCell((r) => r.plain.drag.cpu)} | |`);
    console.log(`| orbit CPU ms per frame, GPU process / renderer / browser | ${cpuCell((r) => r.editor.orbit.cpu)} | ${cpuCell((r) => r.plain.orbit.cpu)} | |`);
    console.log(`| camera writes in the orbit | ${cell(results.map((r) => r.cameraWrites), 0)} | | |`);
    console.log(`| frames drawn idle (${idleMs / 1000} s): editor / 20 previews | ${m((r) => r.editorIdleDraws)} / ${m((r) => r.previewIdleDraws)} | | |`);
    console.log(
      `| canvas pan fps: 20 previews / 20 plain cards | ${cell(results.map((r) => r.previewPanFps))} / ${cell(results.map((r) => r.cardPanFps))} | | ${((100 * m((r) => r.previewPanFps)) / m((r) => r.cardPanFps)).toFixed(0)} % |`,
    );
    console.log(`| previews drawn after the pan / redrawn in it | ${m((r) => r.previewsAfterPan)} / ${m((r) => r.previewPanDraws)} | | |`);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    host.stop();
    rmSync(out, { recursive: true, force: true });
  }
}

await run();
