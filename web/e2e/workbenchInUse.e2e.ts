// The storyboard workbench as a user meets it, in Chinese with the dark theme
// and in English with the light one: an empty workbench opens its editor at
// the size it keeps after the first shot, with the kit's controls, one close
// button and the text for a list without shots; the first shot's bridge
// lands clear of the image node standing in the bridge column, whose prompt
// box and edge label stay in sight.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasNodes, canvasReady, inPage, nodeElement, viewAtRest } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { seedPageItems, storeRecord } from './support/pageStorage';
import { offKitControls } from './support/texts';

let host: HostRun;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host?.stop();
});

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}
const apart = (a: Box, b: Box) => a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
async function boxOf(locator: Locator): Promise<Box> {
  const box = await locator.boundingBox();
  if (!box) throw new Error('not shown');
  return box;
}

/** The node drawn at the middle of an element, if any. */
const nodeAtMiddleOf = (page: Page, locator: Locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest('.react-flow__node')?.getAttribute('data-id') ?? null;
  });

describe.each([
  { language: 'zh', theme: 'dark', empty: '还没有镜头', noMatching: '没有匹配的镜头', close: '关闭', keepOne: '至少保留一个镜头' },
  { language: 'en', theme: 'light', empty: 'No shot rows yet', noMatching: 'No matching shots', close: 'Close', keepOne: 'Keep at least one shot' },
] as const)('the storyboard workbench in $language with the $theme theme', ({ language, theme, empty, noMatching, close, keepOne }) => {
  let browser: BrowserRun;
  const page = () => browser.page;
  const shot = (name: string) => screenshot(page(), `workbench-${name}-${language}-${theme}`);
  const dialog = () => page().locator('[data-testid="workbench-dialog"]');

  beforeAll(async () => {
    await freshStart(host);
    await seedPageItems(host, { 'theme-storage': storeRecord({ theme }) });
    browser = await openBrowser({ languages: language === 'zh' ? 'zh-CN' : 'en-US', colorScheme: theme });
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', `Workbench ${language}`);
    await page().keyboard.press('Enter');
    await canvasReady(page());
  });
  afterAll(async () => {
    await browser?.close();
  });

  it('puts the first shot\'s bridge clear of the image node in its column, its prompt box and edge label in sight', async () => {
    const workbenchId = await addNodeFromMenu(page(), { x: 120, y: 80 }, 'storyboardWorkbenchNode');
    await viewAtRest(page());
    // An image node where the workbench's bridge column starts.
    const imageId = await inPage<string>(
      page(),
      `const s = useZezazeStore.getState();
       const wb = s.nodes.find((n) => n.id === ${JSON.stringify(workbenchId)});
       return s.addNode('imageNode', { x: wb.position.x + (wb.measured?.width ?? 390) + 60, y: wb.position.y - 40 });`,
    );
    await nodeElement(page(), imageId).locator('[data-testid="prompt-editor"]').waitFor();
    await nodeElement(page(), workbenchId).locator('.production-card__hint').dblclick();
    await dialog().waitFor();
    await dialog().locator('[data-testid="workbench-add-shot"]').click();
    await dialog().locator('[data-testid="shot-row"]').waitFor();
    await page().keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });

    const bridge = await waitFor('the shot bridge', async () => (await canvasNodes(page())).find((n) => n.type === 'shotBridgeNode' && n.data.workbenchNodeId === workbenchId)?.id);
    await nodeElement(page(), bridge).waitFor();
    await viewAtRest(page());
    expect(apart(await boxOf(nodeElement(page(), bridge)), await boxOf(nodeElement(page(), imageId))), 'the bridge lies apart from the image node').toBe(true);
    expect(await nodeAtMiddleOf(page(), nodeElement(page(), imageId).locator('[data-testid="prompt-editor"]'))).toBe(imageId);
    const label = page().locator(`[data-testid="edge-label"][data-edge-id="e-${workbenchId}-${bridge}"]`);
    await label.waitFor();
    expect(await nodeAtMiddleOf(page(), label)).toBe(null);
    await shot('bridge');
  });

  it('opens an empty workbench at the size it keeps with its first shot, in the kit\'s controls', async () => {
    const workbenchId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('storyboardWorkbenchNode', undefined, {}, { inView: true });`);
    await nodeElement(page(), workbenchId).waitFor();
    await viewAtRest(page());
    await nodeElement(page(), workbenchId).locator('.production-card__hint').dblclick();
    await dialog().waitFor();
    const list = dialog().locator('.production-workbench__list');
    expect(await list.innerText()).toContain(empty);
    expect(await list.innerText()).not.toContain(noMatching);
    // One way to close, the kit's: no second "Close" among the dialog's buttons.
    expect(await dialog().getByRole('button', { name: close, exact: true }).count()).toBe(1);
    expect(await dialog().locator('button', { hasText: close }).count()).toBe(0);
    await shot('empty');
    const before = await boxOf(dialog());

    await dialog().locator('[data-testid="workbench-add-shot"]').click();
    await dialog().locator('[data-testid="shot-row"]').waitFor();
    await dialog().locator('[data-testid="field-visualDescription"]').waitFor();
    const after = await boxOf(dialog());
    expect([Math.round(after.width), Math.round(after.height)]).toEqual([Math.round(before.width), Math.round(before.height)]);

    // Every button is the kit's, no text area has a resize grip.
    expect(await offKitControls(dialog())).toEqual({ plain: [], grips: 0 });
    // Each field's label stands apart from its lock button.
    for (const field of ['shotSize', 'visualDescription']) {
      const lock = await boxOf(dialog().locator(`[data-testid="protect-${field}"]`));
      const label = await boxOf(dialog().locator(`[data-testid="protect-${field}"]`).locator('xpath=preceding-sibling::*[1]'));
      expect(lock.x - (label.x + label.width), field).toBeGreaterThanOrEqual(6);
    }
    // The only shot cannot be deleted: a dimmed icon that says why, not a button reading so.
    const remove = dialog().locator('[data-testid="delete-shot"]');
    expect(await remove.isDisabled()).toBe(true);
    expect(await remove.getAttribute('aria-label')).toBe(keepOne);
    expect((await remove.innerText()).trim()).toBe('');
    await shot('first-shot');

    await dialog().getByRole('button', { name: close, exact: true }).click();
    await dialog().waitFor({ state: 'detached' });
  });
});
