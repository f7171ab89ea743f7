// A project's graph and undo history survive a reload: the page creates a
// project, changes its graph through the canvas store, and after a reload
// opens it from the project list and finds the same graph and history.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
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

/** What the canvas shows, in a form that compares across a reload. */
interface CanvasView {
  projectId: string | null;
  opening: boolean;
  nodes: { id: string; type: string; position: { x: number; y: number }; data: Record<string, unknown> }[];
  edges: { id: string; source: string; target: string; relations: string[]; slot: unknown }[];
  past: number;
  future: number;
}

/** Runs a script in the page with the interface's own stores. */
function inPage<T>(script: string): Promise<T> {
  return browser.page.evaluate(
    `(async () => { const { useProjectStore, useZezazeStore } = await import('/assets/automation.js'); ${script} })()`,
  ) as Promise<T>;
}

const canvasView = () =>
  inPage<CanvasView>(`
    const z = useZezazeStore.getState();
    const p = useProjectStore.getState();
    const plain = (d) => JSON.parse(JSON.stringify(d));
    return {
      projectId: p.currentProjectId,
      opening: p.isOpeningProject,
      nodes: z.nodes.map((n) => ({ id: n.id, type: n.type, position: n.position, data: plain(n.data) })),
      edges: z.edges.map((e) => ({ id: e.id, source: e.source, target: e.target, relations: (e.data?.relations ?? []).map((r) => r.role), slot: e.data?.inputSlot ?? null })),
      past: z.history.past.length,
      future: z.history.future.length,
    };`);

const storedRecord = (projectId: string) =>
  ipc<{ nodesJson: string; edgesJson: string; historyJson: string } | null>(browser.page, 'get_project_record', { projectId });

describe('projects', () => {
  it('keeps the graph and the undo history of a project across a reload', async () => {
    const { page } = browser;
    await openApp(page, host);
    await page.keyboard.press('Control+n');
    const name = page.getByPlaceholder('Enter project name');
    await name.fill('Persisted film');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="navigation-rail"]');
    await waitFor('the new project to be ready', async () => {
      const view = await canvasView();
      return view.projectId !== null && !view.opening;
    });

    // Four changes, each one undo step: a note, an image node, their connection, a drag of the note.
    await inPage(`
      const z = useZezazeStore.getState();
      const note = z.addNode('textNode', { x: 0, y: 0 }, { displayName: 'Opening line', transmitDefault: true });
      const image = z.addNode('imageNode', { x: 600, y: 0 }, { prompt: 'a lighthouse at dusk' });
      useZezazeStore.getState().onConnect({ source: note, target: image, sourceHandle: 'source', targetHandle: 'target' });
      useZezazeStore.getState().onNodesChange([{ type: 'position', id: note, position: { x: 120, y: 240 }, dragging: false }]);
    `);
    const before = await canvasView();
    expect(before.nodes).toHaveLength(2);
    expect(before.edges[0]).toMatchObject({ relations: ['generation-text-slot'], slot: { kind: 'main-prompt', index: 0, transmit: true } });
    expect(before.past).toBe(4);
    const projectId = before.projectId!;

    // The save reaches the host by itself.
    await waitFor('the graph in the store', async () => {
      const record = await storedRecord(projectId);
      if (!record) return false;
      const nodes = JSON.parse(record.nodesJson) as { position: { x: number } }[];
      return nodes.length === 2 && nodes.some((n) => n.position.x === 120) && JSON.parse(record.historyJson).past.length === 4;
    });

    await page.reload();
    await page.waitForSelector('[data-testid="home-screen"]');
    await page.click('[data-testid="home-my-projects"]');
    await page.getByRole('button', { name: 'Persisted film' }).click();
    await waitFor('the project to open', async () => {
      const view = await canvasView();
      return view.projectId === projectId && !view.opening;
    });
    expect(await page.locator('[data-testid="title-text"]').innerText()).toBe('Persisted film - Vellumora Vurevo');

    const after = await canvasView();
    expect(after.nodes).toEqual(before.nodes);
    expect(after.edges).toEqual(before.edges);
    expect([after.past, after.future]).toEqual([4, 0]);

    // Undo walks the same steps back: the drag first (the note returns to where it was), then the connection.
    const undone = await inPage<{ note: { x: number; y: number }; edges: number; nodes: number }>(`
      const z = useZezazeStore.getState();
      z.undo();
      const afterDrag = useZezazeStore.getState();
      const note = afterDrag.nodes.find((n) => n.type === 'textNode').position;
      afterDrag.undo();
      const s = useZezazeStore.getState();
      return { note, edges: s.edges.length, nodes: s.nodes.length };
    `);
    expect(undone).toEqual({ note: { x: 0, y: 0 }, edges: 0, nodes: 2 });
  });
});
