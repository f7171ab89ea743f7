// Small texts as a user meets them, in Chinese with the dark theme and in
// English with the light one: a project card's and an asset card's cut name and
// origin chip read whole on hover or focus; a workbench card's long shot
// description gives way to its stage and status; the usage chips say "1 day"
// and "1 month"; the hand-off's document dialog is drawn in the kit's controls
// like the workbench editor; the crop and split dialogs are laid out at their
// own width from their first frame, the split opening once; the storage path
// breaks only after a separator, and a crop, a rotation, a trim and a frame
// read as the tool's; the agent panel names its memory count, and a batch the
// call budget refused reads as not run.
import { join } from 'node:path';

import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { agentPlatformForFile, delta, newProject, openAgentBrowser, openPanel, sendMessage, streamed } from './support/agentPanel';
import { ipc } from './support/app';
import { openApp, screenshot, type BrowserRun } from './support/browser';
import { canvasNodes, clickNode, inPage, nodeElement, pngBytes, showNode, viewAtRest } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { makeClip } from './support/media';
import { offKitControls, readsWhole, stillness } from './support/texts';

const { platform, hostEnv } = agentPlatformForFile();

const texts = {
  zh: {
    project: '走查项目：一个很长很长的项目名称，用来检查卡片上被截断的文字能否完整读到',
    asset: '一只在雪夜月光下奔跑的白色狐狸，身后留下一串长长的脚印',
    chip: '服务生成 · 按服务条款使用',
    shot: '雨夜的公交站台，主角撑着一把破旧的黑伞独自等车，远处的车灯在积水里拉出长长的倒影，雨水顺着站牌的边缘不停地滴落，一辆空荡荡的末班车缓缓驶来又开走，镜头缓慢推近到她的侧脸',
    day: '1天',
    month: '1个月',
    close: '关闭',
    memory: '记忆 0',
    notRun: '已请求，未执行：create_editable_text_note',
    called: '已调用工具',
    tool: '工具',
    upload: '上传',
  },
  en: {
    project: 'Walkthrough project: a very long project name to check that the cut text on its card can be read whole',
    asset: 'A white fox running under the moon on a snowy night, leaving a long line of footprints',
    chip: 'Provider-generated · Use under provider terms',
    shot: 'A bus stop on a rainy night: the hero waits alone under a worn black umbrella while distant headlights stretch long reflections across the puddles, slow push in',
    day: '1 day',
    month: '1 month',
    close: 'Close',
    memory: 'Memory 0',
    notRun: 'Requested, not run: create_editable_text_note',
    called: 'Called tool',
    tool: 'Tool',
    upload: 'Upload',
  },
} as const;

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}
async function boxOf(locator: Locator): Promise<Box> {
  const box = await locator.boundingBox();
  if (!box) throw new Error('not shown');
  return box;
}

/** The tooltip's text once it shows `whole`, after the control took the focus from the keyboard's side. */
async function focusShows(page: Page, control: Locator, whole: string): Promise<void> {
  await page.mouse.move(0, 0);
  await control.focus();
  await expect.poll(() => page.locator('[role="tooltip"]').innerText(), { timeout: 5_000 }).toContain(whole);
  await control.blur();
}

/**
 * Records the width of the modal card in every frame from now until `stop` (0 while none is drawn), and answers
 * them in order.
 */
const sampleCardWidths = {
  start: (page: Page) =>
    page.evaluate(() => {
      const w = window as unknown as { __cardWidths: number[]; __sampling: boolean };
      w.__cardWidths = [];
      w.__sampling = true;
      const tick = () => {
        const card = document.querySelector('[data-testid="ui-modal-card"]');
        // The laid-out width: the entrance's scale is a transform, not a width.
        w.__cardWidths.push(card instanceof HTMLElement ? card.offsetWidth : 0);
        if (w.__sampling) requestAnimationFrame(tick);
      };
      tick();
    }),
  stop: (page: Page) =>
    page.evaluate(() => {
      const w = window as unknown as { __cardWidths: number[]; __sampling: boolean };
      w.__sampling = false;
      return w.__cardWidths;
    }),
};

/** The characters after which a text element's lines break, each with the one before it. */
const lineBreaks = (element: Locator) =>
  element.evaluate((el) => {
    const text = el.textContent ?? '';
    const node = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const tops: { at: number; top: number }[] = [];
    let offset = 0;
    for (let n = node.nextNode(); n; n = node.nextNode()) {
      for (let i = 0; i < (n.textContent ?? '').length; i++) {
        const range = document.createRange();
        range.setStart(n, i);
        range.setEnd(n, i + 1);
        const rect = range.getClientRects()[0];
        if (rect) tops.push({ at: offset + i, top: Math.round(rect.top) });
      }
      offset += (n.textContent ?? '').length;
    }
    const breaks: string[] = [];
    for (let i = 1; i < tops.length; i++) if (tops[i]!.top > tops[i - 1]!.top) breaks.push(text.slice(Math.max(0, tops[i]!.at - 1), tops[i]!.at + 1));
    return breaks;
  });

describe.each([
  { language: 'zh', theme: 'dark' },
  { language: 'en', theme: 'light' },
] as const)('small texts in $language with the $theme theme', ({ language, theme }) => {
  const text = texts[language];
  let host: HostRun;
  let browser: BrowserRun;
  const page = () => browser.page;
  const shot = async (name: string) => {
    await stillness(page());
    return screenshot(page(), `texts-${name}-${language}-${theme}`);
  };

  /** Adds a production card in view and opens its dialog with a double click on its hint. */
  const openCardDialog = async (type: string, data: object, dialogTestId: string) => {
    const id = await inPage<string>(page(), `return useZezazeStore.getState().addNode('${type}', undefined, ${JSON.stringify(data)}, { inView: true });`);
    await nodeElement(page(), id).waitFor();
    await viewAtRest(page());
    await nodeElement(page(), id).locator('.production-card__hint').dblclick();
    const dialog = page().locator(`[data-testid="${dialogTestId}"]`);
    await dialog.waitFor();
    return { id, dialog };
  };

  beforeAll(async () => {
    // A host of its own: the storage plan lists this language's files only.
    host = await startHost({ env: hostEnv() });
    browser = await openAgentBrowser(host, language, theme);
    await openApp(page(), host);
  });
  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('reads a project card\'s cut name whole on hover and on focus, and the title bar\'s too', async () => {
    await newProject(page(), text.project);
    await readsWhole(page(), page().locator('[data-testid="title-text"] > span').first(), text.project);
    await page().click('[data-testid="title-back"]');
    await page().click('[data-testid="home-my-projects"]');
    const card = page().locator('[data-testid="project-card"]').first();
    await card.waitFor();
    const name = card.locator('[data-testid="project-card-name"]');
    expect(await readsWhole(page(), name, text.project, () => shot('project-card'))).toBe('ellipsis');
    await focusShows(page(), card, text.project);
    await page().keyboard.press('Escape');
    await page().locator('[data-testid="project-list"]').waitFor({ state: 'detached' });
  });

  it('reads an asset card\'s cut name and origin chip whole, the chip with its hint', async () => {
    await page().click('[data-testid="home-my-projects"]');
    await page().locator('[data-testid="project-card"]').first().click();
    await page().waitForSelector('.react-flow__pane');
    const picture = await ipc<string>(page(), 'persist_image_source', { source: `data:image/png;base64,${Buffer.from(await pngBytes(page(), '#88aacc')).toString('base64')}` });
    const asset = await ipc<{ id: string }>(page(), 'create_asset', {
      name: text.asset,
      type: 'image',
      categoryId: 'character',
      tags: [],
      metadataJson: JSON.stringify({ assetProvenance: { origin: 'provider-generated', license: { status: 'provider-terms' } } }),
      fileUrl: picture,
      previewUrl: picture,
      thumbnailUrl: picture,
      fileSize: 100,
      mimeType: 'image/png',
    });
    await page().click('[data-testid="rail-myAssets"]');
    await page().waitForSelector('[data-testid="asset-library-panel"]');
    await page().click('[data-testid="asset-view-medium"]');
    const card = page().locator(`[data-testid="asset-item"][data-asset-id="${asset.id}"]`);
    await card.waitFor();
    expect(await readsWhole(page(), card.locator('[data-testid="asset-name"]'), text.asset)).toBe('ellipsis');
    const chip = card.locator('[data-testid="asset-provenance"]');
    expect(await readsWhole(page(), chip, text.chip, () => shot('asset-chip'))).toBe('ellipsis');
    await page().click('[data-testid="rail-myAssets"]');
    await page().waitForSelector('[data-testid="asset-library-panel"]', { state: 'detached' });
  });

  it('keeps a workbench row\'s stage and status in sight beside its cut description', async () => {
    const { id: workbenchId, dialog } = await openCardDialog('storyboardWorkbenchNode', {}, 'workbench-dialog');
    await dialog.locator('[data-testid="workbench-add-shot"]').click();
    await dialog.locator('[data-testid="field-visualDescription"]').fill(text.shot);
    await dialog.locator('[data-testid="field-visualDescription"]').blur();
    await shot('workbench-editor');
    await page().keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const row = nodeElement(page(), workbenchId).locator('[data-testid="workbench-card-row"]').first();
    await waitFor('the shot on the card', async () => ((await row.innerText()).includes(text.shot.slice(0, 6)) ? true : null));
    const status = row.locator('[data-testid="workbench-card-row-status"]');
    const [rowBox, statusBox] = [await boxOf(row), await boxOf(status)];
    expect(statusBox.x + statusBox.width, 'the status ends inside its row').toBeLessThanOrEqual(rowBox.x + rowBox.width + 0.5);
    expect(statusBox.width).toBeGreaterThan(20);
    expect(await status.evaluate((el) => el.scrollWidth <= el.clientWidth + 1)).toBe(true);
    expect(await readsWhole(page(), row.locator('[data-testid="workbench-card-row-description"]'), text.shot, () => shot('workbench-row'))).toBe('ellipsis');
  });

  it('draws the hand-off document dialog in the kit\'s controls, with one close button', async () => {
    const handoff = {
      schemaVersion: 2,
      documentKind: 'handoff-package',
      activeRevisionId: 'h1',
      approvedRevisionId: null,
      revisions: [{ id: 'h1', title: 'Delivery', status: 'draft', sections: [], references: [], sourceBindings: [], createdAt: 1, updatedAt: 1 }],
    };
    const { dialog } = await openCardDialog('creativeScriptNode', handoff, 'document-dialog');
    await dialog.locator('[data-testid="add-section"]').click();
    await dialog.locator('[data-testid="section-editor"]').waitFor();
    expect(await dialog.getByRole('button', { name: text.close, exact: true }).count()).toBe(1);
    expect(await dialog.locator('button', { hasText: text.close }).count()).toBe(0);
    expect(await offKitControls(dialog)).toEqual({ plain: [], grips: 0 });
    // "Add section" is a button, not a bar across the dialog.
    expect((await boxOf(dialog.locator('[data-testid="add-section"]'))).width).toBeLessThan((await boxOf(dialog)).width / 3);
    await shot('handoff-dialog');
    await page().keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('lays the crop and split dialogs out at their own width from the first frame, the split opening once', async () => {
    const uploadId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('uploadNode', undefined, {}, { inView: true });`);
    await showNode(page(), uploadId);
    await nodeElement(page(), uploadId).locator('[data-testid="upload-file-input"]').setInputFiles({ name: `tools-${language}.png`, mimeType: 'image/png', buffer: Buffer.from(await pngBytes(page(), '#3388cc', { width: 320, height: 240 })) });
    await waitFor('the uploaded image', async () => String((await canvasNodes(page())).find((n) => n.id === uploadId)?.data.imageUrl ?? '').startsWith('asset:'));
    const viewport = page().viewportSize()!;
    for (const [tool, width] of [
      ['crop', Math.min(980, viewport.width - 40)],
      ['split-storyboard', Math.min(1120, viewport.width - 40)],
    ] as const) {
      await clickNode(page(), uploadId);
      await page().click('[data-testid="node-toolbar-tools"]');
      await sampleCardWidths.start(page());
      await page().click(`[data-testid="node-tool-${tool}"]`);
      const card = page().locator('[data-testid="ui-modal-card"]', { has: page().locator(`[data-testid="tool-dialog"][data-tool-type="${tool}"]`) });
      await card.waitFor();
      await waitFor('the dialog to settle', async () => (await card.evaluate((el) => getComputedStyle(el).opacity)) === '1');
      await stillness(page());
      const widths = await sampleCardWidths.stop(page());
      const drawn = widths.slice(widths.findIndex((w) => w > 0));
      expect(drawn.length, tool).toBeGreaterThan(0);
      // One width from the first frame on, and never gone once drawn.
      expect([...new Set(drawn)], tool).toEqual([width]);
      await shot(`tool-${tool}`);
      await page().click('[data-testid="tool-dialog-cancel"]');
      await card.waitFor({ state: 'detached' });
    }
    await inPage(page(), `useZezazeStore.getState().deleteNodes([${JSON.stringify(uploadId)}]); return null;`);
  });

  it('says "1 day" and "1 month" on the usage chips', async () => {
    await page().click('[data-testid="rail-usageStats"]');
    const panel = page().locator('[data-testid="consumption-panel"]');
    await panel.waitFor();
    expect(await panel.locator('[data-testid="consumption-period-1"]').innerText()).toBe(text.day);
    expect(await panel.locator('[data-testid="consumption-period-30"]').innerText()).toBe(text.month);
    await shot('usage-chips');
    await page().click('[data-testid="rail-usageStats"]');
    await panel.waitFor({ state: 'detached' });
  });

  it('breaks the storage path only after a separator, and names tool outputs as the tool\'s', async () => {
    const root = await ipc<string>(page(), 'get_effective_storage_root');
    const upload = await ipc<string>(page(), 'persist_image_source', { source: `data:image/png;base64,${Buffer.from(await pngBytes(page(), '#cc8844', { width: 40, height: 30 })).toString('base64')}` });
    const crop = await ipc<string>(page(), 'crop_image_source', { payload: { source: upload, cropX: 2, cropY: 2, cropWidth: 20, cropHeight: 10 } });
    const rotated = await ipc<{ source: string }>(page(), 'transform_local_image', { payload: { source: upload, rotation: 90 } });
    // A clip under the storage root, as the page's own upload road leaves one for the host to read.
    const clip = makeClip(join(root, 'incoming'), `clip-${language}.mp4`, ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=1', '-c:v', 'mpeg4']);
    const video = await ipc<string>(page(), 'persist_media_source', { source: clip, mediaType: 'video', copyToStorage: true, category: 'uploaded', selectedDir: null });
    const trimmed = await ipc<{ source: string }>(page(), 'process_local_video', { payload: { taskId: `trim-${language}`, source: video, operation: 'trim', startSeconds: 0.2, endSeconds: 0.7 } });
    const frame = await ipc<{ source: string }>(page(), 'process_local_video', { payload: { taskId: `frame-${language}`, source: video, operation: 'extract-frame', timestampSeconds: 0.5 } });

    await page().click('[data-testid="rail-storage"]');
    const storage = page().locator('[data-testid="storage-page"]');
    await storage.waitFor();
    const path = storage.locator('[data-testid="storage-root"]');
    await waitFor('the storage root', async () => ((await path.innerText()) === root ? true : null));
    // Narrowed, the path wraps: each line ends with a separator (or between words), never inside a name.
    await path.evaluate((el) => ((el as HTMLElement).style.width = '150px'));
    const breaks = await lineBreaks(path);
    expect(breaks.length).toBeGreaterThan(1);
    for (const at of breaks) expect(at, `a break at "${at}"`).toMatch(/^[/ ]/);
    await shot('storage-path');
    await path.evaluate((el) => ((el as HTMLElement).style.width = ''));

    await page().click('[data-testid="cleanup-scan"]');
    await page().waitForSelector('[data-testid="cleanup-summary"]');
    const origin = (reference: string) => storage.locator(`[data-testid="cleanup-item"][data-item-id="asset:${reference.slice(6)}"] [data-testid="cleanup-item-origin"]`).innerText();
    expect(await origin(upload)).toBe(text.upload);
    expect(await origin(video)).toBe(text.upload);
    for (const made of [crop, rotated.source, trimmed.source, frame.source]) expect(await origin(made), made).toBe(text.tool);
    await shot('storage-origins');
    await page().click('[data-testid="rail-storage"]');
    await storage.waitFor({ state: 'detached' });
  });

  it('names the memory count in the panel header, and a batch the call budget refused as not run', async () => {
    await openPanel(page());
    expect(await page().locator('[data-testid="agent-memory-count"]').innerText()).toBe(text.memory);
    const calls = Array.from({ length: 30 }, (_, i) =>
      delta({ tool_calls: [{ index: i, id: `call-${i}`, function: { name: 'create_editable_text_note', arguments: JSON.stringify({ title: `n${i}`, content: 'c' }) } }] }),
    );
    platform().replies = [streamed(...calls, delta({}, { finish_reason: 'tool_calls' }))];
    await sendMessage(page(), 'Thirty notes');
    await waitFor('the refused turn', async () => ((await page().locator('[data-testid="agent-diagnostics"]').count()) > 0 ? true : null));
    const process = page().locator('[data-stream-process]').last();
    await waitFor('thirty rows not run', async () => ((await process.getByText(text.notRun, { exact: true }).count()) === 30 ? true : null));
    expect(await process.getByText(text.called).count()).toBe(0);
    expect(await canvasNodes(page()).then((nodes) => nodes.filter((n) => n.type === 'textNode').length)).toBe(0);
    await shot('refused-batch');
  });
});
