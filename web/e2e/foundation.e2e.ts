// The host and page meet: the page's ready handshake reaches the host's log,
// and the asset route serves files inside its scope only.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { readHostLog, startHost, waitFor, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  await openApp(browser.page, host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

describe('foundation', () => {
  it('completes the frontend_ready round trip', async () => {
    const line = 'frontend_ready received, revealing main window';
    await waitFor('the ready line in the host log', () => readHostLog(host.tmp).includes(line));
  });

  it('serves assets inside the scope and refuses the rest', async () => {
    const outside = join(host.home, 'private', 'secret.txt');
    mkdirSync(join(host.home, 'private'), { recursive: true });
    writeFileSync(outside, 'not for the page');
    const inside = join(host.tmp, 'inside.txt');
    writeFileSync(inside, 'for the page');

    const get = (path: string) => browser.page.request.get(`${host.origin}/asset/${encodeURIComponent(path)}?vz_read=${host.session!.read}`);
    const refused = await get(outside);
    expect(refused.status()).toBe(403);
    const served = await get(inside);
    expect(served.status()).toBe(200);
    expect(await served.text()).toBe('for the page');
  });
});
