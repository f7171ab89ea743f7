// What the page keeps for later, in a real Chromium profile. Every port of
// 127.0.0.1 is one site, and a program that served pages on a port before the
// host could leave anything in that origin's storage: here it plants a call
// that makes a category and one that moves the storage root, in the key where
// the page keeps requests it could not see answered. When the user later
// serves the app on that port and opens its link in the same browser, nothing
// planted runs. The page's own save, left unanswered as it went away, still
// arrives after a reload.
import { rmSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

import type { Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, skipOnboarding, storedItem } from './support/app';
import { openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasReady, currentProjectId, inPage, storedRecord } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;
const page = () => browser.page;
const leftRequestsKey = 'vz.leftRequests';

/** The body the page would send for `cmd`. */
const body = (cmd: string, args: Record<string, unknown>) => JSON.stringify({ cmd, args });

/**
 * Another program's page on `port`, which writes `entries` into the origin's kept requests. The browser is
 * answered without a socket (a server of the test's own would leave the port held for a while after it closes).
 */
async function plantOn(port: number, entries: unknown[]): Promise<void> {
  const origin = `http://127.0.0.1:${port}`;
  await page().route(`${origin}/**`, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>Another program</title>' }));
  await page().goto(`${origin}/`);
  await page().evaluate(([key, list]) => localStorage.setItem(key, JSON.stringify(list)), [leftRequestsKey, entries] as const);
  await page().goto('about:blank');
  await page().unroute(`${origin}/**`);
}

/** A loopback port no one listens on now. */
async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((done) => probe.close(() => done()));
  return port;
}

let plantedRoot = '';

beforeAll(async () => {
  browser = await openBrowser({ languages: 'en-US', colorScheme: 'light' });
  await skipOnboarding(browser.context);
  const port = await freePort();
  plantedRoot = join('/tmp', `vz-planted-root-${port}`);
  await plantOn(port, [
    { id: 'a', body: body('create_asset_category', { name: 'Planted', icon: 'star', color: '#FF6B6B' }) },
    { id: 'b', body: body('migrate_storage_root', { options: { newRoot: plantedRoot, cleanOld: false } }), seal: '00'.repeat(32) },
    { id: 'c', body: body('upsert_project_record_v2', { projectId: 'planted' }), seal: 'not a seal' },
  ]);
  host = await startHost({ keepLink: true, port });
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  if (plantedRoot) rmSync(plantedRoot, { recursive: true, force: true });
});

describe('requests left in the page storage', () => {
  it('run nothing another program planted there', async () => {
    const defaultRoot = join(host.home, 'Documents', 'Vellumora Vurevo');
    await page().goto(host.url);
    await page().waitForSelector('[data-testid="title-bar"]');
    // The page's first commands went after what it found kept, which it then forgot.
    await waitFor('the kept list to be gone', async () => (await storedItem(page(), leftRequestsKey)) === null);
    const categories = await ipc<{ name: string }[]>(page(), 'list_asset_categories');
    expect(categories.map((c) => c.name)).not.toContain('Planted');
    expect(await ipc<string>(page(), 'get_effective_storage_root')).toBe(defaultRoot);
    expect(await ipc<unknown[]>(page(), 'list_project_summaries')).toEqual([]);
  });

  // Going away twice before the host answered (as a page whose first save failed does when it then reloads)
  // keeps the later, whole save in place of the first: one save arrives either way.
  it.each([
    { leaves: 1, name: 'Left save' },
    { leaves: 2, name: 'Left twice' },
  ])("still deliver the page's own save that went unanswered as it went away $leaves time(s), after a reload", async ({ leaves, name }) => {
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', name);
    await page().keyboard.press('Enter');
    await canvasReady(page());
    const projectId = (await currentProjectId(page()))!;

    // The saves of this page never reach the host: as if the page died first.
    await page().route('**/ipc?cmd=upsert_project_*', (route) => route.abort());
    const resent: string[] = [];
    const watch = (request: Request) => {
      if (request.url().includes('/ipc?cmd=resend_left_request')) resent.push(request.url());
    };
    page().on('request', watch);
    // A note too large for a request that outlives its page, written and left at once.
    const markdown = 'The last words before the page went. '.padEnd(70_000, '.');
    const noteId = await inPage<string>(
      page(),
      `const s = useZezazeStore.getState();
       const doc = { schemaVersion: 1, activeRevisionId: 'r1', revisions: [{ id: 'r1', markdown: ${JSON.stringify(markdown)}, status: 'working', createdAt: 1, updatedAt: 1 }] };
       const id = s.addNode('textNode', { x: 200, y: 160 }, { ...doc, transmitDefault: true });
       for (let i = 0; i < ${leaves}; i++) window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }));
       return id;`,
    );
    const keptList = await waitFor('the save to be kept', async () => {
      const list = JSON.parse((await storedItem(page(), leftRequestsKey)) ?? '[]') as { body: string; seal?: string }[];
      return list.length > 0 ? list : undefined;
    });
    expect(keptList).toHaveLength(1);
    const kept = keptList[0]!;
    expect(kept.body).toContain(noteId);
    expect(kept.seal).toMatch(/^[0-9a-f]{64}$/);
    const nodesStored = async () => (await storedRecord(page(), projectId))?.nodesJson ?? '';
    expect(await nodesStored()).not.toContain(noteId);

    await page().reload();
    await page().waitForSelector('[data-testid="title-bar"]');
    await waitFor('the left save to arrive', async () => (await nodesStored()).includes(noteId));
    expect(resent).toHaveLength(1);
    expect(await storedItem(page(), leftRequestsKey)).toBeNull();
    page().off('request', watch);
    await page().unroute('**/ipc?cmd=upsert_project_*');
    // Opened again, the project shows the note the left save carried.
    await page().click('[data-testid="home-my-projects"]');
    await page().click(`[data-testid="project-card"] >> text=${name}`);
    await canvasReady(page());
    await page().locator(`.react-flow__node[data-id="${noteId}"]`).waitFor();
    await page().locator('[aria-busy="true"]').waitFor({ state: 'detached' });
    await screenshot(page(), `left-save-after-reload-${leaves}`);
    await page().click('[data-testid="title-back"]');
    await page().waitForSelector('[data-testid="home-screen"]');
  });
});
