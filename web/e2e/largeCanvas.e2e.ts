// Opening a canvas larger than the view: only the cards in view are drawn (the
// editor used to draw every card once to find its handles), and an edge to a card
// not drawn yet ends where that card's handle turns out to be once it is drawn.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { canvasReady, inPage } from './support/canvas';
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
const count = 40;
const pitch = 400;

/** The end point of an edge's drawn path, in canvas coordinates. */
const edgeEnd = (id: string) =>
  page().evaluate((edgeId) => {
    const d = document.querySelector(`.react-flow__edge[data-id="${edgeId}"] path`)?.getAttribute('d') ?? '';
    const numbers = d.match(/-?\d+(\.\d+)?/g)?.map(Number) ?? [];
    return numbers.length >= 2 ? numbers.slice(-2) : null;
  }, id);

describe('a canvas larger than the view', () => {
  it('opens drawing only the cards in view, with edges ending on the handles of cards not drawn yet', async () => {
    await openApp(page(), host);
    const now = Date.now();
    await ipc(page(), 'upsert_project_record_v2', {
      projectId: 'wide-row',
      name: 'Wide row',
      createdAt: now,
      updatedAt: now,
      nodeCount: count,
      viewportJson: JSON.stringify({ x: 0, y: 0, zoom: 1 }),
      historyJson: '',
      designerJson: '',
      color: '',
      decisionRecordsJson: '[]',
      operationReceiptsJson: '[]',
      nodes: Array.from({ length: count }, (_, i) => ({
        nodeId: `n${i}`,
        nodeType: 'imageNode',
        positionX: i * pitch,
        positionY: 100 + (i % 2) * 120,
        width: 280,
        height: 200,
        parentId: null,
        dataJson: JSON.stringify({ displayName: `Node ${i}`, prompt: `picture ${i}` }),
      })),
      edges: Array.from({ length: count - 1 }, (_, i) => ({
        edgeId: `e${i}`,
        source: `n${i}`,
        target: `n${i + 1}`,
        sourceHandle: 'source',
        targetHandle: 'target',
        type: 'disconnectableEdge',
        dataJson: '{}',
      })),
    });
    await page().reload();
    await page().click('[data-testid="home-my-projects"]');
    const card = page().locator('[data-testid="project-card"]', { hasText: 'Wide row' });
    await card.waitFor();
    await page().evaluate(() => {
      const seen = window as unknown as { mostCards: number };
      seen.mostCards = 0;
      new MutationObserver(() => {
        seen.mostCards = Math.max(seen.mostCards, document.querySelectorAll('.react-flow__node').length);
      }).observe(document.body, { childList: true, subtree: true });
    });
    await card.click();
    await canvasReady(page());
    await page().locator('.react-flow__node[data-id="n0"]').waitFor();

    // The 1280 px page shows the first three or four cards of the row, never all forty.
    const drawn = await waitFor('the cards in view', async () => {
      const ids = await page().$$eval('.react-flow__node', (els) => els.map((el) => el.getAttribute('data-id')));
      return ids.length > 0 ? ids : null;
    });
    expect(drawn.length).toBeLessThan(8);
    expect(await page().evaluate(() => (window as unknown as { mostCards: number }).mostCards)).toBeLessThan(8);

    // The first card not drawn: the edge into it ends where its handle is estimated.
    const next = Math.max(...drawn.map((id) => Number(id!.slice(1)))) + 1;
    const edge = `e${next - 1}`;
    const estimated = await waitFor('the edge into the card not drawn', () => edgeEnd(edge));
    expect(await page().locator(`.react-flow__node[data-id="n${next}"]`).count()).toBe(0);

    // Brought into view, the card is drawn: the edge ends on its target handle as drawn, where it ended before.
    await inPage(page(), `(await import('/assets/automation.js')).mountedFlow().setViewport({ x: -${next * pitch - 400}, y: 0, zoom: 1 });`);
    await page().locator(`.react-flow__node[data-id="n${next}"] .react-flow__handle.target`).waitFor();
    const handlePoint = () =>
      page().evaluate((id) => {
        const handle = document.querySelector(`.react-flow__node[data-id="${id}"] .react-flow__handle.target`)!.getBoundingClientRect();
        const pane = document.querySelector('.react-flow__viewport')!.getBoundingClientRect();
        // The view is at zoom 1, so page pixels are canvas units from the viewport's origin.
        return [handle.left - pane.left, handle.top + handle.height / 2 - pane.top];
      }, `n${next}`);
    const drawnHandle = await handlePoint();
    await expect.poll(async () => {
      const end = await edgeEnd(edge);
      return !!end && Math.abs(end[0]! - drawnHandle[0]!) < 1.5 && Math.abs(end[1]! - drawnHandle[1]!) < 1.5;
    }).toBe(true);
    expect(Math.abs(estimated[0]! - drawnHandle[0]!)).toBeLessThan(1.5);
    expect(Math.abs(estimated[1]! - drawnHandle[1]!)).toBeLessThan(1.5);
  });
});
