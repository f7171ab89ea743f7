// Media picked through the browser's file chooser on a served host, as a user
// picks it: Upload Video (or Audio), the chooser, then Trim from the node's
// tools. The picked file is stored and registered like a dropped one, so the
// tool reads its information and trims it; a video the app has not stored is
// refused in the interface's language. Once in English, once in Chinese.
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasEdges, canvasNodes, canvasReady, clickNode, inPage, nodeElement } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { makeClip } from './support/media';

let host: HostRun;
let clip = '';
let tone = '';

beforeAll(async () => {
  host = await startHost();
  clip = makeClip(join(host.tmp, 'picked'), 'holiday.mp4', ['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3', '-c:v', 'mpeg4']);
  tone = makeClip(join(host.tmp, 'picked'), 'tone.wav', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=2']);
});
afterAll(async () => {
  await host?.stop();
});

async function openTool(page: Page, nodeId: string, tool: string): Promise<void> {
  await clickNode(page, nodeId);
  await page.click('[data-testid="node-toolbar-tools"]');
  await page.click(`[data-testid="node-tool-${tool}"]`);
  await page.waitForSelector(`[data-testid="tool-dialog"][data-tool-type="${tool}"]`);
}

/** Picks `file` through the browser's file chooser from an empty upload node; answers the node once its media is stored. */
async function pickInto(page: Page, id: string, file: string, field: 'videoUrl' | 'audioUrl') {
  const chooser = page.waitForEvent('filechooser');
  await nodeElement(page, id).locator('[data-testid="upload-pick"]').click();
  await (await chooser).setFiles(file);
  return waitFor(`the picked file stored`, async (saw) => {
    const n = (await canvasNodes(page)).find((x) => x.id === id);
    saw(n?.data[field]);
    return typeof n?.data[field] === 'string' && n.data[field].startsWith('asset:') ? n : undefined;
  });
}

/** Waits for each row of the tool's source information and checks its value. */
async function expectInfo(page: Page, rows: Record<string, string>) {
  for (const [label, value] of Object.entries(rows)) {
    await waitFor(`the source's ${label}`, async () => (await page.locator(`[data-testid="tool-info-${label}"]`).count()) > 0);
    expect(await page.innerText(`[data-testid="tool-info-${label}"]`)).toBe(value);
  }
}

async function closeTool(page: Page): Promise<void> {
  await page.click('[data-testid="tool-dialog-cancel"]');
  await page.waitForSelector('[data-testid="tool-dialog"]', { state: 'detached' });
}

const languages = [
  {
    code: 'en',
    browser: 'en-US',
    project: 'Picked video',
    title: 'Trim Video Tool',
    info: { Duration: '3.00 s', Dimensions: '320 × 240', Runtime: 'FFmpeg ready' },
    result: 'Trimmed Video',
    audio: { Duration: '2.00 s', Channels: '1' },
    audioResult: 'Trimmed Audio',
    refusal: 'The tool can only open media stored in the app, and this media is not stored yet. Upload the file again, then retry.',
  },
  {
    code: 'zh',
    browser: 'zh-CN',
    project: '选取的视频',
    title: '裁剪视频工具',
    info: { 时长: '3.00 s', 尺寸: '320 × 240', 运行环境: 'FFmpeg 已就绪' },
    result: '视频裁剪结果',
    audio: { 时长: '2.00 s', 声道: '1' },
    audioResult: '音频裁剪结果',
    refusal: '工具只能读取已保存到应用中的媒体，这个媒体尚未保存。请重新上传文件后再试。',
  },
] as const;

describe.each(languages)('media picked in the browser ($code)', (language) => {
  let browser: BrowserRun;
  const page = () => browser.page;

  beforeAll(async () => {
    await freshStart(host);
    browser = await openBrowser({ languages: language.browser });
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', language.project);
    await page().keyboard.press('Enter');
    await canvasReady(page());
  });
  afterAll(async () => browser?.close());

  it('is stored on upload, shows its video information in Trim and trims into a connected result', async () => {
    const id = await addNodeFromMenu(page(), { x: 320, y: 300 }, 'uploadVideoNode');
    const node = await pickInto(page(), id, clip, 'videoUrl');
    expect(node.data).toMatchObject({ sourceFileName: 'holiday.mp4', mediaType: 'video', previewVideoUrl: node.data.videoUrl });

    await openTool(page(), id, 'trim-video');
    expect(await page().innerText('[data-testid="tool-dialog-title"]')).toBe(language.title);
    await expectInfo(page(), language.info);
    await screenshot(page(), `picked-video-trim-${language.code}`);
    await page().fill('[data-testid="tool-field-startSeconds"]', '1');
    await page().fill('[data-testid="tool-field-endSeconds"]', '2.5');
    await page().click('[data-testid="tool-dialog-apply"]');
    const result = await waitFor('the trimmed video node', async () => (await canvasNodes(page())).find((n) => n.type === 'exportVideoNode'));
    expect(result.data).toMatchObject({ displayName: language.result, resolution: '320x240' });
    expect(Math.abs((result.data.duration as number) - 1.5)).toBeLessThan(0.15);
    expect((await canvasEdges(page())).some((e) => e.source === id && e.target === result.id)).toBe(true);
    await page().waitForSelector('[data-testid="tool-dialog"]', { state: 'detached' });
  });

  it('takes a picked sound to the audio tools alike', async () => {
    // An empty canvas, so the menu opens where nothing lies.
    await inPage<void>(page(), `useZezazeStore.getState().clearZezaze();`);
    const id = await addNodeFromMenu(page(), { x: 320, y: 300 }, 'uploadAudioNode');
    const node = await pickInto(page(), id, tone, 'audioUrl');
    expect(node.data).toMatchObject({ sourceFileName: 'tone.wav', mediaType: 'audio' });
    await openTool(page(), id, 'trim-audio');
    await expectInfo(page(), language.audio);
    await page().fill('[data-testid="tool-field-startSeconds"]', '0.5');
    await page().fill('[data-testid="tool-field-endSeconds"]', '1.5');
    await page().click('[data-testid="tool-dialog-apply"]');
    const result = await waitFor('the trimmed audio node', async () => (await canvasNodes(page())).find((n) => n.type === 'exportMusicNode'));
    expect(result.data.displayName).toBe(language.audioResult);
    expect(Math.abs((result.data.duration as number) - 1)).toBeLessThan(0.15);
    await page().waitForSelector('[data-testid="tool-dialog"]', { state: 'detached' });
  });

  it('refuses a video the app has not stored in the interface\'s language', async () => {
    // A video node that names a file by its path, as an older project may.
    const id = await inPage<string>(page(), `return useZezazeStore.getState().addNode('exportVideoNode', { x: 900, y: 120 }, ${JSON.stringify({ videoUrl: clip, duration: 3 })}, { inView: true });`);
    await openTool(page(), id, 'trim-video');
    const info = page().locator('[data-testid="tool-info-unavailable"]');
    await info.waitFor();
    expect(await info.innerText()).toBe(language.refusal);
    await page().click('[data-testid="tool-dialog-apply"]');
    const error = page().locator('[data-testid="tool-dialog-error"]');
    await error.waitFor();
    expect(await error.innerText()).toBe(language.refusal);
    await screenshot(page(), `unstored-video-refused-${language.code}`);
    await closeTool(page());
  });
});
