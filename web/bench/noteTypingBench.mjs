// Note typing in headless Chromium against the served host: a note among 2,000
// nodes (1,999 image nodes and their chain of edges). Each key is timed in the
// page from its key event to the first frame after the field shows the key's
// text (keyLatency.mjs); "stored" times the frame after the canvas store holds it.
//   node bench/noteTypingBench.mjs [--keys 40] [--nodes 2000] [--profile] [--trace] [--cold] [--dist dir]
// With --profile the renderer's CPU profile of the typing goes to /tmp/note.cpuprofile;
// with --trace each key over 16 ms is told apart by what ran between its key and its frame.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded); --dist serves the page's files from another web build. Aim: within 16 ms.
import { chromium } from 'playwright-core';

import { explainSlowKeys, installKeyClock, readKeys, summariseKeys, traceWhile, typeKeys } from './keyLatency.mjs';
import { distDirArg, openNewProject, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const keys = Number(arg('keys', '40'));
const nodeCount = Number(arg('nodes', '2000'));
const distDir = distDirArg();

const host = await startServedHost({ prefix: 'vz-note-bench-' });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const { context, page } = await openNewProject(browser, host, 'Note bench', distDir);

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

  // The 2,000 nodes the setup just made leave its garbage behind, and the major collection it comes to would
  // land on the first keys: it is collected before typing (--cold leaves it to land where it falls).
  const cold = process.argv.includes('--cold');
  if (!cold) {
    const heap = await context.newCDPSession(page);
    await heap.send('HeapProfiler.collectGarbage');
    await heap.detach();
    // Its sweeping goes on in idle tasks for a moment.
    await page.waitForTimeout(1000);
  }

  const fieldSelector = `.react-flow__node[data-id="${noteId}"] [data-testid="note-field"]`;
  await installKeyClock(page, fieldSelector);
  // Shown: the field holds the key's text (what the user sees). Stored: the canvas store has it too (what the
  // save and the nodes the note feeds read), which may come a frame later.
  await page.evaluate(
    async ([id, selector]) => {
      const { useZezazeStore } = await import('/assets/automation.js');
      const field = document.querySelector(selector);
      const dataOf = () => useZezazeStore.getState().nodes.find((n) => n.id === id)?.data;
      let stored = dataOf();
      field.addEventListener('input', () => queueMicrotask(() => window.__keyShown('shown')));
      useZezazeStore.subscribe(() => {
        if (dataOf() === stored) return;
        stored = dataOf();
        window.__keyShown('stored');
      });
    },
    [noteId, fieldSelector],
  );
  const profiling = process.argv.includes('--profile');
  const tracing = process.argv.includes('--trace');
  const cdp = profiling ? await context.newCDPSession(page) : undefined;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
  }
  const type = async () => {
    await typeKeys(page, keys);
    await page.waitForFunction((n) => window.__keys.filter((k) => k.stages.stored?.frame !== undefined).length >= n, keys, { timeout: 30_000 }).catch(() => undefined);
  };
  const events = tracing ? await traceWhile(page, type) : await type();
  if (cdp) {
    const { profile } = await cdp.send('Profiler.stop');
    const { writeFileSync } = await import('node:fs');
    writeFileSync('/tmp/note.cpuprofile', JSON.stringify(profile));
  }
  const shown = await field.inputValue();
  const timed = await readKeys(page);
  if (events) explainSlowKeys(events, timed);
  console.log(
    JSON.stringify(
      {
        nodes: await page.evaluate(async () => (await import('/assets/automation.js')).useZezazeStore.getState().nodes.length),
        charactersShown: shown.length,
        setupGarbageCollected: !cold,
        ...summariseKeys(timed, ['stored']),
      },
      null,
      2,
    ),
  );
} finally {
  await browser.close();
  host.stop();
}
