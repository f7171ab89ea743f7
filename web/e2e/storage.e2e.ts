// The storage page, the settings' storage section and start-up maintenance on
// the served page with a temporary HOME: the figures, a reviewed clean-up that
// moves a loose file into quarantine and empties the trash, moving the storage
// root to a typed path with the projects and the library kept (and none of the
// library's pictures offered for clean-up), and the timed housekeeping run on
// an advanced page clock. Screenshots in both languages and themes.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart, ipc } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasReady, inPage, pngBytes } from './support/canvas';
import { readHostLog, startHost, waitFor, type HostRun } from './support/host';
import { pageItem, seedPageItems, storeRecord } from './support/pageStorage';

let host: HostRun;

// The served host answers its message dialogs from this list in order: yes to
// each clean-up run's question about the trash.
const dialogAnswers = join(mkdtempSync(join(tmpdir(), 'vz-storage-answers-')), 'answers.json');

beforeAll(async () => {
  writeFileSync(dialogAnswers, JSON.stringify([true, true]));
  host = await startHost({ env: { VZ_SERVE_DIALOG_ANSWERS: dialogAnswers } });
});
afterAll(async () => {
  await host?.stop();
});

type Look = { languages: string; theme: 'light' | 'dark' };

async function open(look: Look, init?: (browser: BrowserRun) => Promise<void>): Promise<BrowserRun> {
  // Each browser starts as a new one did: the host keeps nothing of the one before (its last maintenance among it).
  await freshStart(host);
  await seedPageItems(host, { 'theme-storage': storeRecord({ theme: look.theme }) });
  const browser = await openBrowser({ languages: look.languages });
  await init?.(browser);
  await openApp(browser.page, host);
  return browser;
}

async function withProject(page: Page, name: string): Promise<string> {
  await page.click('[data-testid="home-new-project"]');
  await page.fill('[data-testid="project-name-input"]', name);
  await page.keyboard.press('Enter');
  return canvasReady(page);
}

async function openStoragePage(page: Page): Promise<void> {
  await page.click('[data-testid="rail-storage"]');
  await page.waitForSelector('[data-testid="storage-location"]');
}

/** A trashed generation whose file lies under the root, so the plan has a trash row. */
async function trashedGeneration(page: Page, root: string, name: string): Promise<void> {
  mkdirSync(join(root, 'images'), { recursive: true });
  writeFileSync(join(root, 'images', name), Buffer.alloc(4096, 7));
  const record = await ipc<{ id: string }>(page, 'record_generation', {
    mediaType: 'image',
    filePath: `images/${name}`,
    previewPath: null,
    thumbnailPath: null,
    fileSize: 4096,
    mimeType: 'image/png',
    width: null,
    height: null,
    durationSeconds: null,
    generationModel: 'quorin/e2e',
    generationProvider: 'quorin',
    generationPrompt: 'trashed',
    generationParamsJson: null,
    generationCost: 0,
    generationCostStatus: 'actual',
    generationDurationMs: 0,
    sourceProjectId: null,
    sourceProjectName: null,
    sourceNodeId: null,
    assetId: null,
    storageRoot: root,
  });
  await ipc(page, 'soft_delete_generation', { id: record.id });
}

/** Three uploads filed as the library panel files them, the first a favourite, the second in a category of the user's. */
async function fillLibrary(page: Page): Promise<{ names: string[]; assetIds: string[] }> {
  const heroes = await ipc<{ id: string }>(page, 'create_asset_category', { name: 'Heroes', icon: 'star', color: '#FF6B6B' });
  const names = ['Harbour at dawn', 'Lighthouse keeper', 'Storm front'];
  const assetIds: string[] = [];
  for (const [index, name] of names.entries()) {
    const bytes = await pngBytes(page, ['#3366ff', '#ffaa00', '#22aa55'][index]!);
    const reference = await ipc<string>(page, 'persist_image_source', { source: `data:image/png;base64,${Buffer.from(bytes).toString('base64')}` });
    const asset = await ipc<{ id: string }>(page, 'create_asset', {
      name, type: 'image', categoryId: index === 1 ? heroes.id : 'environment', tags: [], metadataJson: JSON.stringify({ sourceType: 'upload', sourcePath: '' }),
      fileUrl: reference, previewUrl: reference, thumbnailUrl: reference, fileSize: bytes.length, mimeType: 'image/png',
    });
    if (index === 0) await ipc(page, 'toggle_asset_favorite', { assetId: asset.id });
    assetIds.push(reference.slice('asset:'.length));
  }
  return { names, assetIds };
}

const quarantined = (root: string): string[] => {
  const folder = join(root, '.cleanup-quarantine');
  if (!existsSync(folder)) return [];
  return readdirSync(folder).flatMap((stamp) => readdirSync(join(folder, stamp)));
};

describe('storage page', () => {
  it.each<[string, Look, string, RegExp]>([
    ['zh', { languages: 'zh-CN', theme: 'dark' }, '回收站内容将被永久删除且无法恢复，是否继续？ -> yes', /^已处理 2 项/],
    ['en', { languages: 'en-US', theme: 'light' }, 'Trash contents will be permanently deleted and cannot be restored. Continue? -> yes', /^Processed 2 item\(s\)/],
  ])('shows the figures and runs a reviewed clean-up (%s)', async (tag, look, question, processed) => {
    const browser = await open(look);
    const { page } = browser;
    try {
      await withProject(page, `Storage ${tag}`);
      const root = await ipc<string>(page, 'get_effective_storage_root');
      const loose = `loose-${tag}.png`;
      mkdirSync(join(root, 'images'), { recursive: true });
      writeFileSync(join(root, 'images', loose), Buffer.alloc(2048, 1));
      await trashedGeneration(page, root, `trashed-${tag}.png`);

      await openStoragePage(page);
      expect(await page.locator('[data-testid="storage-root"]').innerText()).toBe(root);
      await page.waitForSelector('[data-testid="storage-trash"]');
      await screenshot(page, `storage-figures-${tag}-${look.theme}`);

      await page.click('[data-testid="cleanup-scan"]');
      await page.waitForSelector('[data-testid="cleanup-summary"]');
      const cleanable = page.locator('[data-testid="cleanup-row"][data-row-id="review:cleanable_materials"]');
      await cleanable.getByRole('checkbox', { name: `images/${loose}` }).click();
      await page.locator('[data-testid="cleanup-row"][data-row-id="danger:trash"]').getByRole('checkbox').click();
      await screenshot(page, `storage-plan-${tag}-${look.theme}`);

      // Emptying the trash asks first, through the host's dialog (answered yes from the list).
      await page.click('[data-testid="cleanup-execute"]');
      await page.locator('[data-testid="storage-message"]', { hasText: processed }).waitFor();
      // The host's log writer gathers lines for a moment before writing them.
      await waitFor('the answered question in the host log', () => readHostLog(host.tmp).includes(question));
      expect(existsSync(join(root, 'images', loose))).toBe(false);
      expect(existsSync(join(root, 'images', `trashed-${tag}.png`))).toBe(false);
      expect(quarantined(root).some((name) => name.endsWith(`_${loose}`))).toBe(true);
      expect(await ipc<unknown[]>(page, 'list_deleted_generations', { limit: 10, cursorDeletedAt: null })).toEqual([]);
      await screenshot(page, `storage-cleaned-${tag}-${look.theme}`);
    } finally {
      await browser.close();
    }
  });

  it('moves the storage root to a typed path and keeps the projects and the library', async () => {
    const browser = await open({ languages: 'en-US', theme: 'dark' });
    const { page } = browser;
    try {
      const projectId = await withProject(page, 'Moved along');
      await waitFor('the project saved', async () => (await ipc<{ id: string }[]>(page, 'list_project_summaries')).some((p) => p.id === projectId));
      const library = await fillLibrary(page);
      const oldRoot = await ipc<string>(page, 'get_effective_storage_root');
      const newRoot = join(host.home, 'Moved Storage');
      await openStoragePage(page);
      await page.click('[data-testid="storage-change-path"]');
      await page.fill('[data-testid="storage-path-input"]', newRoot);
      await page.click('[data-testid="storage-start-migration"]');
      await page.waitForSelector('[data-testid="storage-migration-dialog"]');
      expect(await page.locator('[data-testid="storage-migration-target"]').innerText()).toBe(newRoot);
      await screenshot(page, 'storage-migration-dialog-en-dark');
      await page.click('[data-testid="storage-migration-confirm"]');
      await page.locator('[data-testid="storage-message"]', { hasText: /^Migration complete: \d+ files/ }).waitFor();
      expect(await page.locator('[data-testid="storage-root"]').innerText()).toBe(newRoot);
      expect(await ipc<string>(page, 'get_effective_storage_root')).toBe(newRoot);
      expect(existsSync(join(newRoot, 'data', 'projects.db'))).toBe(true);
      expect((await ipc<{ id: string }[]>(page, 'list_project_summaries')).map((p) => p.id)).toContain(projectId);
      expect(await inPage<string[]>(page, 'return useProjectStore.getState().projects.map((p) => p.id);')).toContain(projectId);
      expect(existsSync(oldRoot)).toBe(true);
      await screenshot(page, 'storage-migrated-en-dark');

      // After a reload the library shows every upload, its favourite and its category.
      await page.reload();
      await page.click('[data-testid="home-my-projects"]');
      await page.locator('[data-testid="project-card"]', { hasText: 'Moved along' }).click();
      await canvasReady(page);
      await page.click('[data-testid="rail-myAssets"]');
      await page.waitForSelector('[data-testid="asset-library-panel"]');
      for (const name of library.names) await page.locator('[data-testid="asset-item"]', { hasText: name }).waitFor();
      expect(await ipc<{ name: string }[]>(page, 'list_assets', { sortBy: 'name', sortOrder: 'asc', isFavorite: true })).toEqual([
        expect.objectContaining({ name: library.names[0] }),
      ]);
      await page.locator('[data-testid="asset-category"]', { hasText: 'Heroes' }).click();
      await page.locator('[data-testid="asset-item"]', { hasText: library.names[1] }).waitFor();
      expect(await page.locator('[data-testid="asset-item"]').count()).toBe(1);
      await screenshot(page, 'storage-library-after-move-en-dark');

      // The clean-up keeps the library's pictures as the library's and offers none of them.
      await page.click('[data-testid="rail-myAssets"]');
      await openStoragePage(page);
      await page.click('[data-testid="cleanup-scan"]');
      await page.waitForSelector('[data-testid="cleanup-summary"]');
      const kept = page.locator('[data-testid="cleanup-row"][data-row-id="review:protected_materials"]');
      for (const id of library.assetIds) {
        expect(await kept.locator(`[data-testid="cleanup-item"][data-item-id="asset:${id}"] [data-testid="cleanup-item-origin"]`).innerText()).toBe('My Assets');
      }
      const offered = page.locator('[data-testid="cleanup-row"][data-row-id="review:cleanable_materials"] [data-testid="cleanup-item"]');
      for (const id of await offered.evaluateAll((items) => items.map((i) => i.getAttribute('data-item-id')))) {
        expect(library.assetIds.map((a) => `asset:${a}`)).not.toContain(id);
      }
      await kept.scrollIntoViewIfNeeded();
      await screenshot(page, 'storage-review-after-move-en-dark');
    } finally {
      await browser.close();
    }
  });
});

describe('settings storage section', () => {
  it('shows the root in force, collapsed at first, in both languages', async () => {
    for (const [look, title] of [
      [{ languages: 'zh-CN', theme: 'light' }, '存储路径管理'],
      [{ languages: 'en-US', theme: 'dark' }, 'Storage Path Management'],
    ] as const) {
      const browser = await open(look);
      const { page } = browser;
      try {
        const root = await ipc<string>(page, 'get_effective_storage_root');
        await page.evaluate(() => window.dispatchEvent(new CustomEvent('storyboard:open-settings-dialog', { detail: { category: 'storage' } })));
        const toggle = page.locator('[data-testid="storage-section-toggle"]');
        await toggle.waitFor();
        expect(await toggle.innerText()).toContain(title);
        expect(await page.locator('[data-testid="storage-section-body"]').isVisible()).toBe(false);
        await toggle.click();
        await page.locator('[data-testid="storage-root"]', { hasText: root }).waitFor();
        await page.click('[data-testid="storage-change-path"]');
        expect(await page.locator('[data-testid="storage-start-migration"]').isDisabled()).toBe(true);
        await screenshot(page, `storage-settings-${look.languages}-${look.theme}`);
      } finally {
        await browser.close();
      }
    }
  });
});

describe('start-up maintenance', () => {
  it('vacuums, prunes and purges the old trash once the page clock has run 35 s', async () => {
    const browser = await open({ languages: 'en-US', theme: 'light' }, async ({ page }) => {
      await page.clock.install();
    });
    const { page } = browser;
    try {
      await page.waitForSelector('[data-testid="home-new-project"]');
      // Saved straight to the host and never opened, so no save of the page brings them back.
      const make = async (name: string) => {
        const id = `maintenance-${name.replace(/\W+/g, '-')}`;
        const now = Date.now();
        await ipc(page, 'upsert_project_record_v2', {
          projectId: id, name, createdAt: now, updatedAt: now, nodeCount: 0, viewportJson: '', historyJson: '', designerJson: '',
          color: '', decisionRecordsJson: '[]', operationReceiptsJson: '[]', nodes: [], edges: [],
        });
        await ipc(page, 'soft_delete_project', { projectId: id });
        return id;
      };
      const oldId = await make('Trashed 31 days ago');
      const recentId = await make('Trashed 29 days ago');
      const root = await ipc<string>(page, 'get_effective_storage_root');
      const db = join(root, 'data', 'projects.db');
      const day = 86_400_000;
      const now = Date.now();
      execFileSync('sqlite3', ['-cmd', '.timeout 3000', db], {
        input: `UPDATE projects SET deleted_at = ${now - 31 * day} WHERE id = '${oldId}'; UPDATE projects SET deleted_at = ${now - 29 * day} WHERE id = '${recentId}';`,
      });
      expect(await pageItem(host, 'last_vacuum_timestamp')).toBeNull();
      const vacuums = () => readHostLog(host.tmp).split('VACUUM completed for assets.db').length - 1;
      const vacuumsBefore = vacuums();

      await page.clock.runFor(36_000);
      await waitFor('the vacuum time stamp', () => pageItem(host, 'last_vacuum_timestamp'));
      await waitFor('this page\'s vacuum in the log', () => vacuums() > vacuumsBefore);
      await waitFor('the projects vacuum in the log', () => readHostLog(host.tmp).includes('VACUUM completed for projects.db'));
      const trashed = await waitFor('the purge', async () => {
        const rows = await ipc<{ id: string }[]>(page, 'list_deleted_projects');
        return rows.some((p) => p.id === oldId) ? null : rows;
      });
      expect(trashed.map((p) => p.id)).toContain(recentId);
      await screenshot(page, 'storage-maintenance-en-light');
    } finally {
      await browser.close();
    }
  });
});
