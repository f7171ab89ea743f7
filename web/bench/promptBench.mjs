// Prompt editor benchmark in headless Chromium against the served host: an
// image node whose prompt holds 10,000 characters with 50 reference tokens.
// Each keystroke is timed in the page from its keydown to the frame after the
// highlight layer shows the new text (text area and chips updated together).
//   node bench/promptBench.mjs [--keys 40]
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded).
import { chromium } from 'playwright-core';

import { openNewProject, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const keys = Number(arg('keys', '40'));

/** 10,000 characters: 50 tokens spread through plain text. */
function longPrompt() {
  const parts = [];
  for (let i = 0; i < 50; i++) parts.push(`@图${(i % 3) + 1} `, '海边的灯塔在夜里亮着，'.repeat(17).slice(0, 195));
  return parts.join('').padEnd(10_000, '。').slice(0, 10_000);
}

const host = await startServedHost({ prefix: 'vz-prompt-bench-' });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const { page } = await openNewProject(browser, host, 'Prompt bench');
  const prompt = longPrompt();
  const id = await page.evaluate(async (text) => {
    const { useZezazeStore } = await import('/assets/automation.js');
    return useZezazeStore.getState().addNode('imageNode', { x: 200, y: 100 }, { prompt: text });
  }, prompt);
  const editor = page.locator(`.react-flow__node[data-id="${id}"] [data-testid="prompt-editor"]`);
  await editor.waitFor();
  const tokens = await page.locator(`.react-flow__node[data-id="${id}"] mark.vz-prompt__token`).count();
  await editor.click();
  await page.keyboard.press('Control+End');

  // In the page: keydown time, then the first frame after the layer's text changed.
  await page.evaluate((nodeId) => {
    const root = document.querySelector(`.react-flow__node[data-id="${nodeId}"]`);
    const layer = root.querySelector('.vz-prompt__layer');
    const area = root.querySelector('[data-testid="prompt-editor"]');
    window.__promptLatencies = [];
    let started = 0;
    area.addEventListener('keydown', () => (started = performance.now()), true);
    new MutationObserver(() => {
      if (!started) return;
      const from = started;
      started = 0;
      requestAnimationFrame(() => window.__promptLatencies.push(performance.now() - from));
    }).observe(layer, { childList: true, characterData: true, subtree: true });
  }, id);
  for (let i = 0; i < keys; i++) {
    await page.keyboard.type('a');
    await page.waitForTimeout(60);
  }
  const latencies = (await page.evaluate(() => window.__promptLatencies)).sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * q))] ?? NaN;
  console.log(
    JSON.stringify(
      {
        promptCharacters: prompt.length,
        tokensHighlighted: tokens,
        keystrokes: latencies.length,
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
