// Keys, usage and the canvas's texts as a new user meets them, in Chinese with
// the dark theme and in English with the light one, against the loopback
// platform and official providers: a platform key saved with the footer's Save
// fetches its balance (a refused key and a lost connection say why, a right key
// clears the failure); the footer's Save keeps a chat key typed into its row;
// key rows, usage period chips, node titles, the toolbar by the right edge and
// an edge label between close cards read whole or ellipsised with the whole
// text on hover; video records count as video; the crop dialog is as wide as
// it should be at two window sizes; a result's badge, details and usage entry
// read one processing time.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasNodes, canvasReady, clickNode, flowPointOf, inPage, nodeElement, pngBytes, showNode, viewAtRest } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';
import { clearPageItems, seedPageItems, storedState, storeRecord } from './support/pageStorage';
import { startPlatform, type PlatformRun } from './support/platform';
import { readsWhole, stillness } from './support/texts';
import { probeFinal, probeToolCall, startVendors, type VendorServer } from './support/vendors';

let host: HostRun;
let platform: PlatformRun;
let keyring: KeyringRun;
let vendors: VendorServer;

beforeAll(async () => {
  platform = await startPlatform();
  keyring = await startKeyring();
  vendors = await startVendors();
  vendors.answer('/user/balance', { status: 200, body: { is_available: true, balance_infos: [] } });
  vendors.answer('/models', { status: 200, body: { data: [{ id: 'deepseek-v4-flash' }] } });
  vendors.answer('/chat/completions', probeToolCall, probeFinal);
  // The Ark service is down: the media key row reads its longest status.
  vendors.answer('/api/v3/models', { status: 503, body: { error: 'unavailable' } });
  host = await startHost({ env: { ...keyring.env, ...vendors.env, VZ_PLATFORM_API_ORIGIN: platform.origin } });
});

afterAll(async () => {
  await host?.stop();
  await vendors?.stop();
  await keyring?.stop();
  await platform?.close();
});

/** The settings the host keeps for the page. */
const storedSettings = () =>
  storedState<{ apiKeys: Record<string, { id: string; credentialConfigured?: boolean }[]>; activeApiKeyId: Record<string, string> }>(host, 'settings-storage');
const lookup = (account: string) => keyring.secretTool(['lookup', 'service', 'vellumora-zezaze.ai-provider', 'account', account]);

/** Usage records of two video models the name patterns do not know, and one image. */
const usageRecords = [
  ['volcengine/doubao-seedance-2-0-260128', 'volcengine'],
  ['quorin/sd-2.0', 'quorin'],
  ['quorin/nano-banana-2', 'quorin'],
].map(([modelId, providerId], i) => ({
  id: `seeded-${i}`,
  timestamp: Date.now() - (i + 1) * 60_000,
  mediaType: modelId === 'quorin/nano-banana-2' ? 'image' : 'video',
  modelId,
  providerId,
  cost: 1,
  costStatus: 'actual',
  currency: 'CNY',
  processingDurationMs: 5_000,
  dimensions: {},
  source: 'zezaze',
}));

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}
const inside = (inner: Box, outer: Box) =>
  inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
async function boxOf(locator: Locator): Promise<Box> {
  const box = await locator.boundingBox();
  if (!box) throw new Error('not shown');
  return box;
}

describe.each([
  {
    language: 'zh',
    theme: 'dark',
    texts: {
      add: '添加 API Key',
      loadFailed: '余额加载失败',
      refused: '平台未接受此密钥（401 Unauthorized）',
      unreachable: '无法连接平台：',
      chat: '对话',
      image: '图片',
      connected: '连接正常',
      missing: '尚未保存密钥',
      unavailable: '网络或官方服务暂时不可用',
      saveAndCheck: '保存并检测',
      namePlaceholder: '名称（可选）',
    },
  },
  {
    language: 'en',
    theme: 'light',
    texts: {
      add: 'Add API Key',
      loadFailed: 'Balance could not be loaded',
      refused: 'The platform refused this key (401 Unauthorized)',
      unreachable: 'Could not reach the platform: ',
      chat: 'Chat',
      image: 'Image',
      connected: 'Connected',
      missing: 'No key saved',
      unavailable: 'Network or official service is temporarily unavailable',
      saveAndCheck: 'Save & Check',
      namePlaceholder: 'Name (optional)',
    },
  },
] as const)('keys and texts in use in $language with the $theme theme', ({ language, theme, texts }) => {
  let browser: BrowserRun;
  const page = () => browser.page;
  const errors: string[] = [];
  /** A screenshot once the fades and moves under way have ended. */
  const shot = async (name: string) => {
    await stillness(page());
    return screenshot(page(), `keys-texts-${name}-${language}-${theme}`);
  };
  const goodKey = `sk-platform-good-${language}`;
  const dialog = () => page().locator('[data-testid="settings-dialog"]');

  beforeAll(async () => {
    // Each case starts as a new browser did: the host keeps nothing of the case before.
    await clearPageItems(host);
    await seedPageItems(host, {
      i18nextLng: language,
      'theme-storage': storeRecord({ theme }),
      'settings-storage': storeRecord({ onboardingCompleted: true }, 20),
      'storyboard-consumption-store': storeRecord({ records: usageRecords, budgetConfig: { dailyLimit: null, monthlyLimit: null, enableWarning: true, enableHardStop: false, warningThreshold: 80 } }),
    });
    browser = await openBrowser({ colorScheme: theme });
    page().on('pageerror', (error) => errors.push(error.message));
    await openApp(page(), host);
  });

  afterAll(async () => {
    await browser?.close();
  });

  it('fetches the balance of a platform key saved with the footer, says why it failed, and clears the failure', async () => {
    platform.balances.set(goodKey, { balance: 123.4567, unit: '算力' });
    await page().evaluate(() => window.dispatchEvent(new CustomEvent('storyboard:open-settings-dialog', { detail: { category: 'providers' } })));
    await dialog().waitFor();
    const block = page().locator('[data-testid="settings-balance"]');
    await page().getByRole('button', { name: texts.add, exact: true }).click();
    await page().fill('[data-testid="platform-key-input"]', `sk-platform-wrong-${language}`);
    await page().click('[data-testid="settings-save"]');
    await block.getByText(texts.loadFailed).waitFor();
    expect(await page().locator('[data-testid="settings-balance-error"]').innerText()).toContain(texts.refused);
    const indicator = page().locator('[data-testid="balance-indicator"]');
    expect(await indicator.getAttribute('data-tooltip')).toContain(texts.refused);
    await shot('balance-refused');

    await page().fill('[data-testid="platform-key-input"]', goodKey);
    await page().click('[data-testid="settings-save"]');
    await block.getByText('123.4567').waitFor();
    expect(await page().locator('[data-testid="settings-balance-error"]').count()).toBe(0);
    // The title bar follows without a click: the failure's red icon is gone.
    await page().locator('[data-testid="balance-value"]', { hasText: '123.4567' }).waitFor();
    await expect
      .poll(async () => {
        const id = (await storedSettings()).apiKeys?.quorin?.[0]?.id;
        return id ? lookup(`quorin:${id}`).out : null;
      })
      .toBe(goodKey);
    await shot('balance-after-save');

    // Offline: the refresh names the lost connection and keeps the last balance.
    platform.balances.set(goodKey, 'unreachable');
    await block.getByRole('button').first().click();
    await waitFor('the failure reason', async () => (await page().locator('[data-testid="settings-balance-error"]').count()) > 0);
    expect(await page().locator('[data-testid="settings-balance-error"]').innerText()).toContain(texts.unreachable);
    expect(await block.innerText()).toContain('123.4567');
    await shot('balance-offline');
    platform.balances.set(goodKey, { balance: 123.4567, unit: '算力' });
  });

  it("keeps a chat key typed into its row when the footer's Save is pressed", async () => {
    await page().click('[data-testid="providers-tab-custom"]');
    await page().getByRole('tab', { name: texts.chat, exact: true }).click();
    const panel = page().locator('[data-testid="official-provider-deepseek"]');
    await panel.getByRole('button', { name: texts.add, exact: true }).click();
    const key = `sk-deepseek-footer-${language}-7788`;
    await panel.locator('[data-testid="official-key-apiKey"]').fill(key);
    await page().click('[data-testid="settings-save"]');
    await panel.locator('[data-testid="official-provider-status"]', { hasText: texts.connected }).waitFor();
    const stored = await waitFor('the chat key kept', async () => {
      const state = await storedSettings();
      const entries = state.apiKeys?.deepseek ?? [];
      return entries.some((entry) => entry.credentialConfigured) ? { entries, active: state.activeApiKeyId?.deepseek } : null;
    });
    expect(stored.entries).toHaveLength(1);
    expect(stored.entries[0]!.credentialConfigured).toBe(true);
    expect(lookup(`deepseek:${stored.entries[0]!.id}`).out).toBe(key);
    expect(await page().locator('[data-testid="settings-save-problem"]').count()).toBe(0);
    await shot('footer-save-key');
  });

  it('reads every text of a media key row whole, or ellipsised with the whole text on hover', async () => {
    await page().getByRole('tab', { name: texts.image, exact: true }).click();
    const panel = page().locator('[data-testid="official-provider-volcengine"]');
    await panel.getByRole('button', { name: texts.add, exact: true }).click();
    const row = panel.locator('[data-testid="official-provider-row"]').first();
    const status = row.locator('[data-testid="official-provider-status"]');
    await status.getByText(texts.missing).waitFor();
    expect(await readsWhole(page(), status, texts.missing)).toBe('fits');
    expect(await readsWhole(page(), row.locator('input[aria-label]').first(), texts.namePlaceholder)).toBe('fits');
    await shot('key-row-missing');

    // Saved while the service is down: the longest status.
    await row.locator('[data-testid="official-key-apiKey"]').fill(`ark-key-${language}-1234`);
    await row.getByRole('button', { name: texts.saveAndCheck }).click();
    await status.getByText(texts.unavailable).waitFor();
    await readsWhole(page(), status, texts.unavailable);
    const keyField = row.locator('[data-testid="official-key-apiKey"]');
    await readsWhole(page(), keyField, (await keyField.getAttribute('placeholder'))!, () => shot('key-row-placeholder'));
    await status.hover();
    await expect.poll(() => page().locator('[role="tooltip"]').innerText()).toBe(texts.unavailable);
    await shot('key-row-unavailable');
    await page().keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
  });

  let projectReady = false;
  async function openProject() {
    if (projectReady) return;
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', `Texts ${language}`);
    await page().keyboard.press('Enter');
    await canvasReady(page());
    projectReady = true;
  }

  it('counts video models as video and keeps the period chips on one line', async () => {
    await openProject();
    await page().click('[data-testid="rail-usageStats"]');
    const panel = page().locator('[data-testid="consumption-panel"]');
    await panel.waitFor();
    const video = panel.locator('[data-testid="consumption-type-video"]');
    await video.waitFor();
    // The type names are the panel's fixed Chinese ones in both languages.
    expect(await video.innerText()).toMatch(/ 2次/);
    expect(await panel.locator('[data-testid="consumption-type-image"]').innerText()).toMatch(/ 1次/);
    for (const chip of await panel.locator('[data-testid^="consumption-period-"]').all()) {
      expect(await readsWhole(page(), chip, (await chip.innerText()).trim())).toBe('fits');
    }
    await viewAtRest(page());
    await shot('usage');
    await page().click('[data-testid="rail-usageStats"]');
    await panel.waitFor({ state: 'detached' });
  });

  let resultId = '';

  it('keeps a node toolbar by the right edge inside the canvas, a close edge label above its cards and a long title readable', async () => {
    await openProject();
    // The closed panel's room goes back to the canvas.
    const rail = await boxOf(page().locator('[data-testid="navigation-rail"]'));
    const canvas = await waitFor('the canvas beside the rail', async () => {
      const box = await boxOf(page().locator('[data-testid="zezaze-canvas"]'));
      return box.x < rail.x + rail.width + 16 ? box : null;
    });
    await viewAtRest(page());
    const flowAt = (x: number, y: number) => flowPointOf(page(), x, y);
    // An image result right at the canvas's right edge, with a long title and its badges.
    const right = await flowAt(canvas.width - 150, 140);
    resultId = await inPage<string>(
      page(),
      `return useZezazeStore.getState().addNode('exportImageNode', ${JSON.stringify(right)}, { displayName: 'A white fox under the moon in the snow', generationActualCost: 0.25, generationCostStatus: 'actual', generationDurationMs: 6400, generationModelDisplayName: 'Nano Banana 2' });`,
    );
    await nodeElement(page(), resultId).waitFor();
    await clickNode(page(), resultId);
    const toolbar = page().locator('[data-testid="node-action-toolbar"]');
    await toolbar.waitFor();
    await viewAtRest(page());
    expect(inside(await boxOf(toolbar), canvas), 'the toolbar lies inside the canvas').toBe(true);
    const title = nodeElement(page(), resultId).locator('[data-testid="node-title"]');
    await readsWhole(page(), title, 'A white fox under the moon in the snow', () => shot('title-tooltip'));
    expect(await readsWhole(page(), nodeElement(page(), resultId).locator('[data-testid="cost-badge"]'), '¥0.2500 · 6.4s')).toBe('fits');
    await shot('toolbar-title');

    // An upload feeding an image node that stands close to it: the label lies over both cards' edges.
    const left = await flowAt(120, 320);
    const uploadId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('uploadNode', ${JSON.stringify(left)});`);
    await nodeElement(page(), uploadId).waitFor();
    const imageId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('imageNode', ${JSON.stringify(await flowAt(700, 320))});`);
    await nodeElement(page(), imageId).waitFor();
    // 24 px right of the upload: narrower than the label in both languages.
    await inPage(
      page(),
      `const { mountedFlow } = await import('/assets/automation.js');
       const up = mountedFlow().getInternalNode(${JSON.stringify(uploadId)});
       const s = useZezazeStore.getState();
       s.updateNodePosition(${JSON.stringify(imageId)}, { x: up.internals.positionAbsolute.x + up.measured.width + 24, y: up.internals.positionAbsolute.y });
       s.addEdge(${JSON.stringify(uploadId)}, ${JSON.stringify(imageId)});
       return null;`,
    );
    const label = page().locator('[data-testid="edge-label"]').last();
    await label.waitFor();
    await viewAtRest(page());
    const box = await boxOf(label);
    for (const x of [box.x + 4, box.x + box.width / 2, box.x + box.width - 4]) {
      const hit = await page().evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('[data-testid="edge-label"]') !== null, { x, y: box.y + box.height / 2 });
      expect(hit, `the label is covered at x ${Math.round(x)}`).toBe(true);
    }
    await shot('edge-label');
    await inPage(page(), `const s = useZezazeStore.getState(); s.deleteNodes([${JSON.stringify(uploadId)}, ${JSON.stringify(imageId)}, ${JSON.stringify(resultId)}]); return null;`);
  });

  it('draws the crop dialog min(980 px, window - 40 px) wide at two window sizes', async () => {
    await openProject();
    const uploadId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('uploadNode', { x: 200, y: 160 });`);
    await showNode(page(), uploadId);
    await nodeElement(page(), uploadId).locator('[data-testid="upload-file-input"]').setInputFiles({ name: `crop-${language}.png`, mimeType: 'image/png', buffer: Buffer.from(await pngBytes(page(), '#3388cc', { width: 320, height: 240 })) });
    await waitFor('the uploaded image', async () => String((await canvasNodes(page())).find((n) => n.id === uploadId)?.data.imageUrl ?? '').startsWith('asset:'));
    for (const width of [1280, 900]) {
      await page().setViewportSize({ width, height: 800 });
      await clickNode(page(), uploadId);
      await page().click('[data-testid="node-toolbar-tools"]');
      await page().click('[data-testid="node-tool-crop"]');
      const card = page().locator('[data-testid="ui-modal-card"]', { has: page().locator('[data-testid="tool-dialog"]') });
      await card.waitFor();
      await waitFor('the dialog to settle', async () => (await card.evaluate((el) => getComputedStyle(el).opacity)) === '1');
      await stillness(page());
      expect(Math.round((await boxOf(card)).width)).toBe(Math.min(980, width - 40));
      await shot(`crop-${width}`);
      await page().click('[data-testid="tool-dialog-cancel"]');
      await card.waitFor({ state: 'detached' });
    }
    await page().setViewportSize({ width: 1280, height: 800 });
    await inPage(page(), `useZezazeStore.getState().deleteNodes([${JSON.stringify(uploadId)}]); return null;`);
  });

  it('reads one processing time on the result badge, in its details and in the usage history', async () => {
    await openProject();
    const nodeId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('imageNode', { x: 240, y: 200 });`);
    await showNode(page(), nodeId);
    await nodeElement(page(), nodeId).locator('[data-testid="prompt-editor"]').fill(`a quiet lake ${language}`);
    await nodeElement(page(), nodeId).locator('[data-testid="generate-button"]').click();
    await page().click('[data-testid="generation-confirm-submit"]');
    const result = await waitFor('the job in its result node', async () => (await canvasNodes(page())).find((n) => n.data.generationSourceNodeId === nodeId && n.data.generationJobId));
    // Asked about twice while running, the job lasts at least one poll interval (over a second), so a rounding
    // to whole seconds would show.
    const task = platform.issued.at(-1)!;
    const asked = () => platform.requests.filter((r) => r.path.includes('status') && new URL(r.path, platform.origin).searchParams.get('task_id') === task).length;
    await waitFor('the running job to be polled twice', async () => asked() >= 2);
    platform.files.set(`lake-${language}.png`, Buffer.from(await pngBytes(page(), '#2266aa', { width: 64, height: 64 })));
    platform.tasks.set(task, { is_final: true, state: 'success', result_url: `${platform.origin}/files/lake-${language}.png`, cost: 0.25 });
    const badge = nodeElement(page(), result.id).locator('[data-testid="cost-badge"]');
    await badge.waitFor();
    const seconds = /· (\d+\.\d)s/.exec(await badge.innerText())?.[1];
    expect(seconds).toBeDefined();
    await nodeElement(page(), result.id).click({ button: 'right', position: { x: 40, y: 60 } });
    await page().locator('[data-testid="node-context-menu"] [role="menuitem"]').first().click();
    expect(await page().locator('[data-testid="generation-result-dialog"]').innerText()).toContain(`${seconds}s`);
    await shot('result-details');
    await page().keyboard.press('Escape');
    await page().click('[data-testid="rail-usageStats"]');
    await page().click('[data-testid="consumption-tab-history"]');
    const entry = page().locator('[data-testid="consumption-entry"]').first();
    await expect.poll(() => entry.innerText()).toContain('¥0.2500');
    expect(await entry.innerText()).toContain(`${seconds}s`);
    await shot('usage-history');
    await page().click('[data-testid="rail-usageStats"]');
    expect(errors).toEqual([]);
  });
});
