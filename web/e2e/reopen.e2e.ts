// A reopened project draws every node at the size it had: one node of each type
// the add-node menu offers, measured before, after going back and reopening the
// project from the list, and after a reload. A selected node looks selected in
// both themes; a double click on empty canvas selects no page text.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { canvasReady, clickNode, inPage, nodeElement, panePoint, savedAsShown } from './support/canvas';
import { startHost, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;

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
const projectName = 'Sizes kept';

/** Each node's drawn size in canvas units (the element's own box, before the view's zoom). */
const drawnSizes = () =>
  page().evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll<HTMLElement>('.react-flow__node')].map((el) => [el.dataset.id, `${el.offsetWidth}x${el.offsetHeight}`]),
    ),
  );

/** Fits every node into the view (X), so that each is drawn. */
async function showAll(count: number) {
  await page().locator('[data-testid="zezaze-canvas"]').click({ position: { x: 8, y: 200 } });
  await page().keyboard.press('x');
  await expect.poll(async () => Object.keys(await drawnSizes()).length).toBe(count);
}

async function reopenFromList(count: number) {
  await page().click('[data-testid="project-card"] >> text=' + projectName);
  await canvasReady(page());
  await page().waitForSelector('.react-flow__node');
  await showAll(count);
}

describe('reopening a project', () => {
  it('draws every node type at the size it had before', async () => {
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', projectName);
    await page().keyboard.press('Enter');
    const projectId = await canvasReady(page());

    // The types the menu offers, then one node of each, far enough apart not to overlap.
    const at = await panePoint(page(), 300, 300);
    await page().mouse.dblclick(at.x, at.y);
    await page().waitForSelector('[data-testid="add-node-menu"]');
    const types = await page().$$eval('[data-testid^="add-node-"]:not([data-testid="add-node-menu"])', (els) =>
      els.map((el) => el.getAttribute('data-testid')!.slice('add-node-'.length)),
    );
    await page().keyboard.press('Escape');
    await page().mouse.click(at.x + 400, at.y + 200);
    expect(types.length).toBeGreaterThan(5);
    await inPage(page(), `const s = useZezazeStore.getState(); ${JSON.stringify(types)}.forEach((t, i) => s.addNode(t, { x: (i % 4) * 800, y: Math.floor(i / 4) * 560 })); return null;`);
    await showAll(types.length);
    const before = await drawnSizes();
    for (const size of Object.values(before)) expect(size).not.toBe('46x34');
    await savedAsShown(page(), projectId);

    await page().click('[data-testid="title-back"]');
    await page().waitForSelector('[data-testid="home-screen"]');
    await page().click('[data-testid="home-my-projects"]');
    await reopenFromList(types.length);
    await expect.poll(drawnSizes).toEqual(before);

    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    await page().click('[data-testid="home-my-projects"]');
    await reopenFromList(types.length);
    await expect.poll(drawnSizes).toEqual(before);
  });

  it('draws a selected node unlike the others in both themes', async () => {
    const [first, second] = await page().$$eval('.react-flow__node:has(> .zezaze-card)', (els) => els.slice(0, 2).map((el) => (el as HTMLElement).dataset.id!));
    await page().locator('[data-testid="zezaze-canvas"]').click({ position: { x: 8, y: 200 } });
    await page().keyboard.press('x');
    await clickNode(page(), first!);
    const look = (id: string) =>
      nodeElement(page(), id)
        .locator('.zezaze-card')
        .evaluate((el) => `${getComputedStyle(el).borderTopColor} | ${getComputedStyle(el).boxShadow}`);
    for (const dark of [true, false]) {
      await page().evaluate((on) => document.documentElement.classList.toggle('dark', on), dark);
      await expect.poll(async () => (await look(first!)) !== (await look(second!))).toBe(true);
    }
  });

  it('opens the add-node menu on a double click without selecting page text', async () => {
    await page().evaluate(() => window.getSelection()?.removeAllRanges());
    const at = await panePoint(page(), 16, 200);
    await page().mouse.dblclick(at.x, at.y);
    await page().waitForSelector('[data-testid="add-node-menu"]');
    expect(await page().evaluate(() => window.getSelection()?.toString() ?? '')).toBe('');
    await page().keyboard.press('Escape');
  });
});
