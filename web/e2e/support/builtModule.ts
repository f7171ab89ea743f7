// A module of the interface built on its own and loaded into a blank page of
// Chromium, for code whose browser behaviour matters (DOMParser, TextDecoder)
// but that no screen reaches yet. The page is a loopback secure context.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import type { Page } from 'playwright-core';
import { build } from 'vite';

/** Builds `entry` (relative to web/) and shows it in `page`; the entry's exports are left on `window.builtModule`. */
export async function loadBuiltModule(page: Page, entry: string): Promise<void> {
  const out = mkdtempSync(join(tmpdir(), 'vz-built-module-'));
  try {
    await build({
      configFile: false,
      logLevel: 'error',
      define: { 'process.env.NODE_ENV': JSON.stringify('production') },
      root: resolve(__dirname, '../..'),
      build: {
        outDir: out,
        emptyOutDir: true,
        minify: false,
        target: 'es2022',
        lib: { entry: resolve(__dirname, '../..', entry), formats: ['es'], fileName: () => 'module.js' },
      },
    });
    // Code split off at dynamic imports lands in chunks beside module.js: every script the build wrote is
    // served, from memory, since the folder goes once the module is shown.
    const scripts = new Map(
      readdirSync(out, { recursive: true, encoding: 'utf8' })
        .filter((name) => name.endsWith('.js'))
        .map((name) => [`/${name}`, readFileSync(join(out, name), 'utf8')]),
    );
    const origin = 'http://127.0.0.1:9';
    await page.route(`${origin}/**`, (route) => {
      const script = scripts.get(decodeURIComponent(new URL(route.request().url()).pathname));
      return script !== undefined
        ? route.fulfill({ contentType: 'text/javascript', body: script })
        : route.fulfill({
            contentType: 'text/html',
            body: '<!doctype html><script type="module">import * as m from "/module.js"; window.builtModule = m;</script>',
          });
    });
    // A module that fails while loading would only time the wait out: its error ends it, with its text.
    const failed = new Promise<never>((_, reject) => {
      page.once('pageerror', reject);
      page.on('console', (message) => {
        if (message.type() === 'error') reject(new Error(message.text()));
      });
    });
    await page.goto(`${origin}/`);
    await Promise.race([page.waitForFunction(() => 'builtModule' in window), failed]);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}
