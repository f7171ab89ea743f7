// The project dialogs as a user meets them: the list from the home screen,
// renaming, a colour label, moving a project to the trash and bringing it back
// (or being told it is gone), each change checked against what the host stores.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { canvasReady, storedRecord } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { pageItem } from './support/pageStorage';

let host: HostRun;
let browser: BrowserRun;
const ids: Record<string, string> = {};

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  await skipOnboarding(host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const page = () => browser.page;
const card = (name: string) => page().locator('[data-testid="project-card"]', { hasText: name });

async function createFromHome(name: string): Promise<string> {
  await page().click('[data-testid="home-new-project"]');
  await page().fill('[data-testid="project-name-input"]', name);
  await page().keyboard.press('Enter');
  const id = await canvasReady(page());
  await page().click('[data-testid="title-back"]');
  await page().waitForSelector('[data-testid="home-screen"]');
  return id;
}

async function moveToTrash(name: string) {
  await card(name).hover();
  await card(name).locator('[data-testid="project-delete"]').click();
  await page().click('[data-testid="confirm-dialog-confirm"]');
  await expect.poll(() => card(name).count()).toBe(0);
}

/** Waits for the trash to show itself empty, then closes it. */
async function closeEmptyTrash() {
  await page().waitForSelector('[data-testid="trash-empty"]');
  await page().locator('[role="dialog"]').filter({ has: page().locator('[data-testid="trash-empty"]') }).getByRole('button', { name: 'Close' }).first().click();
}

async function openList() {
  await page().click('[data-testid="home-my-projects"]');
  await page().waitForSelector('[data-testid="project-list"]');
}

describe('project dialogs', () => {
  it('lists the projects made on the home screen', async () => {
    await openApp(page(), host);
    ids.first = await createFromHome('Harbour lights');
    ids.second = await createFromHome('  Night market  ');
    await openList();
    expect(await page().locator('[data-testid="project-card-name"]').allInnerTexts()).toEqual(['Night market', 'Harbour lights']);
    // Opening the list writes the sort preferences (the defaults here).
    await expect.poll(async () => JSON.parse((await pageItem(host, 'project-sort-prefs')) ?? 'null')).toEqual({ field: 'updatedAt', direction: 'desc' });
    // The sort selects show their English choices whole.
    const clipped = () =>
      page().$$eval('[data-testid="project-list"] [aria-haspopup="listbox"] span', (spans) =>
        spans.filter((s) => s.scrollWidth > s.clientWidth + 1).map((s) => s.textContent),
      );
    expect(await page().locator('[data-testid="project-list"] [aria-haspopup="listbox"]').allInnerTexts()).toEqual(['Modified date', 'Descending']);
    expect(await clipped()).toEqual([]);
    await page().locator('[data-testid="project-list"] [aria-haspopup="listbox"]').first().click();
    await page().getByRole('option', { name: 'Creation date' }).click();
    expect(await clipped()).toEqual([]);
  });

  it('renames a project', async () => {
    await card('Harbour lights').hover();
    await card('Harbour lights').locator('[data-testid="project-rename"]').click();
    const input = page().locator('[data-testid="project-name-input"]');
    await expect.poll(() => input.inputValue()).toBe('Harbour lights');
    await input.fill('   ');
    expect(await page().locator('[data-testid="project-name-confirm"]').isDisabled()).toBe(true);
    await input.fill(' Harbour at dawn ');
    await page().keyboard.press('Enter');
    await card('Harbour at dawn').waitFor();
    await waitFor('the new name on the host', async () => (await storedRecord(page(), ids.first!))?.name === 'Harbour at dawn');
  });

  it('gives a project a colour label and takes it away', async () => {
    const harbour = card('Harbour at dawn');
    await harbour.locator('[data-testid="project-color-button"]').click();
    await page().click('[data-testid="project-color-red"]');
    await expect.poll(() => harbour.getAttribute('data-color')).toBe('#ef4444');
    await waitFor('the colour on the host', async () => (await storedRecord(page(), ids.first!))?.color === '#ef4444');

    await harbour.locator('[data-testid="project-color-button"]').click();
    await page().click('[data-testid="project-color-none"]');
    await expect.poll(() => harbour.getAttribute('data-color')).toBe('');
    await waitFor('no colour on the host', async () => (await storedRecord(page(), ids.first!))?.color === '');
  });

  it('moves a project to the trash and restores it', async () => {
    await card('Night market').hover();
    await card('Night market').locator('[data-testid="project-delete"]').click();
    await expect.poll(() => page().locator('[data-testid="confirm-dialog-message"]').innerText()).toBe(
      'Are you sure you want to delete this project? It can be restored from Trash.',
    );
    await page().click('[data-testid="confirm-dialog-confirm"]');
    await expect.poll(() => card('Night market').count()).toBe(0);

    await page().click('[data-testid="open-trash"]');
    const row = page().locator('[data-testid="trash-row"]', { hasText: 'Night market' });
    await row.waitFor();
    expect(await row.innerText()).toContain('Deleted Just now · Nodes: 0');
    await row.locator('[data-testid="trash-restore"]').click();
    await closeEmptyTrash();
    await card('Night market').waitFor();
    expect(await storedRecord(page(), ids.second!)).not.toBeNull();
  });

  it('deletes a trashed project for good after asking', async () => {
    await moveToTrash('Night market');
    await page().click('[data-testid="open-trash"]');
    const row = page().locator('[data-testid="trash-row"]', { hasText: 'Night market' });
    await row.locator('[data-testid="trash-purge"]').click();
    await expect.poll(() => page().locator('[data-testid="confirm-dialog-message"]').last().innerText()).toBe(
      'Are you sure you want to permanently delete this project? This action cannot be undone.',
    );
    await page().locator('[data-testid="confirm-dialog-confirm"]').last().click();
    await waitFor('the project gone from the host', async () => (await storedRecord(page(), ids.second!)) === null);
    await closeEmptyTrash();
  });

  // The host answers a restore of a project no longer in the trash as done: the trash says what happened.
  it('says so when a project in the open trash was deleted for good elsewhere', async () => {
    await moveToTrash('Harbour at dawn');
    await page().click('[data-testid="open-trash"]');
    const row = page().locator('[data-testid="trash-row"]', { hasText: 'Harbour at dawn' });
    await row.waitFor();
    await ipc(page(), 'permanently_delete_project', { projectId: ids.first! });
    await row.locator('[data-testid="trash-restore"]').click();
    await expect.poll(() => page().locator('[data-testid="trash-notice"]').innerText()).toBe(
      'This project is no longer in the trash: it was deleted for good, so there is nothing to restore.',
    );
    await closeEmptyTrash();
    expect(await card('Harbour at dawn').count()).toBe(0);
  });
});
