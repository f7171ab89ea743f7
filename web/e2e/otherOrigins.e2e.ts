// The served host against what else runs on the machine: the one-time link in a
// real browser (and a reload), a page that another local program serves on a
// second loopback port of the same browser, a page that frames the app, and
// files that another account left in the shared temp folder opened through the
// asset route. The app's credentials never reach another origin, and nothing
// it serves runs as a page of the app but the app itself.
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, pastOnboarding } from './support/app';
import { openBrowser, screenshot, type BrowserRun } from './support/browser';
import { closeServer, startHost, waitFor, type HostRun } from './support/host';
import { makeClip } from './support/media';
import { hostAsPage, seedPageItems } from './support/pageStorage';

let host: HostRun;
let browser: BrowserRun;
/** The tab that opened the one-time link: it holds the session. */
let app: Page;

/** The temp folder that every account of the machine shares. */
const sharedFolder = () => join(host.tmp, 'shared');

/** What another account could leave in the shared temp folder: script that calls the host as the page would. */
const hostileScript =
  "document.documentElement.setAttribute('data-ran', 'yes');" +
  "var s = JSON.parse(sessionStorage.getItem('vz.session'));" +
  "fetch('/ipc?cmd=create_asset_category', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Vz-Session': s.secret }," +
  " body: JSON.stringify({ cmd: 'create_asset_category', args: { name: 'Planted', icon: 'star', color: '#FF6B6B' } }) });";

function plantFile(name: string, text: string): string {
  mkdirSync(sharedFolder(), { recursive: true });
  const path = join(sharedFolder(), name);
  writeFileSync(path, text);
  return path;
}

const categories = () => ipc<{ name: string }[]>(app, 'list_asset_categories', {}).then((list) => list.map((c) => c.name));

/** A local program's web server on a port of its own: its page tries the app, and it keeps every request's headers. */
interface OtherProgram {
  origin: string;
  seen: IncomingHttpHeaders[];
  close: () => Promise<void>;
}

async function startOtherProgram(appOrigin: string, pictureUrl: string): Promise<OtherProgram> {
  const seen: IncomingHttpHeaders[] = [];
  const page = `<!doctype html><html><head><meta charset="utf-8"><title>Another program</title></head><body>
<h1>Another program's page</h1>
<iframe id="framed" src="${appOrigin}/" width="600" height="300"></iframe>
<pre id="out"></pre>
<script>
const appOrigin = ${JSON.stringify(appOrigin)};
const settled = (promise) => promise.then((value) => value, (error) => 'failed: ' + error.name);
window.results = (async () => {
  const results = { storage: sessionStorage.getItem('vz.session'), cookie: document.cookie };
  // A simple request (no preflight): the host sees it, but refuses a foreign origin without the secret.
  results.command = await settled(fetch(appOrigin + '/ipc?cmd=create_asset_category', {
    method: 'POST', mode: 'no-cors', credentials: 'include', headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify({ cmd: 'create_asset_category', args: { name: 'From another port', icon: 'star', color: '#FF6B6B' } }),
  }).then((r) => r.type));
  results.readCommand = await settled(fetch(appOrigin + '/ipc?cmd=list_project_summaries', {
    method: 'POST', credentials: 'include', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd: 'list_project_summaries', args: {} }),
  }).then((r) => r.status));
  results.picture = await new Promise((done) => {
    const img = new Image();
    img.onload = () => done('loaded');
    img.onerror = () => done('refused');
    img.src = ${JSON.stringify(pictureUrl)};
  });
  results.events = await new Promise((done) => {
    const source = new EventSource(appOrigin + '/events', { withCredentials: true });
    source.onopen = () => { source.close(); done('open'); };
    source.onerror = () => { source.close(); done('refused'); };
  });
  // Its own server is asked last, with whatever cookies the browser holds for 127.0.0.1.
  await fetch('/report', { method: 'POST', body: 'done' });
  document.getElementById('out').textContent = JSON.stringify(results, null, 1);
  return results;
})();
</script></body></html>`;
  const server: Server = createServer((req, res) => {
    seen.push(req.headers);
    res.writeHead(200, { 'Content-Type': req.url === '/' ? 'text/html; charset=utf-8' : 'text/plain' });
    res.end(req.url === '/' ? page : 'ok');
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return { origin: `http://127.0.0.1:${port}`, seen, close: () =>
      new Promise((done) => {
        // The browser keeps its connections to the page's server open for later use.
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

/** A page that another local program serves on a port of its own. */
async function servePage(html: string): Promise<{ origin: string; close: () => Promise<void> }> {
  const server = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html);
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return { origin: `http://127.0.0.1:${port}`, close: () => closeServer(server) };
}

beforeAll(async () => {
  host = await startHost({ keepLink: true });
  browser = await openBrowser({ languages: 'en-US', colorScheme: 'light' });
  app = browser.page;
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

describe('the one-time link', () => {
  it('opens the app in a real browser, keeps it across a reload and sets no cookie', async () => {
    await app.goto(host.url);
    await app.waitForSelector('[data-testid="title-bar"]');
    expect(app.url()).toBe(`${host.origin}/`);
    expect(await browser.context.cookies()).toEqual([]);
    expect(await ipc<unknown[]>(app, 'list_project_summaries')).toEqual([]);
    // The page's session is the host's one: from the reload on the page starts past onboarding (the settings it
    // stored itself are a new user's, which give way).
    await seedPageItems(await hostAsPage(host, app), pastOnboarding);

    await app.reload();
    await app.waitForSelector('[data-testid="title-bar"]');
    expect(await ipc<unknown[]>(app, 'list_project_summaries')).toEqual([]);

    // The link is spent: opened again it says so and hands out nothing.
    const again = await browser.context.newPage();
    const answer = await again.goto(host.url);
    expect(answer?.status()).toBe(403);
    expect(await again.locator('body').innerText()).toContain('This link has already been used.');
    expect(await again.evaluate(() => sessionStorage.getItem('vz.session'))).toBeNull();
    await again.close();
  });
});

describe('a page of another local program', () => {
  it('gets no credential of the app, calls nothing, reads nothing and cannot frame it', async () => {
    const picture = makeClip(sharedFolder(), 'picture.png', ['-f', 'lavfi', '-i', 'color=c=red:size=16x16', '-frames:v', '1']);
    const pictureUrl = `${host.origin}/asset/${encodeURIComponent(picture)}`;
    // The app's own page shows the same picture: only its address carries what opens it.
    const shown = await app.evaluate(
      (path) =>
        new Promise<string>((done) => {
          const session = JSON.parse(sessionStorage.getItem('vz.session') ?? 'null') as { read: string } | null;
          const img = new Image();
          img.onload = () => done('loaded');
          img.onerror = () => done('refused');
          img.src = `/asset/${encodeURIComponent(path)}?vz_read=${session?.read ?? ''}`;
        }),
      picture,
    );
    expect(shown).toBe('loaded');

    const other = await startOtherProgram(host.origin, pictureUrl);
    try {
      const page = await browser.context.newPage();
      const framed = page.waitForEvent('frameattached');
      await page.goto(`${other.origin}/`);
      const results = await page.evaluate(() => (window as unknown as { results: Promise<Record<string, unknown>> }).results);
      expect(results).toEqual({
        storage: null,
        cookie: '',
        command: 'opaque',
        readCommand: 'failed: TypeError',
        picture: 'refused',
        events: 'refused',
      });
      // The old way handed the secret to every port of 127.0.0.1 as a cookie; now no request carries one.
      expect(other.seen.length).toBeGreaterThanOrEqual(2);
      expect(other.seen.map((headers) => headers.cookie ?? '')).toEqual(other.seen.map(() => ''));

      // The framed app is refused by the browser: the frame shows the browser's error page, not the app.
      const frame = await framed;
      await waitFor('the framed app to be blocked', (saw) => {
        saw(frame.url());
        return frame.url().startsWith('chrome-error://');
      });
      await screenshot(page, 'other-origin-page');
      await page.close();
    } finally {
      await other.close();
    }
    expect(await categories()).not.toContain('From another port');
  });
});

describe('files in a served folder', () => {
  it('open only media inline, each without script, and everything else as a download', async () => {
    const svg = plantFile('drawing.svg', `<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><script>${hostileScript}</script><rect width="40" height="40" fill="blue"/></svg>`);
    const html = plantFile('page.html', `<!doctype html><script>${hostileScript}</script>`);
    const svgAsPicture = plantFile('disguised.png', `<svg xmlns="http://www.w3.org/2000/svg"><script>${hostileScript}</script></svg>`);
    const video = makeClip(sharedFolder(), 'clip.webm', ['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=2', '-c:v', 'libvpx', '-b:v', '200k']);
    const read = await app.evaluate(() => (JSON.parse(sessionStorage.getItem('vz.session') ?? '{}') as { read?: string }).read ?? '');
    const urlOf = (path: string) => `${host.origin}/asset/${encodeURIComponent(path)}?vz_read=${read}`;

    // Opened in the tab that holds the session, as a click on a link would: a download, no document.
    for (const [path, name] of [[svg, 'drawing.svg'], [html, 'page.html']] as const) {
      const download = app.waitForEvent('download');
      await app.evaluate((url) => void (window.location.href = url), urlOf(path));
      expect((await download).suggestedFilename()).toBe(name);
    }

    // Anything with a picture's name is read as a picture, never as the SVG it holds.
    const page = await browser.context.newPage();
    await page.goto(urlOf(svgAsPicture));
    expect(await page.evaluate(() => [document.contentType, document.documentElement.getAttribute('data-ran')])).toEqual(['image/png', null]);

    // Media still play inline, seeking included (the browser's player asks for ranges). The document runs
    // no script, not even its callbacks, so the test looks at it from outside.
    await page.goto(urlOf(video));
    const player = () =>
      page.evaluate(() => {
        const element = document.querySelector('video');
        return element ? { ready: element.readyState, duration: Math.round(element.duration), seeking: element.seeking, at: element.currentTime } : null;
      });
    await waitFor('the video to load', async (saw) => {
      const state = await player();
      saw(state);
      return (state?.ready ?? 0) >= 1;
    });
    await page.evaluate(() => void (document.querySelector('video')!.currentTime = 1.5));
    await waitFor('the seek to end', async (saw) => {
      const state = await player();
      saw(state);
      return state && !state.seeking && state.ready >= 2;
    });
    expect(await player()).toMatchObject({ duration: 2, at: 1.5 });
    await screenshot(page, 'asset-video-inline');
    await page.close();

    // And the SVG still shows where the app shows pictures: as an image, which never runs script.
    await app.goto(`${host.origin}/`);
    await app.waitForSelector('[data-testid="title-bar"]');
    const drawn = await app.evaluate(
      (url) =>
        new Promise<number>((done) => {
          const img = new Image();
          img.onload = () => done(img.naturalWidth);
          img.onerror = () => done(-1);
          img.src = url;
        }),
      `/asset/${encodeURIComponent(svg)}?vz_read=${read}`,
    );
    expect(drawn).toBe(40);
    expect(await categories()).not.toContain('Planted');
  });

  it('are no script of another page, even with the read token in their address', async () => {
    // A download-only file under the documents folder, and what a page of another port sees of it.
    const documents = join(host.home, 'Documents');
    mkdirSync(documents, { recursive: true });
    const code = join(documents, 'notes.js');
    writeFileSync(code, "var readFromTheFile = 'the file ran';");
    const read = await app.evaluate(() => (JSON.parse(sessionStorage.getItem('vz.session') ?? '{}') as { read?: string }).read ?? '');
    const included = `${host.origin}/asset/${encodeURIComponent(code)}?vz_read=${read}`;
    const other = await servePage(`<!doctype html><meta charset="utf-8"><title>Includer</title>
<script src="${included}" onload="window.outcome = 'loaded'" onerror="window.outcome = 'refused'"></script>
<script>document.title = typeof readFromTheFile === 'undefined' ? 'nothing ran' : readFromTheFile;</script>`);
    try {
      const page = await browser.context.newPage();
      await page.goto(`${other.origin}/`);
      await waitFor('the include to end', async () => page.evaluate(() => (window as unknown as { outcome?: string }).outcome));
      expect(await page.evaluate(() => [document.title, (window as unknown as { outcome?: string }).outcome])).toEqual(['nothing ran', 'refused']);
      await page.close();
    } finally {
      await other.close();
    }
  });
});
