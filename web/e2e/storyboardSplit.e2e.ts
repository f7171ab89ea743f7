// The storyboard split node against the served host in Chromium: a real 2 x 2
// grid cut by the host into four frames, frame 1 dropped on frame 3 (order 2,
// 3, 1, 4), the merge as "切割导出" whose PNG carries the grid, and the
// frame-by-frame download into the folder the (scripted) dialog picks, in a
// sub-folder named after the project. Chinese with the dark theme.
import { mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, skipOnboarding } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasEdges, canvasNodes, canvasReady, inPage, nodeElement } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;
let outDir = '';
const page = () => browser.page;

beforeAll(async () => {
  const root = mkdtempSync(join(tmpdir(), 'vz-split-'));
  outDir = join(root, 'out');
  mkdirSync(outDir);
  const answers = join(root, 'answers.json');
  writeFileSync(answers, JSON.stringify([outDir]));
  host = await startHost({ env: { VZ_SERVE_DIALOG_ANSWERS: answers } });
  browser = await openBrowser({ languages: 'zh-CN', colorScheme: 'dark' });
  await skipOnboarding(host);
  await openApp(page(), host);
  await page().click('[data-testid="home-new-project"]');
  await page().fill('[data-testid="project-name-input"]', 'Trip');
  await page().keyboard.press('Enter');
  await canvasReady(page());
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

/** A 2 x 2 grid of four colours, 128 x 96, as a PNG data URL. */
const gridPng = (p: Page) =>
  p.evaluate(async () => {
    const canvas = new OffscreenCanvas(128, 96);
    const g = canvas.getContext('2d')!;
    ['#e11d48', '#16a34a', '#2563eb', '#eab308'].forEach((fill, i) => {
      g.fillStyle = fill;
      g.fillRect((i % 2) * 64, Math.floor(i / 2) * 48, 64, 48);
    });
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return `data:image/png;base64,${btoa(text)}`;
  });

const frameIds = async (id: string) =>
  ((await inPage<{ id: string; order: number }[]>(page(), `return useZezazeStore.getState().nodes.find((n) => n.id === ${JSON.stringify(id)}).data.frames;`)) ?? [])
    .sort((a, b) => a.order - b.order)
    .map((f) => f.id);

describe('storyboard split node', () => {
  let splitId = '';

  it('reorders the frames of a real grid by dragging frame 1 onto frame 3', async () => {
    const grid = await gridPng(page());
    const tiles = await ipc<string[]>(page(), 'split_image_source', { source: grid, rows: 2, cols: 2, lineThickness: 0 });
    expect(tiles).toHaveLength(4);
    const frames = tiles.map((imageUrl, order) => ({ id: `f${order + 1}`, order, imageUrl, previewImageUrl: imageUrl, aspectRatio: '4:3', note: order === 0 ? 'Dawn:  pier' : '' }));
    splitId = await inPage<string>(
      page(),
      `const s = useZezazeStore.getState();
       const source = s.addNode('uploadNode', { x: 0, y: 100 }, { imageUrl: ${JSON.stringify(grid)} });
       return s.addStoryboardSplitNode(source, 2, 2, ${JSON.stringify(frames)}, '4:3');`,
    );
    const node = nodeElement(page(), splitId);
    await node.locator('[data-testid="storyboard-frame"]').first().waitFor();
    expect(await node.locator('.storyboard-node__format').innerText()).toBe('2 行 × 2 列（4 帧）');
    const box = async (n: number) => (await node.locator('.storyboard-frame__image').nth(n).boundingBox())!;
    const from = await box(0);
    const to = await box(2);
    await page().mouse.move(from.x + 10, from.y + 10);
    await page().mouse.down();
    await page().mouse.move(to.x + 12, to.y + 12, { steps: 6 });
    await page().mouse.up();
    await waitFor('the new order', async () => ((await frameIds(splitId)).join() === 'f2,f3,f1,f4' ? true : undefined));
    await screenshot(page(), 'storyboard-split-dark');
  });

  it('renames in place and opens its settings whole above the bar, not clipped by the card', async () => {
    const node = nodeElement(page(), splitId);
    await node.locator('[data-testid="storyboard-title"]').dblclick();
    await node.locator('[data-testid="storyboard-title-input"]').fill('Pier frames');
    await page().keyboard.press('Enter');
    await waitFor('the new title', async () => ((await canvasNodes(page())).find((n) => n.id === splitId)?.data.displayName === 'Pier frames' ? true : undefined));
    await node.locator('[data-testid="storyboard-export-settings"]').click();
    const settings = page().locator('[data-testid="storyboard-settings"]');
    await settings.waitFor();
    const panel = (await settings.boundingBox())!;
    const bar = (await node.locator('.storyboard-node__bar').boundingBox())!;
    const card = (await node.boundingBox())!;
    // Drawn above the bar in the page: the card clips what leaves it.
    expect(panel.y + panel.height).toBeLessThanOrEqual(bar.y + 1);
    expect(await settings.evaluate((el) => el.closest('.react-flow__node') === null)).toBe(true);
    await screenshot(page(), 'storyboard-settings-dark');
    await page().mouse.click(card.x + card.width + 200, card.y + 10);
    await settings.waitFor({ state: 'detached' });
  });

  it('merges into "切割导出", whose picture holds the grid and the notes in order', async () => {
    await nodeElement(page(), splitId).locator('[data-testid="storyboard-merge"]').click();
    const merged = await waitFor('the merged node', async () => (await canvasNodes(page())).find((n) => n.type === 'exportImageNode'));
    expect(merged.data.displayName).toBe('切割导出');
    expect(merged.data.resultKind).toBe('storyboardSplitExport');
    expect((await canvasEdges(page())).some((e) => e.source === splitId && e.target === merged.id)).toBe(true);
    const metadata = await ipc<{ gridRows: number; gridCols: number; frameNotes: string[] }>(page(), 'read_storyboard_image_metadata', { source: merged.data.imageUrl });
    expect(metadata).toEqual({ gridRows: 2, gridCols: 2, frameNotes: ['', '', 'Dawn:  pier', ''] });
    const info = await ipc<{ width: number; height: number }>(page(), 'inspect_local_image', { source: merged.data.imageUrl });
    expect(info.width).toBeGreaterThan(info.height);
  });

  it('downloads frame by frame into the picked folder, one sub-folder named after the project', async () => {
    await nodeElement(page(), splitId).locator('[data-testid="storyboard-pack"]').click();
    await page().waitForSelector('[data-testid="storyboard-pack-path"], [data-testid="storyboard-error"]');
    expect(await page().locator('[data-testid="storyboard-error"]').allInnerTexts()).toEqual([]);
    expect(await page().locator('[data-testid="storyboard-pack-path"]').innerText()).toBe(`保存位置：${join(outDir, 'Trip')}`);
    expect(readdirSync(join(outDir, 'Trip')).sort()).toEqual(['Trip_01.png', 'Trip_02.png', 'Trip_03_Dawn pier.png', 'Trip_04.png']);
    const receipts = await inPage<{ fileName: string }[]>(page(), `return useZezazeStore.getState().nodes.find((n) => n.id === ${JSON.stringify(splitId)}).data.lastLocalExports;`);
    expect(receipts.map((r) => r.fileName)).toEqual(['Trip_01.png', 'Trip_02.png', 'Trip_03_Dawn pier.png', 'Trip_04.png']);
    await screenshot(page(), 'storyboard-pack-dark');
  });
});
