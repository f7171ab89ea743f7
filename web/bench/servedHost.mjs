// The served host of the web benchmarks: a private HOME and TMPDIR, no display,
// and the session that its one-time address hands out.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const hostBinary = process.env.VZ_HOST_BINARY ?? resolve(here, '../../build/vellumora-vurevo');

/** Starts `vellumora-vurevo --serve` with `env` added; resolves once its address answers. */
export async function startServedHost({ prefix = 'vz-bench-', env: extra = {} } = {}) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const home = join(root, 'home');
  const tmp = join(root, 'tmp');
  mkdirSync(home);
  mkdirSync(tmp);
  const env = { ...process.env, HOME: home, TMPDIR: tmp, NO_COLOR: '1', ...extra };
  for (const key of Object.keys(env)) if (key.startsWith('XDG_') || key === 'DISPLAY' || key === 'WAYLAND_DISPLAY') delete env[key];
  const child = spawn(hostBinary, ['--serve'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const url = await new Promise((done, fail) => {
    createInterface({ input: child.stdout }).once('line', (line) => done(line.trim()));
    child.once('exit', (code) => fail(new Error(`host exited (${code})`)));
  });
  // The one-time address hands out the session once (in the page it answers); every browser of the run shares it.
  const response = await fetch(url);
  const kept = /<script type="application\/json" id="vz-session">([^<]*)<\/script>/.exec(await response.text())?.[1];
  if (!kept) throw new Error('the one-time address handed out no session');
  return {
    pid: child.pid,
    home,
    tmp,
    origin: new URL(url).origin,
    /** { secret, read }: the secret calls commands (X-Vz-Session header), the read token opens events and files (?vz_read=). */
    session: JSON.parse(kept),
    stop: () => {
      child.kill('SIGTERM');
      rmSync(root, { recursive: true, force: true });
    },
  };
}

const pageStorageHeaders = (host) => ({ Origin: host.origin, 'X-Vz-Session': host.session.secret });
let seedSeq = 0;

/** What the host keeps for its pages (settings, theme, language, ...): the pages take it when they load. */
export async function pageItems(host) {
  const response = await fetch(`${host.origin}/page-storage`, { headers: pageStorageHeaders(host) });
  if (!response.ok) throw new Error(`the host did not hand over the page items (${response.status})`);
  return (await response.json()).items;
}

/** Stores items (null removes one) for the pages the host opens next, as a page's batch does; with keepExisting only absent ones. */
export async function seedPageItems(host, items, { keepExisting = false } = {}) {
  const kept = keepExisting ? await pageItems(host) : {};
  const batch = Object.fromEntries(Object.entries(items).filter(([key]) => !(key in kept)));
  if (Object.keys(batch).length === 0) return;
  const response = await fetch(`${host.origin}/page-storage`, {
    method: 'POST',
    headers: { ...pageStorageHeaders(host), 'Content-Type': 'application/json' },
    body: JSON.stringify({ page: 'bench-seed', seq: ++seedSeq, items: batch }),
  });
  if (!response.ok) throw new Error(`the host did not take the seeded page items (${response.status})`);
}

/** The pages the host opens next start past onboarding. */
export const skipOnboarding = (host) => seedPageItems(host, { 'settings-storage': JSON.stringify({ state: { onboardingCompleted: true }, version: 20 }) }, { keepExisting: true });

/** Gives the context's pages of the host's origin its session, as the one-time address would (in the tab's session storage). */
export async function admitToHost(context, host) {
  await context.addInitScript(
    ({ origin, session }) => {
      if (window.location.origin === origin && !window.sessionStorage.getItem('vz.session')) window.sessionStorage.setItem('vz.session', session);
    },
    { origin: host.origin, session: JSON.stringify(host.session) },
  );
}

/** A 1600 x 1000 page of `browser` signed in to `host`, past onboarding, on a new project's canvas. */
export async function openNewProject(browser, host, name, distDir = '') {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 }, deviceScaleFactor: 1 });
  await admitToHost(context, host);
  await skipOnboarding(host);
  const page = await context.newPage();
  if (distDir) await serveWebBuild(page, host, distDir);
  await page.goto(`${host.origin}/`);
  await page.waitForSelector('[data-testid="title-bar"]');
  await page.click('[data-testid="home-new-project"]');
  await page.fill('[data-testid="project-name-input"]', name);
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-testid="zezaze-canvas"]');
  return { context, page };
}

/** The web build named by --dist (absolute), or '' to serve the one the host embeds. */
export function distDirArg() {
  const i = process.argv.indexOf('--dist');
  return i > 0 && process.argv[i + 1] ? resolve(process.argv[i + 1]) : '';
}

/** The host's page script (src/app/web_server.hpp), served by the host itself. */
const pageInitScript = '/__vz/page-init.js';

/** Serves `page`'s own files (not the channel or media, which go to the host untouched) from the web build in `distDir`. */
export async function serveWebBuild(page, host, distDir) {
  const types = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json' };
  const fileOf = (url) => {
    if (url.origin !== host.origin || /^\/(ipc|events|asset|page-storage)(\/|$)/.test(url.pathname)) return null;
    const file = join(distDir, url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname));
    return file.startsWith(distDir + sep) && existsSync(file) ? file : null;
  };
  await page.route(
    (url) => fileOf(url) !== null,
    (route) => {
      const file = fileOf(new URL(route.request().url()));
      const body = readFileSync(file);
      // The host puts its page script first in every page it serves (the channel's set-up); the build's own page lacks it.
      if (extname(file) === '.html') return route.fulfill({ contentType: types['.html'], body: body.toString('utf8').replace('<head>', `<head><script src="${pageInitScript}"></script>`) });
      return route.fulfill({ contentType: types[extname(file)] ?? 'application/octet-stream', body });
    },
  );
}
