// Canvas helpers of the end-to-end tests: reading the live stores through the
// page's automation entry, waiting for the canvas and its saves, and doing
// with the mouse what a user does (menus, drags from handles, node drags).
import type { Locator, Page } from 'playwright-core';

import { ipc } from './app';
import { waitFor } from './host';

/** Runs a script in the page with the interface's own stores in scope. */
export function inPage<T>(page: Page, script: string): Promise<T> {
  return page.evaluate(
    `(async () => { const { useProjectStore, useZezazeStore } = await import('/assets/automation.js'); ${script} })()`,
  ) as Promise<T>;
}

export interface NodeView {
  id: string;
  type: string;
  position: { x: number; y: number };
  parentId: string | null;
  selected: boolean;
  data: Record<string, unknown>;
}

export interface EdgeView {
  id: string;
  source: string;
  target: string;
  roles: string[];
}

export const canvasNodes = (page: Page) =>
  inPage<NodeView[]>(
    page,
    `return useZezazeStore.getState().nodes.map((n) => ({ id: n.id, type: n.type, position: n.position, parentId: n.parentId ?? null, selected: !!n.selected, data: JSON.parse(JSON.stringify(n.data)) }));`,
  );

export const canvasEdges = (page: Page) =>
  inPage<EdgeView[]>(
    page,
    `return useZezazeStore.getState().edges.map((e) => ({ id: e.id, source: e.source, target: e.target, roles: (e.data?.relations ?? []).map((r) => r.role) }));`,
  );

export const currentProjectId = (page: Page) => inPage<string | null>(page, `return useProjectStore.getState().currentProjectId;`);

/** Waits until a project is open and its canvas is ready (the opening overlay has gone). */
export async function canvasReady(page: Page): Promise<string> {
  await page.waitForSelector('[data-testid="zezaze-canvas"]');
  return waitFor('the canvas to be ready', () =>
    inPage<string | null>(page, `const p = useProjectStore.getState(); return p.currentProjectId && !p.isOpeningProject ? p.currentProjectId : null;`),
  );
}

/**
 * Waits until the canvas's view has come to rest (a fit or a zoom animates): the viewport's transform and the
 * nodes' boxes read the same on two frames in a row.
 */
export async function viewAtRest(page: Page): Promise<void> {
  let last = '';
  await waitFor('the view to come to rest', async (saw) => {
    const now = await page.evaluate(
      () =>
        new Promise<string>((done) =>
          requestAnimationFrame(() =>
            done(
              [document.querySelector('.react-flow__viewport')?.getAttribute('style') ?? '']
                .concat([...document.querySelectorAll('.react-flow__node')].map((n) => JSON.stringify(n.getBoundingClientRect())))
                .join('|'),
            ),
          ),
        ),
    );
    saw(now.slice(0, 200));
    const still = now === last;
    last = now;
    return still;
  }, undefined, 50);
}

/**
 * Brings a node into the middle of the canvas's view at zoom 1 and waits for the view to rest. A node added at a
 * fixed place can lie outside the view: the canvas does not draw it there, and a click on its controls reaches
 * nothing (or whatever lies over it once the browser scrolls it into sight).
 */
export async function showNode(page: Page, id: string): Promise<void> {
  await inPage(
    page,
    `const { mountedFlow } = await import('/assets/automation.js');
     const flow = mountedFlow();
     const node = flow.getInternalNode(${JSON.stringify(id)});
     if (!node) throw new Error('no node ' + ${JSON.stringify(id)} + ' on the canvas');
     // A node never drawn has no measured size yet: its declared one stands in.
     const width = node.measured.width ?? node.width ?? node.initialWidth ?? 0;
     const height = node.measured.height ?? node.height ?? node.initialHeight ?? 0;
     const at = node.internals.positionAbsolute;
     await flow.setCenter(at.x + width / 2, at.y + height / 2, { zoom: 1, duration: 0 });
     return null;`,
  );
  await nodeElement(page, id).waitFor();
  await viewAtRest(page);
}

/** The project as the host stores it. */
export const storedRecord = (page: Page, projectId: string) =>
  ipc<{ name: string; color: string; nodesJson: string; edgesJson: string; viewportJson: string } | null>(page, 'get_project_record', { projectId });

/** Waits until the host holds the canvas's nodes (ids, types, places) and edges. */
export async function savedAsShown(page: Page, projectId: string): Promise<void> {
  const key = (nodes: { id: string; type?: string; position: { x: number; y: number } }[]) =>
    nodes.map((n) => `${n.id}:${n.type}:${Math.round(n.position.x)},${Math.round(n.position.y)}`).sort().join('|');
  await waitFor('the canvas to be saved', async () => {
    const [record, nodes, edges] = await Promise.all([storedRecord(page, projectId), canvasNodes(page), canvasEdges(page)]);
    if (!record) return false;
    const storedNodes = JSON.parse(record.nodesJson) as { id: string; type?: string; position: { x: number; y: number } }[];
    const storedEdges = JSON.parse(record.edgesJson) as { id: string }[];
    return key(storedNodes) === key(nodes) && storedEdges.map((e) => e.id).sort().join() === edges.map((e) => e.id).sort().join();
  });
}

export const nodeElement = (page: Page, id: string) => page.locator(`.react-flow__node[data-id="${id}"]`);

/**
 * The canvas point under a point relative to the canvas's top left, by the view as shown: the store takes the
 * viewport only a little after the view rests, so right after a move it can still hold the one before.
 */
export const flowPointOf = (page: Page, x: number, y: number) =>
  inPage<{ x: number; y: number }>(
    page,
    `const { mountedFlow } = await import('/assets/automation.js'); const v = mountedFlow().getViewport(); return { x: (${x} - v.x) / v.zoom, y: (${y} - v.y) / v.zoom };`,
  );

/** A point of the canvas pane, in page pixels, from a point relative to the canvas's top left. */
export async function panePoint(page: Page, x: number, y: number): Promise<{ x: number; y: number }> {
  const box = await page.locator('[data-testid="zezaze-canvas"]').boundingBox();
  if (!box) throw new Error('no canvas');
  return { x: box.x + x, y: box.y + y };
}

/** Opens the add-node menu with a double click on empty canvas and chooses a type; answers the new node's id. */
export async function addNodeFromMenu(page: Page, at: { x: number; y: number }, type: string, how: 'dblclick' | 'contextmenu' = 'dblclick'): Promise<string> {
  const before = new Set((await canvasNodes(page)).map((n) => n.id));
  const point = await panePoint(page, at.x, at.y);
  if (how === 'dblclick') await page.mouse.dblclick(point.x, point.y);
  else await page.mouse.click(point.x, point.y, { button: 'right' });
  await page.click(`[data-testid="add-node-${type}"]`);
  return waitFor(`a new ${type}`, async () => (await canvasNodes(page)).find((n) => !before.has(n.id) && n.type === type)?.id);
}

async function centre(page: Page, selector: string) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`nothing at ${selector}`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Drags a connection from one node's source handle to another node's target handle. */
export async function connectByHandles(page: Page, sourceId: string, targetId: string): Promise<void> {
  const from = await centre(page, `.react-flow__node[data-id="${sourceId}"] .react-flow__handle.source`);
  const to = await centre(page, `.react-flow__node[data-id="${targetId}"] .react-flow__handle.target`);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x - 20, to.y, { steps: 8 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

/** Drags a node by its title bar by a distance in page pixels, with the keys held. */
export async function dragNode(page: Page, id: string, by: { x: number; y: number }, keys: string[] = []): Promise<void> {
  const box = await nodeElement(page, id).boundingBox();
  if (!box) throw new Error(`node ${id} is not shown`);
  const start = { x: box.x + 30, y: box.y + 12 };
  for (const key of keys) await page.keyboard.down(key);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + by.x, start.y + by.y, { steps: 10 });
  await page.mouse.up();
  for (const key of keys) await page.keyboard.up(key);
}

/** Drags a selection box on empty canvas from a pane point to the far corner of the listed nodes. */
export async function boxSelect(page: Page, from: { x: number; y: number }, ids: string[]): Promise<void> {
  let right = from.x;
  let bottom = from.y;
  for (const id of ids) {
    const box = await nodeElement(page, id).boundingBox();
    if (!box) throw new Error(`node ${id} is not shown`);
    right = Math.max(right, box.x + box.width / 2);
    bottom = Math.max(bottom, box.y + box.height / 2);
  }
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(right, bottom, { steps: 10 });
  await page.mouse.up();
}

/** Clicks a node's title bar (with Ctrl: adds it to the selection). */
export async function clickNode(page: Page, id: string, modifiers: ('Control' | 'Alt' | 'Shift')[] = []): Promise<void> {
  await nodeElement(page, id).click({ position: { x: 30, y: 12 }, modifiers });
}

/** A small PNG made in the page (64 x 48 unless told), as bytes. */
export const pngBytes = (page: Page, color: string, size = { width: 64, height: 48 }) =>
  page.evaluate(
    async ([fill, { width, height }]) => {
      const canvas = new OffscreenCanvas(width, height);
      const g = canvas.getContext('2d')!;
      g.fillStyle = fill;
      g.fillRect(0, 0, width, height);
      return [...new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer())];
    },
    [color, size] as const,
  );

/** Picks an option of a card's picker as a user does: its button, then the option in the list drawn into the page. */
export async function pickCardOption(page: Page, trigger: Locator, option: string | RegExp): Promise<void> {
  await trigger.click();
  await page.locator('[role="listbox"]').getByRole('option', { name: option, exact: true }).click();
  await page.locator('[role="listbox"]').waitFor({ state: 'detached' });
}
