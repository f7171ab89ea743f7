// What lies over the window, as a user meets it in both languages against a
// served host and the loopback platform: a history entry's preview is 600 px
// wide and centred over the window whatever the side panel's width, above the
// panel; closing a history card's menu (Escape, a click beside it) opens
// nothing under it; a mouse-down beside the generation confirmation cancels it
// and runs nothing; settings opened from the rail with the agent panel open
// lies above the panel and takes its clicks.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { assetsDb, ipc } from './support/app';
import { openApp, openBrowser, screenshot, seedPlatformSettings, type BrowserRun } from './support/browser';
import { canvasNodes, canvasReady, inPage, nodeElement, pngBytes } from './support/canvas';
import { waitFor } from './support/host';
import { clearPageItems } from './support/pageStorage';
import { startHostOnPlatform, type HostOnPlatformRun } from './support/platform';

let served: HostOnPlatformRun;
const host = () => served.host;
const platform = () => served.platform;

beforeAll(async () => {
  served = await startHostOnPlatform();
});

afterAll(async () => {
  await served?.stop();
});

/** The browser window of the tests. */
const view = { width: 1280, height: 800 };
/** The title bar's height: dialogs lie below it. */
const titleBarHeight = 40;

/** Waits for the element to stop moving (its entrance animates) and answers its box. */
async function settledBox(locator: Locator): Promise<{ x: number; y: number; width: number; height: number }> {
  await locator.waitFor();
  return waitFor('the element to come to rest', async (saw) => {
    const box = await locator.evaluate((el) => {
      const moving = el.getAnimations({ subtree: false }).length > 0;
      const r = el.getBoundingClientRect();
      return moving ? null : { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    saw(box ?? 'animating');
    return box;
  });
}

/** Whether the element the pointer would hit at the point lies inside the element the selector names. */
const hitsInside = (page: Page, point: { x: number; y: number }, selector: string) =>
  page.evaluate(([x, y, s]) => !!document.elementFromPoint(x, y)?.closest(s), [point.x, point.y, selector] as const);

/** Two frames: whatever a click changed has been drawn. */
const drawn = (page: Page) => page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

describe.each([
  ['zh', '生成历史'],
  ['en', 'Generation History'],
] as const)('overlays in %s', (language, historyTitle) => {
  let browser: BrowserRun;
  const page = () => browser.page;
  const entryId = `overlay-${language}`;
  const card = () => page().locator(`[data-testid="history-card"][data-entry-id="${entryId}"]`);
  const previewCard = () => page().locator('[data-testid="ui-modal-card"]:has([data-testid="history-preview"])');

  beforeAll(async () => {
    // Each language starts as a new browser did: the host keeps nothing of the other.
    await clearPageItems(host());
    await seedPlatformSettings(host(), language);
    browser = await openBrowser();
    await openApp(page(), host());
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', `Overlays ${language}`);
    await page().keyboard.press('Enter');
    await canvasReady(page());

    // One finished image in the history, its file under the storage root.
    await ipc(page(), 'get_generation_filter_options');
    const root = await ipc<string>(page(), 'get_effective_storage_root');
    const file = join(root, 'images', `${entryId}.png`);
    mkdirSync(join(root, 'images'), { recursive: true });
    writeFileSync(file, Buffer.from(await pngBytes(page(), '#3366cc')));
    execFileSync('sqlite3', [assetsDb(host().home, root)], {
      input: `INSERT INTO generation_history (id, media_type, file_path, generation_model, generation_prompt, created_at, storage_root, width, height) VALUES ('${entryId}', 'image', '${file}', 'overlay-model', 'a quiet harbour at dawn', ${Date.now()}, '${root}', 64, 64);`,
    });
  });

  afterAll(async () => {
    await browser?.close();
  });

  async function openHistory() {
    await page().click('[data-testid="rail-generationHistory"]');
    await page().waitForSelector('[data-testid="history-panel"]');
    expect(await page().locator('[data-testid="history-panel"] h2').innerText()).toBe(historyTitle);
    await card().waitFor();
  }

  /** Drags the panel's edge until the panel is the given width. */
  async function panelWidth(width: number) {
    const panel = page().locator('[data-testid="side-panel"]');
    const edge = await settledBox(panel.locator('[role="separator"]'));
    const now = (await settledBox(panel)).width;
    const from = { x: edge.x + edge.width / 2, y: edge.y + edge.height / 2 };
    await page().mouse.move(from.x, from.y);
    await page().mouse.down();
    await page().mouse.move(from.x + (width - now), from.y, { steps: 4 });
    await page().mouse.up();
    await waitFor(`the panel ${width} px wide`, async (saw) => {
      const box = await settledBox(panel);
      saw(box.width);
      return Math.abs(box.width - width) < 1;
    });
  }

  it('draws the history preview 600 px wide and centred over the window, above the panel, at every panel width', async () => {
    await openHistory();
    expect(Math.round((await settledBox(page().locator('[data-testid="side-panel"]'))).width)).toBe(420);
    // At 280 px the panel ends left of the preview; wider, the preview covers its right part.
    for (const [width, overPanel] of [[280, false], [420, true], [588, true]] as const) {
      await panelWidth(width);
      await card().click();
      const box = await settledBox(previewCard());
      expect(box.width).toBeCloseTo(600, 0);
      expect(box.x + box.width / 2).toBeCloseTo(view.width / 2, 0);
      expect(box.y + box.height / 2).toBeCloseTo((titleBarHeight + view.height) / 2, 0);
      expect(box.height).toBeLessThanOrEqual(view.height * 0.8 + 0.5);
      // Where the preview covers the panel, the preview takes the pointer.
      const panelRight = (await settledBox(page().locator('[data-testid="side-panel"]'))).x + width;
      expect(box.x < panelRight).toBe(overPanel);
      expect(await hitsInside(page(), { x: box.x + 8, y: box.y + box.height / 2 }, '[data-testid="ui-modal-card"]')).toBe(true);
      await page().locator('[data-testid="history-preview-image"]').waitFor();
      await screenshot(page(), `overlays-history-preview-${width}-${language}`);
      await page().keyboard.press('Escape');
      await previewCard().waitFor({ state: 'detached' });
    }
  });

  it.each([
    ['Escape, then a click on the title bar', async (p: Page) => (await p.keyboard.press('Escape'), await p.mouse.click(view.width / 2, 20))],
    // The menu opens at the card's centre: its top-left corner lies beside the menu.
    ['a click on the card under the menu', async (p: Page, cardBox: { x: number; y: number; width: number; height: number }) => p.mouse.click(cardBox.x + 10, cardBox.y + 10)],
    ['a click on the title bar', async (p: Page) => p.mouse.click(view.width / 2, 20)],
  ])("closes a history card's menu with %s and opens nothing", async (_, close) => {
    const cardBox = await settledBox(card());
    await card().click({ button: 'right' });
    await page().locator('[data-testid="history-context-menu"]').waitFor();
    await close(page(), cardBox);
    await page().locator('[data-testid="history-context-menu"]').waitFor({ state: 'detached' });
    await drawn(page());
    expect(await page().locator('[data-testid="history-preview"]').count()).toBe(0);
    expect(await page().locator('[role="dialog"]').count()).toBe(0);
  });

  it('cancels the generation confirmation on a mouse-down beside it and creates no result node', async () => {
    await page().click('[data-testid="rail-generationHistory"]');
    await page().locator('[data-testid="side-panel"]').waitFor({ state: 'detached' });
    const nodeId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('imageNode', { x: 200, y: 150 });`);
    const prompt = nodeElement(page(), nodeId).locator('[data-testid="prompt-editor"]');
    await prompt.fill(`a lighthouse ${language}`);
    const submitted = platform().submissions().length;
    for (const attempt of [1, 2]) {
      await prompt.press('Control+Enter');
      const dialog = page().locator('[data-testid="ui-modal-card"]:has([data-testid="generation-confirmation"])');
      const box = await settledBox(dialog);
      // Over the window, not inside the node: centred, at the dialog's own width.
      expect(box.x + box.width / 2).toBeCloseTo(view.width / 2, 0);
      expect(box.width).toBeCloseTo(480, 0);
      if (attempt === 1) await screenshot(page(), `overlays-confirmation-${language}`);
      await page().mouse.move(box.x - 60, box.y + box.height / 2);
      await page().mouse.down();
      // Gone before the button comes up: the mouse-down alone cancelled it.
      await dialog.waitFor({ state: 'detached' });
      await page().mouse.up();
    }
    await drawn(page());
    const results = (await canvasNodes(page())).filter((n) => n.data.generationSourceNodeId === nodeId);
    expect(results).toEqual([]);
    expect(platform().submissions().length).toBe(submitted);
  });

  it('lays settings opened from the rail over the agent panel and gives it the clicks', async () => {
    await page().click('[data-testid="rail-zezazeAgent"]');
    await page().locator('[data-testid="agent-panel"]').waitFor();
    const panel = await settledBox(page().locator('[data-testid="side-panel"]'));
    await page().click('[data-testid="rail-settings"]');
    await settledBox(page().locator('[data-testid="ui-modal-card"]:has([data-testid="settings-dialog"])'));
    // The category list lies over the panel.
    const entry = await settledBox(page().locator('[data-testid="settings-category-appearance"]'));
    const point = { x: entry.x + entry.width / 2, y: entry.y + entry.height / 2 };
    expect(point.x).toBeLessThan(panel.x + panel.width);
    expect(await hitsInside(page(), point, '[data-testid="settings-dialog"]')).toBe(true);
    await page().mouse.click(point.x, point.y);
    await page().waitForSelector('[data-testid="settings-dialog"][data-category="appearance"]');
    await screenshot(page(), `overlays-settings-over-agent-${language}`);
    await page().keyboard.press('Escape');
    await page().locator('[data-testid="settings-dialog"]').waitFor({ state: 'detached' });
    expect(await page().locator('[data-testid="agent-panel"]').count()).toBe(1);
  });
});
