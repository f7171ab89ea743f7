// A user's path through the canvas: create a project from the home screen, add
// nodes from the menu, connect them with a chosen role, move, align, tidy and
// group them, undo and redo with the keys, copy, paste and Alt-duplicate,
// paste and drop images, and find everything again after a reload. Screenshots
// of the canvas in both themes are kept in test-output.
import { execFileSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { skipOnboarding } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import {
  addNodeFromMenu,
  boxSelect,
  canvasEdges,
  canvasNodes,
  canvasReady,
  clickNode,
  connectByHandles,
  dragNode,
  inPage,
  nodeElement,
  panePoint,
  pngBytes,
  savedAsShown,
  viewAtRest,
} from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;
let projectId = '';
const ids: Record<string, string> = {};

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  await skipOnboarding(host);
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.origin });
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const page = () => browser.page;
const node = async (id: string) => (await canvasNodes(page())).find((n) => n.id === id)!;
const onGrid = (v: number) => Math.abs(v % 60) === 0;

/** A click on empty canvas (its top left corner stays clear when the view fits the nodes) clears the selection. */
async function clickEmptyCanvas() {
  const at = await panePoint(page(), 16, 100);
  await page().mouse.click(at.x, at.y);
  await waitFor('nothing selected', async () => !(await canvasNodes(page())).some((n) => n.selected));
}

/** Sets the zoom with the slider that opens from the zoom percentage. */
async function zoomWithSlider(percent: number) {
  await page().click('[data-testid="zoom-percent"]');
  // Nothing lies over the opened slider (the minimap beside the controls once did).
  const slider = page().locator('input[type="range"]');
  const box = (await slider.boundingBox())!;
  expect(await page().evaluate(({ x, y }) => document.elementFromPoint(x, y)?.getAttribute('type'), { x: box.x + box.width / 2, y: box.y + box.height / 2 })).toBe('range');
  await slider.fill(String(percent));
  await page().click('[data-testid="zoom-percent"]');
  await waitFor('the zoom', async () => (await page().locator('[data-testid="zoom-percent"]').innerText()) === `${percent}%`);
}

/** Moves the view so the element's centre is at the canvas's middle column and `y` (an expression of `pane`), at `zoom`. */
async function placeInView(selector: string, zoom: number, y: string) {
  await inPage(
    page(),
    `const { mountedFlow } = await import('/assets/automation.js'); const flow = mountedFlow();
     const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
     const pane = document.querySelector('[data-testid="zezaze-canvas"]').getBoundingClientRect();
     const v = flow.getViewport();
     const fx = (r.left + r.width / 2 - pane.left - v.x) / v.zoom; const fy = (r.top + r.height / 2 - pane.top - v.y) / v.zoom;
     flow.setViewport({ x: pane.width / 2 - fx * ${zoom}, y: ${y} - fy * ${zoom}, zoom: ${zoom} });`,
  );
}

describe('canvas', () => {
  it('creates a project from the home screen and adds nodes from the add-node menu', async () => {
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Canvas path');
    await page().keyboard.press('Enter');
    projectId = await canvasReady(page());
    await page().waitForSelector('[data-testid="empty-hint"]');

    // Double click: the full menu, in its three sections.
    const point = await panePoint(page(), 240, 300);
    await page().mouse.dblclick(point.x, point.y);
    const menu = page().locator('[data-testid="add-node-menu"]');
    await expect.poll(() => menu.innerText()).toMatch(/Upload[\s\S]*AI Generate[\s\S]*Tools/);
    await page().click('[data-testid="add-node-uploadNode"]');
    ids.image = await waitFor('the image node', async () => (await canvasNodes(page())).find((n) => n.type === 'uploadNode')?.id);
    // A context menu on empty canvas offers the same menu.
    ids.video = await addNodeFromMenu(page(), { x: 760, y: 300 }, 'videoGenNode', 'contextmenu');

    expect((await canvasNodes(page())).map((n) => n.type).sort()).toEqual(['uploadNode', 'videoGenNode']);
    await expect.poll(() => page().locator('.react-flow__node').count()).toBe(2);
    await savedAsShown(page(), projectId);
  });

  it('connects two nodes and asks what the connection is for', async () => {
    await connectByHandles(page(), ids.image!, ids.video!);
    const dialog = page().locator('[data-testid="role-choice-dialog"]');
    await dialog.waitFor();
    expect(await dialog.locator('button').allInnerTexts()).toEqual(['Video first frame', 'Video last frame', 'Video image reference']);
    await page().click('[data-testid="role-image-to-video-first-frame"]');

    await waitFor('the edge', async () => (await canvasEdges(page())).length === 1);
    expect(await canvasEdges(page())).toMatchObject([{ source: ids.image, target: ids.video, roles: ['image-to-video-first-frame'] }]);
    await expect.poll(() => page().locator('[data-testid="edge-label"]').first().innerText()).toBe('Video first frame');
    await savedAsShown(page(), projectId);
  });

  it('starts a connection from a press inside the drawn circle of a handle at every zoom', async () => {
    const handle = page().locator(`.react-flow__node[data-id="${ids.video}"] .react-flow__handle.target`);
    const before = (await node(ids.video!)).position;
    for (const zoom of [0.1, 0.25, 0.5, 1, 1.5, 2.5, 5]) {
      // The handle in the middle of the canvas at this zoom.
      await placeInView(`.react-flow__node[data-id="${ids.video}"] .react-flow__handle.target`, zoom, 'pane.height / 2');
      await viewAtRest(page());
      const box = (await handle.boundingBox())!;
      const radius = box.width / 2;
      const cx = box.x + radius;
      const cy = box.y + box.height / 2;
      // The centre, and points inside the circle towards each side.
      for (const [dx, dy] of [[0, 0], [-0.6, 0], [0.6, 0], [0, -0.6], [0, 0.6]] as const) {
        const at = { x: cx + dx * radius, y: cy + dy * radius };
        await page().mouse.move(at.x, at.y);
        await page().mouse.down();
        await page().mouse.move(at.x - 40, at.y + 30, { steps: 4 });
        const connecting = await page().locator('.react-flow__connection').count();
        await page().mouse.up();
        await page().keyboard.press('Escape');
        expect(connecting, `zoom ${zoom} at ${dx},${dy}`).toBe(1);
      }
    }
    expect((await node(ids.video!)).position).toEqual(before);
    expect(await canvasEdges(page())).toHaveLength(1);
    await page().keyboard.press('x');
    await viewAtRest(page());
  });

  // A node selected before the label was clicked used to be what Delete removed.
  it('removes no node with Delete after a click on an edge label', async () => {
    await page().click(`.react-flow__node[data-id="${ids.image}"]`);
    await waitFor('the image node selected', async () => (await node(ids.image!)).selected);
    const label = page().locator('[data-testid="edge-label"] button').first();
    await label.click();
    await page().locator('[data-testid="relationship-details"]').waitFor();
    await page().keyboard.press('Delete');
    await viewAtRest(page());
    expect((await canvasNodes(page())).map((n) => n.id).sort()).toEqual([ids.image, ids.video].sort());
    expect(await canvasEdges(page())).toHaveLength(1);
    await label.click();
    await page().locator('[data-testid="relationship-details"]').waitFor({ state: 'detached' });
  });

  it('keeps the relationship details inside the canvas when the label is near its bottom', async () => {
    const label = page().locator('[data-testid="edge-label"] button').first();
    // The label 40 px above the canvas's bottom edge, at zoom 1.
    await placeInView('[data-testid="edge-label"]', 1, 'pane.height - 40');
    await viewAtRest(page());
    await label.click();
    const details = page().locator('[data-testid="relationship-details"]');
    await details.waitFor();
    await expect.poll(() => details.getAttribute('data-placement')).toBe('above');
    const canvas = (await page().locator('[data-testid="zezaze-canvas"]').boundingBox())!;
    const box = (await details.boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(canvas.y + canvas.height);
    expect(box.y).toBeGreaterThanOrEqual(canvas.y);
    await label.click();
    await details.waitFor({ state: 'detached' });
    await page().keyboard.press('x');
    await viewAtRest(page());
  });

  it('moves a node onto the grid, aligns, tidies up and groups the selection', async () => {
    const before = await node(ids.video!);
    await dragNode(page(), ids.video!, { x: 37, y: 133 });
    const moved = await waitFor('the drop', async () => {
      const n = await node(ids.video!);
      return n.position.y !== before.position.y ? n : undefined;
    });
    expect(onGrid(moved.position.x) && onGrid(moved.position.y)).toBe(true);

    await clickNode(page(), ids.image!);
    await clickNode(page(), ids.video!, ['Control']);
    await page().waitForSelector('[data-testid="align-toolbar"]');
    // Distribution needs three nodes.
    expect(await page().locator('[data-testid="align-distribute-h"]').isDisabled()).toBe(true);
    await page().click('[data-testid="align-align-top"]');
    await waitFor('the alignment', async () => (await node(ids.image!)).position.y === (await node(ids.video!)).position.y);

    const aligned = await canvasNodes(page());
    await page().click('[data-testid="tidy-up"]');
    await waitFor('the tidy-up', async () => JSON.stringify((await canvasNodes(page())).map((n) => n.position)) !== JSON.stringify(aligned.map((n) => n.position)));
    await page().keyboard.press('x');
    await viewAtRest(page());

    await clickEmptyCanvas();
    // A drag on empty canvas draws a box that selects the nodes it reaches.
    await boxSelect(page(), await panePoint(page(), 16, 100), [ids.image!, ids.video!]);
    await waitFor('the box selection', async () => (await canvasNodes(page())).filter((n) => n.selected).length === 2);
    await page().keyboard.press('Control+g');
    const group = await waitFor('the group', async () => (await canvasNodes(page())).find((n) => n.type === 'groupNode'));
    ids.group = group.id;
    expect((await node(ids.image!)).parentId).toBe(group.id);
    expect((await node(ids.video!)).parentId).toBe(group.id);
    await savedAsShown(page(), projectId);
  });

  it('undoes and redoes with the keys', async () => {
    await page().keyboard.press('Control+z');
    await waitFor('the group to go', async () => !(await canvasNodes(page())).some((n) => n.type === 'groupNode'));
    expect((await node(ids.image!)).parentId).toBeNull();
    await page().keyboard.press('Control+y');
    await waitFor('the group to return', async () => (await canvasNodes(page())).some((n) => n.id === ids.group));
    expect((await node(ids.image!)).parentId).toBe(ids.group);
    await page().keyboard.press('Control+z');
    await page().keyboard.press('Control+Shift+z');
    await waitFor('the group again', async () => (await canvasNodes(page())).some((n) => n.id === ids.group));
    await savedAsShown(page(), projectId);
  });

  it('copies and pastes nodes with their connection, and duplicates with Alt-drag', async () => {
    await clickEmptyCanvas();
    await clickNode(page(), ids.image!);
    await clickNode(page(), ids.video!, ['Control']);
    await page().keyboard.press('Control+c');
    await page().keyboard.press('Control+v');
    const copies = await waitFor('the pasted copies', async () => {
      const nodes = await canvasNodes(page());
      return nodes.length === 5 ? nodes.filter((n) => ![ids.image, ids.video, ids.group].includes(n.id)) : undefined;
    });
    expect(copies.map((n) => n.type).sort()).toEqual(['uploadNode', 'videoGenNode']);
    const copiedImage = copies.find((n) => n.type === 'uploadNode')!;
    const copiedVideo = copies.find((n) => n.type === 'videoGenNode')!;
    expect(await canvasEdges(page())).toContainEqual(
      expect.objectContaining({ source: copiedImage.id, target: copiedVideo.id, roles: ['image-to-video-first-frame'] }),
    );

    await page().keyboard.press('x');
    await viewAtRest(page());
    const original = await node(copiedVideo.id);
    await dragNode(page(), copiedVideo.id, { x: 0, y: 160 }, ['Alt']);
    const duplicate = await waitFor('the Alt copy', async () => (await canvasNodes(page())).find((n) => n.type === 'videoGenNode' && ![ids.video, copiedVideo.id].includes(n.id)));
    expect((await node(copiedVideo.id)).position).toEqual(original.position);
    expect(duplicate.position.y).toBeGreaterThan(original.position.y);
    expect(duplicate.selected).toBe(true);
    ids.altCopy = duplicate.id;
    await savedAsShown(page(), projectId);
  });

  it('draws the canvas in both themes', async () => {
    await page().keyboard.press('x');
    await viewAtRest(page());
    await clickNode(page(), ids.altCopy!);
    await screenshot(page(), 'canvas-dark');
    await page().click('[data-testid="rail-theme"]');
    await waitFor('the light theme', () => page().evaluate(() => !document.documentElement.classList.contains('dark')));
    await page().waitForTimeout(300);
    await screenshot(page(), 'canvas-light');
    await page().click('[data-testid="rail-theme"]');
  });

  it('pastes an image from the clipboard into a selected empty upload node', async () => {
    // Far out, the corners of the canvas are empty.
    await zoomWithSlider(10);
    const before = (await canvasNodes(page())).length;
    const empty = await addNodeFromMenu(page(), { x: 140, y: 140 }, 'uploadNode');
    await nodeElement(page(), empty).click({ position: { x: 6, y: 4 } });
    await waitFor('the upload node to be selected', async () => (await node(empty)).selected);

    const bytes = await pngBytes(page(), '#e11d48');
    await page().evaluate(async (data) => {
      const blob = new Blob([new Uint8Array(data)], { type: 'image/png' });
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    }, bytes);
    await page().keyboard.press('Control+v');
    const filled = await waitFor('the pasted image', async () => {
      const n = await node(empty);
      return typeof n.data.imageUrl === 'string' && n.data.imageUrl.startsWith('asset:') ? n : undefined;
    });
    expect(typeof filled.data.sourceFileName).toBe('string');
    // Ctrl+V went to the image: no nodes were pasted.
    expect((await canvasNodes(page())).length).toBe(before + 1);
    await nodeElement(page(), empty).locator('[data-testid="node-image"]').waitFor();
    ids.pasted = empty;
  });

  it('drops an image file on empty canvas as a new upload node', async () => {
    const before = new Set((await canvasNodes(page())).map((n) => n.id));
    const bytes = await pngBytes(page(), '#22c55e');
    const at = await panePoint(page(), 1080, 140);
    await page().evaluate(
      ({ data, x, y }) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(data)], 'meadow.png', { type: 'image/png' }));
        const target = document.elementFromPoint(x, y)!;
        for (const type of ['dragenter', 'dragover', 'drop']) {
          target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: transfer }));
        }
      },
      { data: bytes, x: at.x, y: at.y },
    );
    const dropped = await waitFor('the dropped image', async () => {
      const n = (await canvasNodes(page())).find((x) => !before.has(x.id));
      return n && typeof n.data.imageUrl === 'string' && n.data.imageUrl.startsWith('asset:') ? n : undefined;
    });
    expect(dropped).toMatchObject({ type: 'uploadNode', selected: true, data: { sourceFileName: 'meadow.png' } });
    await nodeElement(page(), dropped.id).locator('[data-testid="node-image"]').waitFor();
    ids.dropped = dropped.id;
    await savedAsShown(page(), projectId);
  });

  it('drops a video too large to read whole and keeps it as stored media', async () => {
    // A real clip over the page's in-memory limit (32 MiB): two seconds of noise, repeated without encoding.
    const piece = join(host.tmp, 'noise.mp4');
    const clip = join(host.tmp, 'long take.mp4');
    const ffmpeg = (args: string[]) => execFileSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=2,noise=alls=100:allf=t', '-c:v', 'mpeg4', '-q:v', '2', piece]);
    ffmpeg(['-stream_loop', '3', '-i', piece, '-c', 'copy', clip]);
    const size = statSync(clip).size;
    expect(size).toBeGreaterThan(33 * 1024 * 1024);
    // The file reaches the page as a user's file does, through a file input, and is dropped from there.
    await page().evaluate(() => {
      const input = Object.assign(document.createElement('input'), { type: 'file', id: 'drop-source' });
      input.hidden = true;
      document.body.append(input);
    });
    await page().locator('#drop-source').setInputFiles(clip);
    const before = new Set((await canvasNodes(page())).map((n) => n.id));
    const at = await panePoint(page(), 1080, 420);
    await page().evaluate(
      ({ x, y }) => {
        const input = document.getElementById('drop-source') as HTMLInputElement;
        const transfer = new DataTransfer();
        transfer.items.add(input.files![0]!);
        input.remove();
        const target = document.elementFromPoint(x, y)!;
        for (const type of ['dragenter', 'dragover', 'drop']) {
          target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: transfer }));
        }
      },
      { x: at.x, y: at.y },
    );
    const dropped = await waitFor(
      'the stored video',
      async () => {
        const n = (await canvasNodes(page())).find((x) => !before.has(x.id));
        return n && typeof n.data.videoUrl === 'string' && n.data.videoUrl.startsWith('asset:') ? n : undefined;
      },
    );
    expect(dropped).toMatchObject({ type: 'uploadVideoNode', data: { sourceFileName: 'long take.mp4', fileSize: size } });
    await savedAsShown(page(), projectId);
  });

  it('finds everything saved after a reload', async () => {
    const view = async () => {
      const nodes = await canvasNodes(page());
      return {
        nodes: nodes.map((n) => ({ id: n.id, type: n.type, position: n.position, parentId: n.parentId, imageUrl: n.data.imageUrl ?? null })).sort((a, b) => a.id.localeCompare(b.id)),
        edges: (await canvasEdges(page())).sort((a, b) => a.id.localeCompare(b.id)),
      };
    };
    await savedAsShown(page(), projectId);
    const before = await view();
    expect(before.nodes.map((n) => n.id)).toEqual(expect.arrayContaining([ids.group, ids.altCopy, ids.pasted, ids.dropped]));

    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    await page().click('[data-testid="home-my-projects"]');
    await page().locator('[data-testid="project-card"]', { hasText: 'Canvas path' }).click();
    await canvasReady(page());
    expect(await view()).toEqual(before);
    await nodeElement(page(), ids.pasted!).locator('[data-testid="node-image"]').waitFor();
    await inPage(page(), 'return null;');
  });

  it('keeps an edit made just before the page goes away', async () => {
    await savedAsShown(page(), projectId);
    // The reload comes well within the edit's save delay.
    await inPage(page(), `useZezazeStore.getState().updateNodeData(${JSON.stringify(ids.video)}, { displayName: 'Last words' }); return null;`);
    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    await page().click('[data-testid="home-my-projects"]');
    await page().locator('[data-testid="project-card"]', { hasText: 'Canvas path' }).click();
    await canvasReady(page());
    expect((await node(ids.video!)).data.displayName).toBe('Last words');
  });
});
