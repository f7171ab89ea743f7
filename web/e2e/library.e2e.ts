// The asset library, the generation history, the usage statistics and the
// balance as a user meets them, against a served host with a temporary HOME
// and a loopback platform: save a canvas image to the library and manage it,
// page through 10,000 history rows, see recorded costs drawn and kept, and the
// balance in the title bar.
import { execFileSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { assetsDb, ipc as ipcFromPage } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { canvasReady, inPage, pngBytes } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';
import { platformSettings, seedPageItems, storeRecord } from './support/pageStorage';

let host: HostRun;
let browser: BrowserRun;
let platform: Server;
// The platform key moves from the old settings record into the keyring on start.
let keyring: KeyringRun;
const balanceCalls: (string | undefined)[] = [];
const fixedNow = Date.parse('2025-03-10T09:00:00Z');

const page = () => browser.page;

function library<T>(script: string): Promise<T> {
  return page().evaluate(`(async () => { const lib = await import('/assets/libraryAutomation.js'); ${script} })()`) as Promise<T>;
}

const ipc = <T>(cmd: string, args: Record<string, unknown>) => ipcFromPage<T>(page(), cmd, args);

async function openRail(p: Page, id: string, panel: string) {
  await p.click(`[data-testid="rail-${id}"]`);
  await p.waitForSelector(`[data-testid="${panel}"]`);
}

beforeAll(async () => {
  platform = createServer((req, res) => {
    if (req.url?.includes('/v1/skills/balance')) {
      balanceCalls.push(req.headers.authorization);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ balance: 42.5, unit: '算力', api_key_quota: { used: 3 } }));
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise<void>((done) => platform.listen(0, '127.0.0.1', done));
  keyring = await startKeyring();
  host = await startHost({ env: { ...keyring.env, VZ_PLATFORM_API_ORIGIN: `http://127.0.0.1:${(platform.address() as AddressInfo).port}` } });
  await seedPageItems(host, { 'theme-storage': storeRecord({ theme: 'light' }), 'settings-storage': platformSettings() });
  browser = await openBrowser();
  await openApp(page(), host);
  await page().click('[data-testid="home-new-project"]');
  await page().fill('[data-testid="project-name-input"]', 'Library run');
  await page().keyboard.press('Enter');
  await canvasReady(page());
});

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await keyring?.stop();
  platform?.closeAllConnections();
  await new Promise((done) => platform?.close(done));
});

describe('balance', () => {
  it("shows the loopback platform's balance in the title bar, asked with the platform key", async () => {
    await waitFor('the balance', async () => (await page().locator('[data-testid="balance-value"]').count()) > 0);
    expect(await page().locator('[data-testid="balance-value"]').innerText()).toBe('42.5000');
    expect(balanceCalls[0]).toBe('Bearer loopback-key');
  });
});

describe('asset library', () => {
  it('saves a canvas image into the library', async () => {
    const reference = await ipc<string>('persist_image_binary', { bytes: await pngBytes(page(), '#3366ff'), extension: 'png' });
    const nodeId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('uploadNode', { x: 200, y: 200 }, { imageUrl: ${JSON.stringify(reference)} });`);
    await library(`lib.zezazeEventBus.publish('save-to-asset', { nodeId: ${JSON.stringify(nodeId)} });`);
    await page().waitForSelector('[data-testid="save-to-asset-dialog"]');
    await page().fill('[data-testid="save-to-asset-name"]', 'Blue harbour');
    await page().locator('[data-testid="category-choice"] button').first().click();
    await page().click('[data-testid="save-to-asset-save"]');
    await page().waitForSelector('[data-testid="save-to-asset-dialog"]', { state: 'detached' });
    const assets = await ipc<{ name: string; fileUrl: string; metadataJson: string }[]>('list_assets', { sortBy: 'createdAt', sortOrder: 'desc' });
    expect(assets.map((a) => [a.name, a.fileUrl])).toEqual([['Blue harbour', reference]]);
    expect(JSON.parse(assets[0]!.metadataJson)).toMatchObject({ sourceType: 'zezaze-export', sourceNodeId: nodeId, mediaAssetId: reference.slice(6) });
  });

  it('finds, searches, favours and filters it', async () => {
    await openRail(page(), 'myAssets', 'asset-library-panel');
    const item = page().locator('[data-testid="asset-item"]', { hasText: 'Blue harbour' });
    await item.waitFor();
    await page().fill('[data-testid="asset-search"]', 'nothing like it');
    await page().waitForSelector('[data-testid="asset-empty"]');
    await page().fill('[data-testid="asset-search"]', 'blue');
    await item.waitFor();
    await item.locator('[data-testid="asset-favorite"]').click();
    await waitFor('the favourite on the host', async () => (await ipc<{ isFavorite: boolean }[]>('list_assets', { sortBy: 'name', sortOrder: 'asc', isFavorite: true })).length === 1);
    await page().locator('[data-testid="asset-category"]').nth(1).click();
    await item.waitFor();
    await page().locator('[data-testid="asset-category"]').first().click();
  });

  it('moves it to a new category, and back to the default one when that category is deleted', async () => {
    const created = await ipc<{ id: string }>('create_asset_category', { name: 'Harbours', icon: 'star', color: '#FF6B6B' });
    // The category came from outside the panel: the panel reads it when it opens again.
    if ((await page().locator('[data-testid="asset-library-panel"]').count()) > 0) {
      await page().click('[data-testid="rail-myAssets"]');
      await page().waitForSelector('[data-testid="asset-library-panel"]', { state: 'detached' });
    }
    await openRail(page(), 'myAssets', 'asset-library-panel');
    const item = page().locator('[data-testid="asset-item"]', { hasText: 'Blue harbour' });
    await item.click({ button: 'right' });
    await page().locator('[data-testid="asset-context-menu"] [role="menuitem"]').first().click();
    await page().locator('[data-testid="category-choice"] button', { hasText: 'Harbours' }).click();
    await page().click('[data-testid="asset-edit-save"]');
    await waitFor('the move on the host', async () => (await ipc<{ categoryId: string }[]>('list_assets', { sortBy: 'name', sortOrder: 'asc' }))[0]?.categoryId === created.id);

    await page().click('[data-testid="asset-manage-categories"]');
    await page().waitForSelector('[data-testid="category-manager"]');
    await page().locator('[data-testid="category-row"]', { hasText: 'Harbours' }).locator('[data-testid="category-delete"]').click();
    await page().click('[data-testid="confirm-dialog-confirm"]');
    await waitFor('the category gone', async () => !(await ipc<{ name: string }[]>('list_asset_categories', {})).some((c) => c.name === 'Harbours'));
    const categories = await ipc<{ id: string; name: string }[]>('list_asset_categories', {});
    const fallback = categories.find((c) => c.name === '默认')!;
    expect((await ipc<{ categoryId: string }[]>('list_assets', { sortBy: 'name', sortOrder: 'asc' }))[0]!.categoryId).toBe(fallback.id);
    await page().keyboard.press('Escape');
  });

  it('trashes it and restores it', async () => {
    const item = page().locator('[data-testid="asset-item"]', { hasText: 'Blue harbour' });
    await item.click({ button: 'right' });
    await page().locator('[data-testid="asset-context-menu"] [role="menuitem"]').last().click();
    await page().click('[data-testid="confirm-dialog-confirm"]');
    await item.waitFor({ state: 'detached' });
    expect(await ipc<unknown[]>('list_deleted_assets', {})).toHaveLength(1);
    await page().locator('[data-testid="asset-category"]', { hasText: /回收站|Trash/ }).click();
    await page().click('[data-testid="asset-trash-restore"]');
    await waitFor('the asset back', async () => (await ipc<unknown[]>('list_assets', { sortBy: 'name', sortOrder: 'asc' })).length === 1);
    expect(await ipc<unknown[]>('list_deleted_assets', {})).toHaveLength(0);
    await page().keyboard.press('Escape');
    await page().click('[data-testid="rail-myAssets"]');
  });
});

describe('generation history', () => {
  it('pages through 10,000 rows, some sharing a millisecond, to "all records loaded", each once', async () => {
    await ipc('get_generation_filter_options', {});
    const db = assetsDb(host.home, await ipc<string>('get_effective_storage_root', {}));
    const values = Array.from({ length: 10_000 }, (_, i) => `('gh-${String(i).padStart(5, '0')}','image','images/${i}.png','m${i % 3}','prompt ${i}',${1_700_000_000_000 - Math.floor(i / 4)},'')`);
    execFileSync('sqlite3', [db], { input: `BEGIN; INSERT INTO generation_history (id, media_type, file_path, generation_model, generation_prompt, created_at, storage_root) VALUES ${values.join(',')}; COMMIT;` });
    await openRail(page(), 'generationHistory', 'history-panel');
    const list = page().locator('[data-testid="history-list"]');
    // The page scrolls to the end at every frame for a while (a round trip per scroll would cost more than the
    // page's own loading) and says whether the end line showed.
    await waitFor(
      'every page',
      () =>
        list.evaluate(
          (el) =>
            new Promise<boolean>((done) => {
              const until = performance.now() + 2000;
              const step = () => {
                if (document.querySelector('[data-testid="history-no-more"]')) return done(true);
                if (performance.now() > until) return done(false);
                el.scrollTo({ top: el.scrollHeight });
                requestAnimationFrame(step);
              };
              step();
            }),
        ),
      600_000,
      0,
    );
    const ids = await library<string[]>(`return lib.useGenerationHistoryStore.getState().items.map((i) => i.id);`);
    expect(ids).toHaveLength(10_000);
    expect(new Set(ids).size).toBe(10_000);
    await page().click('[data-testid="rail-generationHistory"]');
  });
});

describe('usage statistics', () => {
  const record = (taskId: string, modelId: string, mediaType: string, cost: number) =>
    library(`return lib.recordGenerationConsumption({ taskId: '${taskId}', mediaType: '${mediaType}', modelId: '${modelId}', modelDisplayName: '${modelId}', providerId: 'quorin', cost: ${cost}, success: true, startedAt: Date.now() - 4000 });`);

  it('draws the overview, trend, model bars and donut of recorded costs; a repeated task adds nothing; they survive a reload', async () => {
    // The panel opens on the real clock; the costs are recorded at a fixed one.
    await openRail(page(), 'usageStats', 'consumption-panel');
    await page().clock.setFixedTime(fixedNow);
    await record('task-1', 'quorin/sora-2', 'video', 1.25);
    await record('task-2', 'quorin/gpt-image-1', 'image', 0.5);
    expect(await record('task-2', 'quorin/gpt-image-1', 'image', 0.5)).toBe(false);
    await expect.poll(() => page().locator('[data-testid="consumption-total"]').innerText()).toContain('1.7500');
    expect(await page().locator('[data-testid="consumption-total"]').innerText()).toContain('1.7500');
    await page().click('[data-testid="consumption-tab-charts"]');
    for (const chart of ['chart-trend', 'chart-models', 'chart-types']) await page().locator(`[data-testid="${chart}"] svg`).first().waitFor();
    await page().reload();
    await page().waitForSelector('[data-testid="title-bar"]');
    expect(await library<number>(`return lib.useConsumptionStore.getState().records.length;`)).toBe(2);
  });
});

describe('in English with the dark theme', () => {
  it('titles the panels in English', async () => {
    // The first browser's page has its settings already: this one's are the ones the host keeps now.
    await seedPageItems(host, { i18nextLng: 'en', 'theme-storage': storeRecord({ theme: 'dark' }), 'settings-storage': storeRecord({ onboardingCompleted: true }) });
    const run = await openBrowser({ colorScheme: 'dark' });
    try {
      await openApp(run.page, host);
      await run.page.click('[data-testid="home-new-project"]');
      await run.page.fill('[data-testid="project-name-input"]', 'English run');
      await run.page.keyboard.press('Enter');
      await canvasReady(run.page);
      await openRail(run.page, 'myAssets', 'asset-library-panel');
      expect(await run.page.locator('[data-testid="asset-library-panel"] h2').innerText()).toBe('My Assets');
      await run.page.locator('[data-testid="asset-item"]', { hasText: 'Blue harbour' }).waitFor();
      await openRail(run.page, 'generationHistory', 'history-panel');
      expect(await run.page.locator('[data-testid="history-panel"] h2').innerText()).toBe('Generation History');
    } finally {
      await run.close();
    }
  });
});
