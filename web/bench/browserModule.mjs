// Builds one module of the interface for the browser and runs it in Debian's
// Chromium (the end-to-end tests' flags) on a blank loopback page, which makes
// it a secure context as the interface's page is. The module leaves its figures
// on `window.benchResult`; the driver answers them, rounded to two places.
// `window.benchThreadTimeMs()` answers the CPU time the page's main thread has
// used so far, which a loaded machine does not stretch as it does wall time.
// With a profile folder, the build keeps its names and every span the page
// wraps in console.profile(label) ... console.profileEnd(label) is sampled,
// summarised on stderr and kept there as label.cpuprofile.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve, sep } from 'node:path';

import { chromium } from 'playwright-core';
import { build } from 'vite';

import { summariseProfile } from './cpuProfile.mjs';

const contentTypes = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.wasm': 'application/wasm' };
const benchPage = '<!doctype html><script type="module" src="/bench.js"></script>';

const round = (value) =>
  typeof value === 'number' ? Math.round(value * 100) / 100 : value && typeof value === 'object' ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, round(v)])) : value;

/**
 * `entry` and `webRoot` are absolute; `globals` are set on the page's window before the module runs (with a
 * `profileDir`, `benchProfile` is set too, so the page knows to mark its spans).
 */
export async function runBrowserModule(entry, webRoot, globals = {}, { profileDir } = {}) {
  const out = mkdtempSync(join(tmpdir(), 'vz-bench-'));
  try {
    await build({
      configFile: false,
      logLevel: 'error',
      define: { 'process.env.NODE_ENV': JSON.stringify('production') },
      root: webRoot,
      build: { outDir: out, emptyOutDir: true, minify: !profileDir, target: 'es2022', lib: { entry: resolve(entry), formats: ['es'], fileName: () => 'bench.js' } },
    });
    const profile = mkdtempSync(join(tmpdir(), 'vz-bench-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    try {
      const page = context.pages()[0] ?? (await context.newPage());
      if (profileDir) await profileConsoleSpans(page, profileDir);
      const metrics = await page.context().newCDPSession(page);
      await metrics.send('Performance.enable');
      await page.exposeFunction('benchThreadTimeMs', async () => {
        const { metrics: values } = await metrics.send('Performance.getMetrics');
        return (values.find((m) => m.name === 'ThreadTime')?.value ?? Number.NaN) * 1000;
      });
      // A module that cannot load (a chunk the page was not given) raises no page error; its console line ends the wait.
      const failed = new Promise((_, reject) => {
        page.on('pageerror', reject);
        page.on('console', (message) => {
          if (message.type() === 'error' && /module script|dynamically imported module/i.test(message.text())) reject(new Error(message.text()));
        });
      });
      await page.addInitScript((g) => Object.assign(window, g), profileDir ? { ...globals, benchProfile: true } : globals);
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

/** Samples every console.profile span of the page, summarises it and writes it into `dir`. */
async function profileConsoleSpans(page, dir) {
  mkdirSync(dir, { recursive: true });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  cdp.on('Profiler.consoleProfileFinished', ({ title, profile }) => {
    summariseProfile(profile, title, 1);
    writeFileSync(join(dir, `${title.replace(/\W+/g, '-')}.cpuprofile`), JSON.stringify(profile));
  });
}
