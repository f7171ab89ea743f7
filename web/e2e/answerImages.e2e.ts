// An image in a model's answer loaded at once, so an answer could carry canvas
// text to any https host in the image's address. Here the answer names an
// image on a second loopback server (https): the finished answer shows it as a
// link, the server sees no request until the link is clicked, and the click
// opens the address outside the page. Nor does the page's policy let the page
// load a picture from that server itself.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createHttpsServer, type Server as HttpsServer } from 'node:https';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, screenshot, seedPlatformSettings, type BrowserRun } from './support/browser';
import { canvasReady } from './support/canvas';
import { closeServer, startHost, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';

let platform: Server;
let outside: HttpsServer;
let outsideOrigin = '';
/** Paths the outside server was asked for, in order. */
const outsideRequests: string[] = [];
let reply: ((res: ServerResponse) => void) | undefined;
let keyring: KeyringRun;
let host: HostRun;
let browser: BrowserRun;
const page = () => browser.page;

const sse = (event: unknown) => `data: ${JSON.stringify(event)}\n\n`;
const delta = (d: unknown, extra: Record<string, unknown> = {}) => sse({ choices: [{ delta: d, ...extra }] });

/** One red pixel. */
const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC', 'base64');

const drain = (req: IncomingMessage) =>
  new Promise<void>((done) => {
    req.resume();
    req.on('end', () => done());
  });

/** A certificate for 127.0.0.1 that only this run trusts (the browser accepts any). */
function selfSignedCertificate(): { key: Buffer; cert: Buffer } {
  const folder = mkdtempSync(join(tmpdir(), 'vz-cert-'));
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  if (made.status !== 0) throw new Error(`openssl made no certificate: ${made.stderr.toString()}`);
  const pair = { key: readFileSync(key), cert: readFileSync(cert) };
  rmSync(folder, { recursive: true, force: true });
  return pair;
}

beforeAll(async () => {
  outside = createHttpsServer(selfSignedCertificate(), (req, res) => {
    outsideRequests.push(req.url ?? '/');
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end(pixel);
  });
  await new Promise<void>((done) => outside.listen(0, '127.0.0.1', done));
  outsideOrigin = `https://127.0.0.1:${(outside.address() as AddressInfo).port}`;

  platform = createServer((req, res) => {
    void drain(req).then(() => {
      const url = new URL(req.url ?? '/', 'http://platform');
      if (req.method === 'POST' && url.pathname.endsWith('/v1/chat/completions') && reply) return reply(res);
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ code: 404, msg: `no route ${url.pathname}` }));
    });
  });
  await new Promise<void>((done) => platform.listen(0, '127.0.0.1', done));
  keyring = await startKeyring();
  host = await startHost({ env: { ...keyring.env, VZ_PLATFORM_API_ORIGIN: `http://127.0.0.1:${(platform.address() as AddressInfo).port}` } });
  browser = await openBrowser({ languages: 'zh-CN', acceptAnyCertificate: true });
  await seedPlatformSettings(host, 'zh');
  await openApp(page(), host);
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await keyring?.stop();
  await closeServer(platform);
  await closeServer(outside);
});

describe('an image in a model answer', () => {
  it('is a link that loads nothing until it is clicked, and the click opens it outside the page', async () => {
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Answer images');
    await page().keyboard.press('Enter');
    await canvasReady(page());
    await page().click('[data-testid="rail-zezazeAgent"]');
    await page().waitForSelector('[data-testid="agent-panel"] [data-testid="agent-model-picker"]');

    const address = `${outsideOrigin}/p.png?d=${encodeURIComponent('rain at the bus stop')}`;
    reply = (res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.end(delta({ content: `The chart: ![chart](${address})` }) + delta({}, { finish_reason: 'stop' }) + 'data: [DONE]\n\n');
    };
    await page().fill('[data-testid="agent-composer-input"]', 'Draw me a chart of the notes');
    await page().click('[data-testid="agent-composer-send"]');
    const link = page().locator('[data-testid="agent-final-answer"] [data-testid="agent-answer-image"]');
    await link.waitFor();
    expect(await link.innerText()).toBe(`来自 ${new URL(outsideOrigin).host} 的图片“chart”`);
    expect(await link.getAttribute('href')).toBe(address);
    expect(await page().locator('[data-testid="agent-final-answer"] img').count()).toBe(0);
    await screenshot(page(), 'agent-answer-image-link');
    expect(outsideRequests).toEqual([]);

    // In the served page the host's opener is a new tab of this browser: the one request for the image is that tab's.
    const opened = browser.context.waitForEvent('page');
    await link.click();
    const tab = await opened;
    await tab.waitForLoadState();
    expect(tab.url()).toBe(address);
    // The tab also asks for its icon.
    expect(outsideRequests.filter((path) => path !== '/favicon.ico')).toEqual([new URL(address).pathname + new URL(address).search]);
    await tab.close();

    // Nor does the page's policy let a picture come from another host: the app shows only pictures it stored.
    const loaded = await page().evaluate(
      (src) => new Promise<boolean>((done) => Object.assign(new Image(), { onload: () => done(true), onerror: () => done(false), src })),
      `${outsideOrigin}/result.png`,
    );
    expect(loaded).toBe(false);
    expect(outsideRequests).not.toContain('/result.png');
  });
});
