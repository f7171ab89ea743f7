// Builds one module of the interface for the browser and runs it in Debian's
// Chromium (the end-to-end tests' flags) on a blank loopback page, which makes
// it a secure context as the interface's page is. The module leaves its figures
// on `window.benchResult`; the driver answers them, rounded to two places.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';

import { chromium } from 'playwright-core';
import { build } from 'vite';

const contentTypes = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.wasm': 'application/wasm' };
const benchPage = '<!doctype html><script type="module" src="/bench.js"></script>';

const round = (value) =>
  typeof value === 'number' ? Math.round(value * 100) / 100 : value && typeof value === 'object' ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, round(v)])) : value;

/** `entry` and `webRoot` are absolute; `globals` are set on the page's window before the module runs. */
export async function runBrowserModule(entry, webRoot, globals = {}) {
  const out = mkdtempSync(join(tmpdir(), 'vz-bench-'));
  try {
    await build({
      configFile: false,
      logLevel: 'error',
      define: { 'process.env.NODE_ENV': JSON.stringify('production') },
      root: webRoot,
      build: { outDir: out, emptyOutDir: true, minify: true, target: 'es2022', lib: { entry: resolve(entry), formats: ['es'], fileName: () => 'bench.js' } },
    });
    const profile = mkdtempSync(join(tmpdir(), 'vz-bench-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    try {
      const page = context.pages()[0] ?? (await context.newPage());
      // A module that cannot load (a chunk the page was not given) raises no page error; its console line ends the wait.
      const failed = new Promise((_, reject) => {
        page.on('pageerror', reject);
        page.on('console', (message) => {
          if (message.type() === 'error' && /module script|dynamically imported module/i.test(message.text())) reject(new Error(message.text()));
        });
      });
      await page.addInitScript((g) => Object.assign(window, g), globals);
      const origin = 'http://127.0.0.1:9';
      // Code split off at dynamic imports lands in chunks beside bench.js: every file the build wrote is served.
      await page.route(`${origin}/**`, (route) => {
        const file = join(out, decodeURIComponent(new URL(route.request().url()).pathname));
        if (file.startsWith(out + sep) && existsSync(file) && statSync(file).isFile()) {
          return route.fulfill({ contentType: contentTypes[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
        }
        return route.fulfill({ contentType: 'text/html', body: benchPage });
      });
      // The module runs its measurements before the page's load event.
      await page.goto(`${origin}/`, { waitUntil: 'commit' });
      await Promise.race([page.waitForFunction(() => 'benchResult' in window, null, { timeout: 300_000 }), failed]);
      return round(await page.evaluate(() => window.benchResult));
    } finally {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}
