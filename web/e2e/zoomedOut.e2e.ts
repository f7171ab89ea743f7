// Zooming out past reading: the cards switch to their cheap form at the
// threshold and back as soon as the zoom is readable, with the selection, the
// handles, the edge and the stored project untouched. A pan's viewport lands
// in the canvas store and the project once the view rests.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasNodes, inPage, canvasReady, clickNode, connectByHandles, nodeElement, savedAsShown, storedRecord } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';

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

async function zoomWithSlider(percent: number) {
  await page().click('[data-testid="zoom-percent"]');
  await page().locator('input[type="range"]').fill(String(percent));
  await page().click('[data-testid="zoom-percent"]');
  await waitFor('the zoom', async () => (await page().locator('[data-testid="zoom-percent"]').innerText()) === `${percent}%`);
}

/** What one card shows: its form, whether its title text and body are laid out, its handles and selection. */
const cardView = (id: string) =>
  nodeElement(page(), id).evaluate((el) => {
    const shown = (selector: string) => {
      const found = el.querySelector(selector);
      return !!found && getComputedStyle(found).display !== 'none';
    };
    return {
      form: el.closest('[data-testid="zezaze-canvas"]')?.getAttribute('data-card-form'),
      title: shown('.zezaze-card__title .truncate'),
      titleBar: shown('.zezaze-card__title'),
      body: shown('.zezaze-card__body > *'),
      handles: el.querySelectorAll('.react-flow__handle').length,
      selected: el.classList.contains('selected'),
    };
  });

describe('zoomed-out canvas', () => {
  it('draws cheap cards below the readable zoom and full cards again above it', async () => {
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Zoomed out');
    await page().keyboard.press('Enter');
    const projectId = await canvasReady(page());
    const a = await addNodeFromMenu(page(), { x: 240, y: 300 }, 'uploadNode');
    const b = await addNodeFromMenu(page(), { x: 760, y: 300 }, 'videoGenNode', 'contextmenu');
    await connectByHandles(page(), a, b);
    const role = page().locator('[data-testid="role-choice-dialog"] button').first();
    await role.click();
    await savedAsShown(page(), projectId);
    await clickNode(page(), a);
    await waitFor('the selection', async () => (await canvasNodes(page())).find((n) => n.id === a)?.selected);
    const full = await cardView(a);
    expect(full).toMatchObject({ form: 'full', title: true, titleBar: true, body: true, selected: true });
    expect(full.handles).toBeGreaterThan(0);
    await expect.poll(() => page().locator('[data-testid="edge-label"]').isVisible()).toBe(true);
    const graph = async () => {
      const record = await storedRecord(page(), projectId);
      return [record?.nodesJson, record?.edgesJson];
    };
    const stored = await graph();

    await zoomWithSlider(34);
    expect(await cardView(a)).toEqual({ ...full, form: 'cheap', title: false, body: false });
    expect(await page().locator('[data-testid="edge-label"]').isVisible()).toBe(false);
    expect(await page().locator('.react-flow__edge').count()).toBe(1);

    await zoomWithSlider(35);
    expect(await cardView(a)).toEqual(full);
    await expect.poll(() => page().locator('[data-testid="edge-label"]').isVisible()).toBe(true);
    expect((await canvasNodes(page())).filter((n) => n.selected).map((n) => n.id)).toEqual([a]);
    expect(await graph()).toEqual(stored);
  });

  it('stores the viewport a pan with the middle button leaves', async () => {
    const projectId = await inPage<string>(page(), `return useProjectStore.getState().currentProjectId;`);
    const viewport = () => inPage<{ x: number; y: number; zoom: number }>(page(), `return (await import('/assets/automation.js')).mountedFlow().getViewport();`);
    const before = await viewport();
    const box = (await page().locator('[data-testid="zezaze-canvas"]').boundingBox())!;
    await page().mouse.move(box.x + 600, box.y + 500);
    await page().mouse.down({ button: 'middle' });
    for (let i = 1; i <= 10; i++) await page().mouse.move(box.x + 600 - 23 * i, box.y + 500 - 11 * i);
    await page().mouse.up({ button: 'middle' });
    const shown = await viewport();
    expect([Math.round(shown.x - before.x), Math.round(shown.y - before.y)]).toEqual([-230, -110]);
    const round = (v: { x: number; y: number; zoom: number }) => [Math.round(v.x), Math.round(v.y), v.zoom.toFixed(3)];
    await waitFor('the stored viewport', async () => {
      const record = await storedRecord(page(), projectId);
      return record && JSON.stringify(round(JSON.parse(record.viewportJson))) === JSON.stringify(round(shown));
    });
    expect(round(await inPage(page(), `return useZezazeStore.getState().currentViewport;`))).toEqual(round(shown));
  });
});
