// Prompt editor benchmark in headless Chromium against the served host: an
// image node whose prompt holds 10,000 characters with 50 reference tokens.
// Each keystroke is timed in the page from its key event to the first frame
// after the highlight layer shows the new text (keyLatency.mjs).
//   node bench/promptBench.mjs [--keys 40] [--trace]
// With --trace each key over 16 ms is told apart by what ran between its key and its frame.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded).
import { chromium } from 'playwright-core';

import { explainSlowKeys, installKeyClock, readKeys, summariseKeys, traceWhile } from './keyLatency.mjs';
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

  const fieldSelector = `.react-flow__node[data-id="${id}"] [data-testid="prompt-editor"]`;
  await installKeyClock(page, fieldSelector);
  // Shown: the highlight layer holds the key's text (the text area is the browser's own and shows it at once).
  await page.evaluate((nodeId) => {
    const layer = document.querySelector(`.react-flow__node[data-id="${nodeId}"] .vz-prompt__layer`);
    new MutationObserver(() => window.__keyShown()).observe(layer, { childList: true, characterData: true, subtree: true });
  }, id);
  const type = async () => {
    for (let i = 0; i < keys; i++) {
      await page.keyboard.type('a');
      await page.waitForTimeout(60);
    }
    await page.waitForTimeout(100);
  };
  const events = process.argv.includes('--trace') ? await traceWhile(page, type) : await type();
  const layerText = await page.locator(`.react-flow__node[data-id="${id}"] .vz-prompt__layer`).textContent();
  const timed = await readKeys(page);
  if (events) explainSlowKeys(events, timed);
  console.log(
    JSON.stringify(
      {
        promptCharacters: prompt.length,
        tokensHighlighted: tokens,
        layerEndsWithTypedText: layerText.trimEnd().endsWith('a'.repeat(keys)),
        ...summariseKeys(timed),
      },
      null,
      2,
    ),
  );
} finally {
  await browser.close();
  host.stop();
}
