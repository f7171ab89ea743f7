// Builds a page benchmark for the browser (the save benchmark unless --page
// names another) and runs it in Debian's Chromium (the end-to-end tests'
// flags); prints the figures as JSON.
//   node bench/saveBench.mjs [--page factReaderBench.page.ts]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const pageArg = process.argv.indexOf('--page');
const entry = pageArg > 0 ? process.argv[pageArg + 1] : 'saveBench.page.ts';
const out = mkdtempSync(join(tmpdir(), 'vz-bench-'));
try {
  await build({
    configFile: false,
    logLevel: 'error',
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    root: resolve(here, '..'),
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: true,
      target: 'es2022',
      lib: { entry: resolve(here, entry), formats: ['es'], fileName: () => 'bench.js' },
    },
  });
  const profile = mkdtempSync(join(tmpdir(), 'vz-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    let failure;
    page.on('pageerror', (error) => (failure = error));
    // A loopback address (answered here, no server) makes the page a secure context, as the interface's page is.
    const origin = 'http://127.0.0.1:9';
    const script = readFileSync(join(out, 'bench.js'), 'utf8');
    await page.route(`${origin}/**`, (route) =>
      route.request().url().endsWith('/bench.js')
        ? route.fulfill({ contentType: 'text/javascript', body: script })
        : route.fulfill({ contentType: 'text/html', body: '<!doctype html><script type="module" src="/bench.js"></script>' }),
    );
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => 'benchResult' in window, null, { timeout: 120_000 }).catch((error) => {
      throw failure ?? error;
    });
    const result = await page.evaluate(() => window.benchResult);
    const round = (value) =>
      typeof value === 'number' ? Math.round(value * 100) / 100 : value && typeof value === 'object' ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, round(v)])) : value;
    console.log(JSON.stringify(round(result), null, 2));
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
