// Prompt editor benchmark in headless Chromium against the served host: an
// image node whose prompt holds 10,000 characters with 50 reference tokens.
// Each keystroke is timed in the page from its key event to the first frame
// after the editor has drawn it, text and chips (keyLatency.mjs).
//   node bench/promptBench.mjs [--keys 40] [--at end|middle] [--trace] [--dist dir]
// With --trace each key over 16 ms is told apart by what ran between its key and its frame.
// The host binary is $VZ_HOST_BINARY or ../build/vellumora-vurevo (built with
// this web/dist embedded); --dist serves the page's files from another web build.
import { chromium } from 'playwright-core';

import { explainSlowKeys, installKeyClock, readKeys, summariseKeys, traceWhile, typeKeys } from './keyLatency.mjs';
import { longPrompt } from './promptText.mjs';
import { distDirArg, openNewProject, startServedHost } from './servedHost.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const keys = Number(arg('keys', '40'));
const distDir = distDirArg();

const host = await startServedHost({ prefix: 'vz-prompt-bench-' });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const { page } = await openNewProject(browser, host, 'Prompt bench', distDir);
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
  // At the end (after the last token, where most typing goes) or in the middle, where each key moves 25 chips.
  const inMiddle = arg('at', 'end') === 'middle';
  if (inMiddle) await editor.evaluate((area) => area.setSelectionRange(5_000, 5_000));

  const fieldSelector = `.react-flow__node[data-id="${id}"] [data-testid="prompt-editor"]`;
  await installKeyClock(page, fieldSelector);
  // Shown: the editor has drawn the key (the page's input listeners run after the editor's own), and at its
  // frame the layer's text is the field's up to the layer's end with every chip in it.
  await page.evaluate(
    ([nodeId, tokenCount]) => {
      const root = document.querySelector(`.react-flow__node[data-id="${nodeId}"]`);
      const layer = root.querySelector('.vz-prompt__layer');
      const area = root.querySelector('[data-testid="prompt-editor"]');
      window.__layerWrong = 0;
      window.addEventListener('input', () => {
        window.__keyShown();
        requestAnimationFrame(() => {
          const text = layer.textContent.replace(/\n$/, '');
          if (area.value.slice(0, text.length) !== text || layer.querySelectorAll('mark').length !== tokenCount) window.__layerWrong++;
        });
      });
    },
    [id, tokens],
  );
  const type = async () => {
    await typeKeys(page, keys);
    await page.waitForTimeout(100);
  };
  const events = process.argv.includes('--trace') ? await traceWhile(page, type) : await type();
  const typed = await editor.inputValue();
  const timed = await readKeys(page);
  if (events) explainSlowKeys(events, timed);
  console.log(
    JSON.stringify(
      {
        promptCharacters: prompt.length,
        tokensHighlighted: tokens,
        typedAt: inMiddle ? 'middle' : 'end',
        keysTyped: typed.length - prompt.length,
        framesWithLayerWrong: await page.evaluate(() => window.__layerWrong),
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
