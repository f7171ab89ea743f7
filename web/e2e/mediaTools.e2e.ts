// The media tools from the node toolbar against the served host with real
// FFmpeg: trim a video into a connected result node, cancel a long run and
// find nothing added, crop an image to 16:9, annotate with undo and redo,
// open the split editor at a storyboard's own grid, and normalise audio. One
// browser runs in English with the light theme, one in Chinese with the dark.
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart, ipc } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasEdges, canvasNodes, canvasReady, clickNode, inPage } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { makeClip } from './support/media';

let host: HostRun;
const clips: Record<string, string> = {};

const clipOf = (name: string, args: string[]) => makeClip(join(host.tmp, 'clips'), name, args);

beforeAll(async () => {
  host = await startHost();
  clips.video = clipOf('av.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3', '-f', 'lavfi', '-i', 'sine=duration=3', '-c:v', 'mpeg4', '-c:a', 'aac', '-shortest']);
  clips.long = clipOf('long.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=640x480:rate=25:duration=20', '-c:v', 'mpeg4']);
  clips.audio = clipOf('tone.wav', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=2']);
  clips.wide = clipOf('wide.png', ['-f', 'lavfi', '-i', 'testsrc=size=1600x900:duration=1', '-frames:v', '1']);
  clips.board = clipOf('board.png', ['-f', 'lavfi', '-i', 'testsrc=size=800x400:duration=1', '-frames:v', '1']);
});
afterAll(async () => {
  await host?.stop();
});

/** One host command from the page (the page holds the session). */
const call = ipc;

async function newProject(page: Page, name: string): Promise<void> {
  await page.click('[data-testid="home-new-project"]');
  await page.fill('[data-testid="project-name-input"]', name);
  await page.keyboard.press('Enter');
  await canvasReady(page);
}

/** Adds a node with the given data at a point of the canvas; answers its id. */
const addNode = (page: Page, type: string, x: number, data: Record<string, unknown>) =>
  inPage<string>(page, `return useZezazeStore.getState().addNode(${JSON.stringify(type)}, { x: ${x}, y: 120 }, ${JSON.stringify(data)});`);

/** An empty canvas, so the next node is in view. */
const clearCanvas = (page: Page) => inPage<void>(page, `useZezazeStore.getState().clearZezaze();`);

async function openTool(page: Page, nodeId: string, tool: string): Promise<void> {
  await clickNode(page, nodeId);
  await page.click('[data-testid="node-toolbar-tools"]');
  await page.click(`[data-testid="node-tool-${tool}"]`);
  await page.waitForSelector(`[data-testid="tool-dialog"][data-tool-type="${tool}"]`);
}

async function setTheme(page: Page, dark: boolean): Promise<void> {
  const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
  if ((await isDark()) !== dark) await page.click('[data-testid="rail-theme"]');
  await waitFor('the theme', async () => (await isDark()) === dark);
}

const newNodesOf = async (page: Page, type: string, before: Set<string>) =>
  (await canvasNodes(page)).filter((n) => n.type === type && !before.has(n.id));

describe('media tools in English, light theme', () => {
  let browser: BrowserRun;
  const page = () => browser.page;

  beforeAll(async () => {
    await freshStart(host);
    browser = await openBrowser({ languages: 'en-US', colorScheme: 'light' });
    await openApp(page(), host);
    await newProject(page(), 'Media tools');
    await setTheme(page(), false);
  });
  afterAll(async () => browser?.close());

  it('trims a video into a connected result with the probed duration and size', async () => {
    const videoUrl = await call<string>(page(), 'persist_media_source', { source: clips.video, mediaType: 'video', copyToStorage: true, category: 'uploaded', selectedDir: null });
    const id = await addNode(page(), 'uploadVideoNode', 100, { videoUrl, duration: 3 });
    await openTool(page(), id, 'trim-video');
    expect(await page().innerText('[data-testid="tool-dialog-title"]')).toBe('Trim Video Tool');
    await page().waitForSelector('text=FFmpeg ready');
    await page().fill('[data-testid="tool-field-startSeconds"]', '1');
    await page().fill('[data-testid="tool-field-endSeconds"]', '2.5');
    await page().click('[data-testid="tool-dialog-apply"]');
    const result = await waitFor('the trimmed video node', async () => (await canvasNodes(page())).find((n) => n.type === 'exportVideoNode'));
    expect(result.data.displayName).toBe('Trimmed Video');
    expect(result.data.resolution).toBe('320x240');
    expect(Math.abs((result.data.duration as number) - 1.5)).toBeLessThan(0.15);
    expect((await canvasEdges(page())).some((e) => e.source === id && e.target === result.id)).toBe(true);
    await screenshot(page(), 'media-tools-trim-light');
  });

  it('adds nothing when a running task is cancelled', async () => {
    const videoUrl = await call<string>(page(), 'persist_media_source', { source: clips.long, mediaType: 'video', copyToStorage: true, category: 'uploaded', selectedDir: null });
    const id = await addNode(page(), 'uploadVideoNode', 700, { videoUrl, duration: 20 });
    const before = new Set((await canvasNodes(page())).map((n) => n.id));
    await openTool(page(), id, 'speed-video');
    await page().fill('[data-testid="tool-field-speed"]', '0.25');
    await page().click('[data-testid="tool-dialog-apply"]');
    await waitFor('the run', async () => (await page().innerText('[data-testid="tool-dialog-cancel"]')) === 'Cancel processing');
    await page().click('[data-testid="tool-dialog-cancel"]');
    await page().waitForSelector('[data-testid="tool-dialog"]', { state: 'detached' });
    await new Promise((done) => setTimeout(done, 1500));
    expect((await canvasNodes(page())).filter((n) => !before.has(n.id))).toEqual([]);
  });

  it('crops a 1600 x 900 image to its centred 16:9 selection', async () => {
    const imageUrl = await call<string>(page(), 'register_existing_image_as_asset', { filePath: clips.wide });
    await clearCanvas(page());
    const id = await addNode(page(), 'uploadNode', 200, { imageUrl, aspectRatio: '16:9' });
    const before = new Set((await canvasNodes(page())).map((n) => n.id));
    await openTool(page(), id, 'crop');
    await page().waitForSelector('[data-testid="crop-image"]');
    await page().click('[data-testid="crop-ratio-16:9"]');
    await page().click('[data-testid="tool-dialog-apply"]');
    const [result] = await waitFor('the crop result', async () => {
      const found = await newNodesOf(page(), 'exportImageNode', before);
      return found.length > 0 ? found : undefined;
    });
    const info = await call<{ width: number; height: number }>(page(), 'inspect_local_image', { source: result!.data.imageUrl });
    // Within the rounding of the displayed selection.
    expect(Math.abs(info.width - 1408)).toBeLessThanOrEqual(4);
    expect(Math.abs(info.height - 792)).toBeLessThanOrEqual(4);
    expect(result!.data.displayName).toBe('Crop Result');
  });

  it('annotates with undo and redo', async () => {
    const imageUrl = await call<string>(page(), 'register_existing_image_as_asset', { filePath: clips.wide });
    await clearCanvas(page());
    const id = await addNode(page(), 'uploadNode', 200, { imageUrl, aspectRatio: '16:9' });
    await openTool(page(), id, 'annotate');
    const stage = page().locator('[data-testid="annotation-stage"] canvas').first();
    await waitFor('the image on the stage', async () => ((await stage.boundingBox())?.width ?? 0) > 100 && ((await stage.boundingBox())?.width ?? 0) !== 820);
    const box = (await stage.boundingBox())!;
    await page().mouse.move(box.x + 40, box.y + 40);
    await page().mouse.down();
    await page().mouse.move(box.x + 120, box.y + 100, { steps: 5 });
    await page().mouse.up();
    const count = () => page().getAttribute('[data-testid="annotation-stage"]', 'data-shape-count');
    await waitFor('one shape', async () => (await count()) === '1');
    await page().click('[data-testid="annotate-undo"]');
    await waitFor('undone', async () => (await count()) === '0');
    await page().click('[data-testid="annotate-redo"]');
    await waitFor('redone', async () => (await count()) === '1');
    await page().click('[data-testid="tool-dialog-cancel"]');
  });

  it('opens the split editor at the grid a storyboard image carries', async () => {
    const stored = await call<string>(page(), 'register_existing_image_as_asset', { filePath: clips.board });
    const withGrid = await call<string>(page(), 'embed_storyboard_image_metadata', { source: stored, metadata: { gridRows: 2, gridCols: 4, frameNotes: [] } });
    await clearCanvas(page());
    const id = await addNode(page(), 'uploadNode', 200, { imageUrl: withGrid, aspectRatio: '2:1' });
    await openTool(page(), id, 'split-storyboard');
    await waitFor('the metadata grid', async () => (await page().innerText('[data-testid="split-rows"]')) === '2' && (await page().innerText('[data-testid="split-cols"]')) === '4');
    await page().click('[data-testid="tool-dialog-cancel"]');
  });
});

describe('media tools in Chinese, dark theme', () => {
  let browser: BrowserRun;
  const page = () => browser.page;

  beforeAll(async () => {
    await freshStart(host);
    browser = await openBrowser({ languages: 'zh-CN', colorScheme: 'dark' });
    await openApp(page(), host);
    await newProject(page(), '媒体工具');
    await setTheme(page(), true);
  });
  afterAll(async () => browser?.close());

  it('names the tools in Chinese and normalises audio into a music result', async () => {
    const videoUrl = await call<string>(page(), 'persist_media_source', { source: clips.video, mediaType: 'video', copyToStorage: true, category: 'uploaded', selectedDir: null });
    const videoId = await addNode(page(), 'uploadVideoNode', 100, { videoUrl, duration: 3 });
    await openTool(page(), videoId, 'trim-video');
    expect(await page().innerText('[data-testid="tool-dialog-title"]')).toBe('裁剪视频工具');
    await page().waitForSelector('text=FFmpeg 已就绪');
    await page().click('[data-testid="tool-dialog-cancel"]');
    await page().waitForSelector('[data-testid="tool-dialog"]', { state: 'detached' });

    const audioUrl = await call<string>(page(), 'persist_media_source', { source: clips.audio, mediaType: 'audio', copyToStorage: true, category: 'uploaded', selectedDir: null });
    const audioId = await addNode(page(), 'uploadAudioNode', 700, { audioUrl, duration: 2 });
    await openTool(page(), audioId, 'normalize-audio');
    await page().click('[data-testid="tool-dialog-apply"]');
    const result = await waitFor('the music node', async () => (await canvasNodes(page())).find((n) => n.type === 'exportMusicNode'));
    expect(result.data.displayName).toBe('音量标准化结果');
    expect(Math.abs((result.data.duration as number) - 2)).toBeLessThan(0.2);
    expect((await canvasEdges(page())).some((e) => e.source === audioId && e.target === result.id)).toBe(true);
    await screenshot(page(), 'media-tools-normalize-dark');
  });
});
