// Note typing in headless Chromium against the served host: a note among 2,000
// nodes (1,999 image nodes and their chain of edges). Each key is timed in the
// page from its keydown to the first frame after the canvas store holds the
// note's new text (the field and the store are written by the same change).
//   node bench/noteTypingBench.mjs [--keys 40] [--nodes 2000] [--profile]
// With --profile the renderer's CPU profile of the typing goes to /tmp/note.cpuprofile.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded). Aim: within 16 ms.
import { chromium } from 'playwright-core';

import { startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const keys = Number(arg('keys', '40'));
const nodeCount = Number(arg('nodes', '2000'));

const host = await startServedHost({ prefix: 'vz-note-bench-' });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 }, deviceScaleFactor: 1 });
  await context.addCookies([{ ...host.cookie, url: `${host.origin}/`, httpOnly: true, sameSite: 'Strict' }]);
  await context.addInitScript(() => localStorage.setItem('settings-storage', JSON.stringify({ state: { onboardingCompleted: true }, version: 20 })));
  const page = await context.newPage();
  await page.goto(`${host.origin}/`);
  await page.waitForSelector('[data-testid="title-bar"]');
  await page.click('[data-testid="home-new-project"]');
  await page.fill('[data-testid="project-name-input"]', 'Note bench');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-testid="zezaze-canvas"]');

  // The note at the top left, the other nodes in a grid to its right and below, chained by edges.
  const noteId = await page.evaluate(async (n) => {
    const { useZezazeStore } = await import('/assets/automation.js');
    const store = useZezazeStore.getState();
    const cols = Math.ceil(Math.sqrt(n));
    const nodes = Array.from({ length: n - 1 }, (_, i) => ({
      id: `n${i}`,
      type: 'imageNode',
      position: { x: 500 + (i % cols) * 340, y: Math.floor(i / cols) * 260 },
      width: 280,
      height: 200,
      data: { displayName: `Node ${i}`, prompt: `a small picture number ${i}` },
    }));
    const edges = nodes.slice(1).map((node, i) => ({ id: `e${i}`, source: `n${i}`, target: node.id, sourceHandle: 'source', targetHandle: 'target', type: 'disconnectableEdge' }));
    store.setZezazeData(nodes, edges);
    return useZezazeStore.getState().addNode('textNode', { x: 40, y: 40 }, {});
  }, nodeCount);
  const note = page.locator(`.react-flow__node[data-id="${noteId}"]`);
  // A loaded machine takes its time to draw 2,000 nodes the first time.
  await note.locator('[data-testid="note-body"]').dblclick({ timeout: 120_000 });
  const field = note.locator('[data-testid="note-field"]');
  await field.waitFor();
  await field.click();

  await page.evaluate(async (id) => {
    const { useZezazeStore } = await import('/assets/automation.js');
    const area = document.querySelector(`.react-flow__node[data-id="${id}"] [data-testid="note-field"]`);
    window.__noteLatencies = [];
    let started = 0;
    area.addEventListener('keydown', () => (started = performance.now()), true);
    let last = useZezazeStore.getState().nodes.find((n) => n.id === id)?.data;
    useZezazeStore.subscribe((state) => {
      const data = state.nodes.find((n) => n.id === id)?.data;
      if (data === last || !started) return;
      last = data;
      const from = started;
      started = 0;
      requestAnimationFrame(() => window.__noteLatencies.push(performance.now() - from));
    });
  }, noteId);
  const profiling = process.argv.includes('--profile');
  const cdp = profiling ? await context.newCDPSession(page) : undefined;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
  }
  for (let i = 0; i < keys; i++) {
    await page.keyboard.type('a');
    await page.waitForTimeout(60);
  }
  await page.waitForFunction((n) => window.__noteLatencies.length >= n, keys, { timeout: 30_000 }).catch(() => undefined);
  if (cdp) {
    const { profile } = await cdp.send('Profiler.stop');
    const { writeFileSync } = await import('node:fs');
    writeFileSync('/tmp/note.cpuprofile', JSON.stringify(profile));
  }
  const shown = await field.inputValue();
  const latencies = (await page.evaluate(() => window.__noteLatencies)).sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * q))] ?? NaN;
  console.log(
    JSON.stringify(
      {
        nodes: await page.evaluate(async () => (await import('/assets/automation.js')).useZezazeStore.getState().nodes.length),
        keystrokes: latencies.length,
        charactersShown: shown.length,
        medianMs: Number(at(0.5).toFixed(1)),
        p95Ms: Number(at(0.95).toFixed(1)),
        maxMs: Number((latencies.at(-1) ?? NaN).toFixed(1)),
        within16Ms: latencies.filter((l) => l <= 16).length,
      },
      null,
      2,
    ),
  );
} finally {
  await browser.close();
  host.stop();
}
