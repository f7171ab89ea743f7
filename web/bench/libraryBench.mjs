// Library benchmark in headless Chromium against the served host: 10,000 assets
// and 10,000 history rows are written into assets.db, then the asset panel is
// opened from the rail (time until its cards are drawn; its answer alone is
// also fetched and parsed in the page) and scrolled as a grid and as a list,
// and the history panel is opened (time until its first page is drawn), paged
// to the end (time until each appended page is drawn) and scrolled with every
// row loaded. Every entry shows the same real picture. Frame rates count animation frames.
//   node bench/libraryBench.mjs [--n 10000] [--ms 3000] [--profile dir] [--dist dir]
// --profile writes one Chromium CPU profile per phase into dir; --dist serves
// the page's files from a web build in dir instead of the embedded ones.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { admitToHost, distDirArg, seedPageItems, serveWebBuild, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const n = Number(arg('n', '10000'));
const runMs = Number(arg('ms', '3000'));
const profileDir = arg('profile', '');
const distDir = distDirArg();

const ipc = (page, cmd, args = {}) =>
  page.evaluate(
    async ([c, a]) => {
      const r = await fetch('/ipc', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Vz-Session': JSON.parse(sessionStorage.getItem('vz.session')).secret }, body: JSON.stringify({ cmd: c, args: a }) });
      return r.json();
    },
    [cmd, args],
  );

function seed(db, file) {
  const now = Date.now();
  const assets = Array.from({ length: n }, (_, i) => `('asset-b${i}','Asset ${i}','image','prop','[]','{}','${file}',NULL,NULL,0,'image/png',${now - i},${now - i},${i % 7 === 0 ? 1 : 0},0)`);
  const history = Array.from({ length: n }, (_, i) => `('gh-b${String(i).padStart(5, '0')}','image','${file}','model-${i % 5}','prompt number ${i}',${now - Math.floor(i / 3)},'',${512 + (i % 3) * 256},512)`);
  execFileSync('sqlite3', [db], {
    input:
      `BEGIN; INSERT INTO assets (id,name,type,category_id,tags_json,metadata_json,file_url,preview_url,thumbnail_url,file_size,mime_type,created_at,updated_at,is_favorite,usage_count) VALUES ${assets.join(',')};` +
      ` INSERT INTO generation_history (id,media_type,file_path,generation_model,generation_prompt,created_at,storage_root,width,height) VALUES ${history.join(',')}; COMMIT;`,
  });
}

/** Frames per second while the element scrolls down and up at a steady pace. */
function scrollFps(page, selector) {
  return page.evaluate(
    ([sel, ms]) =>
      new Promise((done) => {
        const el = document.querySelector(sel);
        const start = performance.now();
        const gaps = [];
        let last = start;
        const tick = (t) => {
          gaps.push(t - last);
          last = t;
          const phase = ((t - start) / ms) * 2;
          const span = el.scrollHeight - el.clientHeight;
          el.scrollTop = span * (phase < 1 ? phase : 2 - phase) * 0.5;
          if (t - start < ms) requestAnimationFrame(tick);
          else {
            gaps.sort((a, b) => a - b);
            done({ fps: (gaps.length * 1000) / (t - start), p95: gaps[Math.floor(gaps.length * 0.95)] });
          }
        };
        requestAnimationFrame(tick);
      }),
    [selector, runMs],
  );
}

/** Milliseconds from the click until `selector` has at least `count` elements drawn. */
async function timeToDraw(page, click, selector, count = 1) {
  return page.evaluate(
    ([clickSel, sel, want]) =>
      new Promise((done) => {
        const start = performance.now();
        document.querySelector(clickSel).click();
        const check = () => (document.querySelectorAll(sel).length >= want ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(check));
        check();
      }),
    [click, selector, count],
  );
}

const host = await startServedHost({ prefix: 'vz-library-bench-' });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await admitToHost(context, host);
  await seedPageItems(host, { 'settings-storage': JSON.stringify({ state: { onboardingCompleted: true }, version: 0 }) });
  const page = await context.newPage();
  if (distDir) await serveWebBuild(page, host, distDir);
  const cdp = profileDir ? await context.newCDPSession(page) : null;
  if (cdp) {
    mkdirSync(profileDir, { recursive: true });
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  }
  /** Runs `phase`, writing its CPU profile as `name`.cpuprofile when profiling. */
  const profiled = async (name, phase) => {
    if (!cdp) return phase();
    const events = [];
    const collect = ({ value }) => events.push(...value);
    cdp.on('Tracing.dataCollected', collect);
    await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8.execute', transferMode: 'ReportEvents' });
    await cdp.send('Profiler.start');
    const value = await phase();
    const { profile } = await cdp.send('Profiler.stop');
    const ended = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
    await cdp.send('Tracing.end');
    await ended;
    cdp.off('Tracing.dataCollected', collect);
    writeFileSync(join(profileDir, `${name}.cpuprofile`), JSON.stringify(profile));
    writeFileSync(join(profileDir, `${name}.trace.json`), JSON.stringify({ traceEvents: events }));
    return value;
  };
  await page.goto(`${host.origin}/`);
  await page.waitForSelector('[data-testid="title-bar"]');
  await ipc(page, 'get_generation_filter_options');
  await ipc(page, 'list_asset_categories');
  const root = await ipc(page, 'get_effective_storage_root');
  // Every asset and row shows one real picture, as a library of one shoot would.
  const bytes = await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(320, 240);
    const g = canvas.getContext('2d');
    g.fillStyle = '#4477aa';
    g.fillRect(0, 0, 320, 240);
    return [...new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer())];
  });
  const reference = await ipc(page, 'persist_image_binary', { bytes, extension: 'png' });
  const file = await ipc(page, 'resolve_asset_path', { assetId: reference.slice('asset:'.length) });
  const inRoot = join(root, 'data', 'assets.db');
  seed(existsSync(inRoot) ? inRoot : join(host.home, '.local', 'share', 'com.vellumora.zezaze', 'assets.db'), file);
  await page.click('[data-testid="home-new-project"]');
  await page.fill('[data-testid="project-name-input"]', 'Bench');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-testid="zezaze-canvas"]');

  const results = {};
  // The answer alone, fetched in the page five times (medians): until its head
  // arrives (the host's work), until its body is read, and its parse.
  results.assetAnswerMs = await page.evaluate(async () => {
    const runs = [];
    for (let i = 0; i < 5; i++) {
      const body = JSON.stringify({ cmd: 'list_assets', args: { sortBy: 'createdAt', sortOrder: 'desc' } });
      const start = performance.now();
      const response = await fetch('/ipc', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Vz-Session': JSON.parse(sessionStorage.getItem('vz.session')).secret }, body });
      const head = performance.now();
      const text = await response.text();
      const read = performance.now();
      JSON.parse(text);
      runs.push({ head: head - start, body: read - head, parse: performance.now() - read, bytes: text.length });
    }
    const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[2];
    return { head: median('head'), body: median('body'), parse: median('parse'), bytes: runs[0].bytes };
  });
  results.assetPanelMs = await profiled('assetPanel', () => timeToDraw(page, '[data-testid="rail-myAssets"]', '[data-testid="asset-item"]', 6));
  // Reopened with the page's code warm, four times: the median is steadier than the one first opening.
  const reopened = [];
  for (let i = 0; i < 4; i++) {
    await page.click('[data-testid="rail-myAssets"]');
    await page.waitForSelector('[data-testid="asset-library-panel"]', { state: 'detached' });
    reopened.push(await timeToDraw(page, '[data-testid="rail-myAssets"]', '[data-testid="asset-item"]', 6));
  }
  results.assetPanelReopenedMs = reopened.sort((a, b) => a - b)[2];
  results.assetGridFps = await profiled('assetGrid', () => scrollFps(page, '[data-testid="asset-grid"]'));
  await page.click('[data-testid="asset-view-list"]');
  await page.waitForSelector('[data-testid="asset-virtual-list"]');
  results.assetListFps = await scrollFps(page, '[data-testid="asset-virtual-list"]');
  await page.click('[data-testid="rail-myAssets"]');

  results.historyFirstPageMs = await profiled('historyFirstPage', () => timeToDraw(page, '[data-testid="rail-generationHistory"]', '[data-testid="history-card"]', 8));
  const appended = [];
  for (;;) {
    const done = await page.locator('[data-testid="history-no-more"]').count();
    if (done) break;
    appended.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const el = document.querySelector('[data-testid="history-list"]');
            const before = el.scrollHeight;
            const start = performance.now();
            el.scrollTop = el.scrollHeight;
            const check = () =>
              el.scrollHeight > before || document.querySelector('[data-testid="history-no-more"]')
                ? requestAnimationFrame(() => resolve(performance.now() - start))
                : requestAnimationFrame(check);
            check();
          }),
      ),
    );
  }
  appended.sort((a, b) => a - b);
  results.historyAppendedPageMs = { median: appended[Math.floor(appended.length / 2)], p95: appended[Math.floor(appended.length * 0.95)], pages: appended.length };
  results.historyAllLoadedFps = await profiled('historyScroll', () => scrollFps(page, '[data-testid="history-list"]'));
  console.log(JSON.stringify(results, null, 2));
} finally {
  await browser.close();
  host.stop();
}
