// The floor of the typing benches: the same key clock on a bare page holding only a textarea with a
// 10,000-character text, so their figures can be read against what the browser alone gives.
//   node bench/bareTypingBench.mjs [--keys 40]
import { chromium } from 'playwright-core';
import { installKeyClock, readKeys, summariseKeys } from './keyLatency.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const keys = Number(arg('keys', '40'));

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars'] });
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 }, deviceScaleFactor: 1 });
  await page.setContent('<textarea id="field" style="width:600px;height:400px"></textarea>');
  await page.fill('#field', 'lorem ipsum '.repeat(834).slice(0, 10_000));
  await page.focus('#field');
  await page.keyboard.press('Control+End');
  await installKeyClock(page, '#field');
  await page.evaluate(() => window.addEventListener('input', () => window.__keyShown()));
  for (let i = 0; i < keys; i++) {
    await page.keyboard.type('a');
    await page.waitForTimeout(60);
  }
  await page.waitForTimeout(100);
  console.log(JSON.stringify(summariseKeys(await readKeys(page)), null, 2));
} finally {
  await browser.close();
}
