// What the page keeps for later, in a real Chromium profile. Every port of
// 127.0.0.1 is one site, and a program that served pages on a port before the
// host could leave anything in that origin's storage: here it plants a call
// that makes a category and one that moves the storage root, in the key where
// the page keeps requests it could not see answered. When the user later
// serves the app on that port and opens its link in the same browser, nothing
// planted runs, and a list of thousands costs the start one write. The page's
// own save, left unanswered as it went away, still arrives after a reload.
import { rmSync } from 'node:fs';
import { join } from 'node:path';

import type { Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, pastOnboarding, webStorageItem } from './support/app';
import { openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasReady, currentProjectId, inPage, storedRecord } from './support/canvas';
import { freePort, startHost, waitFor, type HostRun } from './support/host';
import { hostAsPage, plantInWebStorage, seedPageItems } from './support/pageStorage';

let host: HostRun;
let browser: BrowserRun;
const page = () => browser.page;
const leftRequestsKey = 'vz.leftRequests';

/** The body the page would send for `cmd`. */
const body = (cmd: string, args: Record<string, unknown>) => JSON.stringify({ cmd, args });

/** Every write of the page to its kept list since the document began: the text's length, or null for a removal. */
const recordListWrites = () =>
  page().addInitScript((key) => {
    const writes: (number | null)[] = [];
    Object.assign(window, { leftRequestWrites: writes });
    const { setItem, removeItem } = Storage.prototype;
    Storage.prototype.setItem = function (this: Storage, name: string, value: string) {
      if (name === key) writes.push(value.length);
      setItem.call(this, name, value);
    };
    Storage.prototype.removeItem = function (this: Storage, name: string) {
      if (name === key) writes.push(null);
      removeItem.call(this, name);
    };
  }, leftRequestsKey);
const listWrites = () => page().evaluate(() => (window as unknown as { leftRequestWrites: (number | null)[] }).leftRequestWrites);

/** Plants `entries` as the origin's kept requests, as another program that served on the port before might. */
const plantOn = (port: number, entries: unknown[]) => plantInWebStorage(page(), `http://127.0.0.1:${port}`, { [leftRequestsKey]: JSON.stringify(entries) });

let plantedRoot = '';
let port = 0;

beforeAll(async () => {
  browser = await openBrowser({ languages: 'en-US', colorScheme: 'light' });
  port = await freePort();
  plantedRoot = join('/tmp', `vz-planted-root-${port}`);
  await plantOn(port, [
    { id: 'a', body: body('create_asset_category', { name: 'Planted', icon: 'star', color: '#FF6B6B' }) },
    { id: 'b', body: body('migrate_storage_root', { options: { newRoot: plantedRoot, cleanOld: false } }), seal: '00'.repeat(32) },
    { id: 'c', body: body('upsert_project_record_v2', { projectId: 'planted' }), seal: 'not a seal' },
  ]);
  await recordListWrites();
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
    // Nothing it found carried this run's seal: all of it was dropped unsent.
    await waitFor('the kept list to be gone', async () => (await webStorageItem(page(), leftRequestsKey)) === null);
    expect(await listWrites()).toEqual([null]);
    const categories = await ipc<{ name: string }[]>(page(), 'list_asset_categories');
    expect(categories.map((c) => c.name)).not.toContain('Planted');
    expect(await ipc<string>(page(), 'get_effective_storage_root')).toBe(defaultRoot);
    expect(await ipc<unknown[]>(page(), 'list_project_summaries')).toEqual([]);

    // The page redeemed the link: with its session (the host's one) it starts past onboarding from here on. The
    // settings it stored itself are a new user's, which give way.
    await seedPageItems(await hostAsPage(host, page()), pastOnboarding);
    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    expect(await page().locator('[data-testid="onboarding-wizard"]').count()).toBe(0);
  });

  // As many as another program may leave, of a kept save's shape with seals of no run (20,000 fill some 3.5 MB).
  it.each([2_000, 20_000])('drop %i planted saves with bad seals unsent and in one write, the first command of the page waiting for none of them', async (count) => {
    const planted = Array.from({ length: count }, (_, i) => ({
      id: `p${i}`,
      body: body('upsert_project_record_v2', { projectId: `planted-${i}` }),
      seal: (i % 16).toString(16).repeat(64),
    }));
    await plantOn(port, planted);
    // The commands the page sends, and those answered, in order.
    const sent: string[] = [];
    const answered: string[] = [];
    const noteIn = (list: string[]) => (message: { url: () => string }) => {
      const cmd = /\/ipc\?cmd=([^&]+)/.exec(message.url())?.[1];
      if (cmd) list.push(decodeURIComponent(cmd));
    };
    const watchSent = noteIn(sent);
    const watchAnswered = noteIn(answered);
    page().on('request', watchSent);
    page().on('response', watchAnswered);

    await page().goto(host.origin);
    await page().waitForSelector('[data-testid="home-screen"]');
    await waitFor("the page's first command to be answered", () => answered.length > 0);
    const writes = await listWrites();
    page().off('request', watchSent);
    page().off('response', watchAnswered);
    expect(sent.length).toBeGreaterThan(0);
    expect(sent).not.toContain('resend_left_request');
    expect(writes).toEqual([null]);
    expect(await webStorageItem(page(), leftRequestsKey)).toBeNull();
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
      const list = JSON.parse((await webStorageItem(page(), leftRequestsKey)) ?? '[]') as { body: string; seal?: string }[];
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
    expect(await webStorageItem(page(), leftRequestsKey)).toBeNull();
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
