// The floor of the typing benches: the same key clock on a bare page holding only a textarea with a
// 10,000-character text, so their figures can be read against what the browser alone gives.
//   node bench/bareTypingBench.mjs [--keys 40] [--text latin|prompt] [--at end|middle] [--trace]
// --text prompt types into the prompt bench's text in the prompt field's font and size (its floor); the
// default is Latin text in the browser's own textarea font. --trace gives the main thread's CPU per key.
import { chromium } from 'playwright-core';
import { explainSlowKeys, installKeyClock, readKeys, summariseKeys, traceWhile, typeKeys } from './keyLatency.mjs';
import { longPrompt, promptFieldStyle } from './promptText.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const keys = Number(arg('keys', '40'));
const asPrompt = arg('text', 'latin') === 'prompt';

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 }, deviceScaleFactor: 1 });
  await page.setContent(`<html lang="${asPrompt ? 'zh' : 'en'}"><textarea id="field" style="${asPrompt ? promptFieldStyle : 'width:600px;height:400px'}"></textarea>`);
  // Set as the editor sets its text: text typed in (page.fill) left Chromium shaping the whole text again on
  // every later key, about three times the key's work.
  await page.evaluate((text) => (document.querySelector('#field').value = text), asPrompt ? longPrompt() : 'lorem ipsum '.repeat(834).slice(0, 10_000));
  await page.focus('#field');
  await page.keyboard.press('Control+End');
  if (arg('at', 'end') === 'middle') await page.evaluate(() => document.querySelector('#field').setSelectionRange(5_000, 5_000));
  await installKeyClock(page, '#field');
  await page.evaluate(() => window.addEventListener('input', () => window.__keyShown()));
  const type = async () => {
    await typeKeys(page, keys);
    await page.waitForTimeout(100);
  };
  const events = process.argv.includes('--trace') ? await traceWhile(page, type) : await type();
  const timed = await readKeys(page);
  if (events) explainSlowKeys(events, timed);
  console.log(JSON.stringify(summariseKeys(timed), null, 2));
} finally {
  await browser.close();
}
