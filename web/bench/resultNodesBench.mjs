// Image result benchmark in headless Chromium against the served host: 1,000
// image result nodes, each with its own 1024 px original and 512 px preview
// (files in the host's temporary folder, shown through the asset route), in a
// 40-column grid. Measured: the frame rate of panning back and forth at zoom 1
// and zoomed out, and the display cache's memory estimate 3 s after zooming in
// past 1.2 (originals shown) and back to 1.
//   node bench/resultNodesBench.mjs [--nodes 1000] [--pan-ms 4000] [--zoomed-out 0.5] [--profile] [--dist dir]
// With --profile the renderer's CPU profile of each pan goes to /tmp/result-pan-<zoom>.cpuprofile.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded); --dist serves the page's files from another web build.
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { distDirArg, openNewProject, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const nodeCount = Number(arg('nodes', '1000'));
const panMs = Number(arg('pan-ms', '4000'));
const zoomedOut = Number(arg('zoomed-out', '0.5'));
const distDir = distDirArg();
const columns = 40;
const pitch = { x: 300, y: 300 };

const host = await startServedHost({ prefix: 'vz-result-nodes-bench-' });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  // One ffmpeg run makes every original and its preview; each frame differs (the test pattern counts frames).
  const folder = join(host.tmp, 'results');
  mkdirSync(folder);
  const made = spawnSync(
    'ffmpeg',
    ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=1024x1024:rate=25`,
      '-filter_complex', '[0]split[a][b];[b]scale=512:512[p]',
      '-map', '[a]', '-frames:v', String(nodeCount), '-q:v', '4', join(folder, 'original-%04d.jpg'),
      '-map', '[p]', '-frames:v', String(nodeCount), '-q:v', '5', join(folder, 'preview-%04d.jpg')],
    { stdio: 'inherit' },
  );
  if (made.status !== 0) throw new Error('ffmpeg could not make the images');

  const { page } = await openNewProject(browser, host, 'Result nodes bench', distDir);

  const step = (what) => process.stderr.write(`${new Date().toISOString().slice(11, 19)} ${what}\n`);
  step('images made, adding the nodes');
  const built = await page.evaluate(
    async ({ count, folder, columns, pitch }) => {
      const { useZezazeStore } = await import('/assets/automation.js');
      const started = performance.now();
      const store = useZezazeStore.getState();
      for (let i = 0; i < count; i++) {
        const n = String(i + 1).padStart(4, '0');
        store.addNode('exportImageNode', { x: (i % columns) * pitch.x, y: Math.floor(i / columns) * pitch.y }, {
          imageUrl: `${folder}/original-${n}.jpg`,
          previewImageUrl: `${folder}/preview-${n}.jpg`,
          aspectRatio: '1:1',
          displayName: `result ${i + 1}`,
        });
      }
      return { nodes: useZezazeStore.getState().nodes.length, addMs: Math.round(performance.now() - started) };
    },
    { count: nodeCount, folder, columns, pitch },
  );

  const setView = (x, y, zoom) => page.evaluate(async ([vx, vy, z]) => (await import('/assets/automation.js')).mountedFlow().setViewport({ x: vx, y: vy, zoom: z }), [x, y, zoom]);
  const imagesShown = () => page.evaluate(() => [...document.querySelectorAll('.react-flow__node img')].filter((img) => img.complete && img.naturalWidth > 0).length);

  /**
   * Frames per second while the view is dragged back and forth over the grid at
   * `zoom` (1,600 x 500 screen px per half period) with the middle button, as a
   * user pans: one move of the editor a frame and one end at the last. Driving it
   * with a viewport set each frame made each frame a whole move, start to end.
   */
  const pan = (zoom) =>
    page.evaluate(
      ([ms, z]) =>
        import('/assets/automation.js').then(({ imageResourceManager, mountedFlow, useZezazeStore }) => new Promise((done) => {
          mountedFlow().setViewport({ x: 0, y: 0, zoom: z });
          // Each ask is a card drawn again for its image: new cards in view, or a card told its image changed.
          const acquire = imageResourceManager.acquire;
          let imageAsks = 0;
          imageResourceManager.acquire = (...args) => {
            imageAsks++;
            return acquire(...args);
          };
          // Each new node list during a pan runs every canvas subscriber and the editor's pass over all nodes.
          let nodeLists = 0;
          let viewportStores = 0;
          const stop = useZezazeStore.subscribe((state, before) => {
            if (state.nodes !== before.nodes) nodeLists++;
            if (state.currentViewport !== before.currentViewport) viewportStores++;
          });
          const pane = document.querySelector('.react-flow__pane');
          const start = { x: 1500, y: 900 };
          const mouse = (type, s, target = window) =>
            target.dispatchEvent(
              new MouseEvent(type, { clientX: start.x - 1600 * s, clientY: start.y - 500 * s, button: 1, buttons: type === 'mouseup' ? 0 : 4, bubbles: true, cancelable: true, view: window }),
            );
          mouse('mousedown', 0, pane);
          const stamps = [];
          let t0 = -1;
          const tick = (now) => {
            if (t0 < 0) t0 = now;
            stamps.push(now);
            const phase = ((now - t0) % 4000) / 4000;
            const s = phase < 0.5 ? phase * 2 : 2 - phase * 2;
            if (now - t0 >= ms) {
              mouse('mouseup', s);
              stop();
              imageResourceManager.acquire = acquire;
              const gaps = stamps.slice(1).map((at, i) => at - stamps[i]).sort((a, b) => a - b);
              return done({
                fps: Number(((gaps.length * 1000) / (stamps[stamps.length - 1] - stamps[0])).toFixed(1)),
                p95FrameMs: Number((gaps[Math.floor(gaps.length * 0.95)] ?? 0).toFixed(1)),
                mountedNodes: document.querySelectorAll('.react-flow__node').length,
                nodeLists,
                imageAsks,
                viewportStoresPerFrame: Number((viewportStores / stamps.length).toFixed(2)),
                panned: mountedFlow().getViewport().x !== 0,
              });
            }
            mouse('mousemove', s);
            requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        })),
      [panMs, zoom],
    );

  const profiling = process.argv.includes('--profile');
  const cdp = profiling ? await page.context().newCDPSession(page) : undefined;
  if (cdp) await cdp.send('Profiler.enable');
  const profiled = async (zoom) => {
    if (!cdp) return pan(zoom);
    await cdp.send('Profiler.start');
    const result = await pan(zoom);
    const { profile } = await cdp.send('Profiler.stop');
    const { writeFileSync } = await import('node:fs');
    writeFileSync(`/tmp/result-pan-${zoom}.cpuprofile`, JSON.stringify(profile));
    return result;
  };

  step(`${built.nodes} nodes added in ${built.addMs} ms`);
  await setView(0, 0, 1);
  await page.waitForTimeout(3000);
  const shownAtOne = await imagesShown();
  const panAtOne = await profiled(1);
  await setView(0, 0, zoomedOut);
  await page.waitForTimeout(3000);
  const panZoomedOut = await profiled(zoomedOut);

  // Zoomed in past 1.2 the originals are shown; back at 1 they are released and evicted 3 s later.
  const estimateMiB = () => page.evaluate(async () => (await import('/assets/automation.js')).imageResourceManager.totalEstimatedBytes() / (1024 * 1024));
  await setView(0, 0, 1.5);
  await page.waitForTimeout(3000);
  const zoomedInMiB = await estimateMiB();
  await setView(0, 0, 1);
  await page.waitForTimeout(3500);
  const afterMiB = await estimateMiB();

  console.log(
    JSON.stringify(
      {
        ...built,
        imagesShownAtZoom1: shownAtOne,
        panAtZoom1: panAtOne,
        [`panAtZoom${zoomedOut}`]: panZoomedOut,
        displayEstimateMiB: { zoomedIn: Number(zoomedInMiB.toFixed(1)), threeSecondsAfterBackAtOne: Number(afterMiB.toFixed(1)) },
      },
      null,
      2,
    ),
  );
} finally {
  await browser.close();
  host.stop();
}
