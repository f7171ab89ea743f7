// A projects.db replaced by garbage, as a user meets it in both languages: the
// home screen says the projects cannot be read and where the file lies before
// any work starts (the list once read "No Projects"); a project made anyway
// shows in the title bar that it is not saved (saves failed unseen), naming
// the kind of failure in the user's language (it once showed the raw code); the
// damaged file stays byte for byte as it was, and the library still works.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc, skipOnboarding } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasReady } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { seedPageItems } from './support/pageStorage';

const garbage = Buffer.alloc(8192, 0x5a);
let host: HostRun;
let storeFile = '';

beforeAll(async () => {
  // A first run lays out the storage root; the second finds its projects.db damaged.
  const first = await startHost();
  await first.halt();
  storeFile = join(first.home, 'Documents/Vellumora Vurevo/data/projects.db');
  writeFileSync(storeFile, garbage);
  host = await startHost({ reuse: first });
});
afterAll(async () => {
  await host?.stop();
});

describe.each([
  { language: 'en', languages: 'en-US', title: 'Your projects cannot be read', unsaved: 'Not saved', kind: 'The last save failed: the project store cannot be read (' },
  { language: 'zh', languages: 'zh-CN', title: '无法读取你的项目', unsaved: '未保存', kind: '上次保存失败：项目数据库无法读取（' },
])('a project store that cannot be read, in $language', ({ language, languages, title, unsaved, kind }) => {
  let browser: BrowserRun;
  beforeAll(async () => {
    await skipOnboarding(host);
    await seedPageItems(host, { i18nextLng: language });
    browser = await openBrowser({ languages });
  });
  afterAll(async () => {
    await browser?.close();
  });
  const page = () => browser.page;

  it('is named on the home screen with the file, and in My projects instead of an empty list', async () => {
    await openApp(page(), host);
    const notice = page().locator('[data-testid="project-store-problem"]');
    await notice.waitFor();
    expect(await notice.getAttribute('data-kind')).toBe('unreadable');
    expect(await notice.innerText()).toContain(title);
    expect(await page().locator('[data-testid="project-store-problem-path"]').innerText()).toBe(storeFile);
    await screenshot(page(), `unreadable-store-home-${language}`);

    await page().click('[data-testid="home-my-projects"]');
    await page().locator('[role="dialog"] [data-testid="project-store-problem"]').waitFor();
    expect(await page().locator('[role="dialog"]').innerText()).not.toMatch(/No Projects|暂无项目/);
    await page().keyboard.press('Escape');
    await page().locator('[data-testid="project-list"]').waitFor({ state: 'detached' });
  });

  it('shows on the canvas that work is not saved, and leaves the file as it was', async () => {
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Unsaved');
    await page().keyboard.press('Enter');
    await canvasReady(page());
    await addNodeFromMenu(page(), { x: 400, y: 300 }, 'textNode');
    const badge = page().locator('[data-testid="save-failed"]');
    await badge.waitFor();
    expect(await badge.innerText()).toBe(unsaved);
    // The kind is named in the user's language, the host's detail after it; its code is not shown.
    const hint = (await badge.getAttribute('title')) ?? '';
    expect(hint).toContain('file is not a database');
    expect(hint.startsWith(kind), hint).toBe(true);
    expect(hint).not.toContain('PROJECT_STORE_UNREADABLE');
    await badge.hover();
    await expect.poll(() => page().locator('[role="tooltip"]').innerText()).toBe(hint);
    await screenshot(page(), `unreadable-store-canvas-${language}`);

    // The library is another store and keeps working.
    const recorded = await ipc<{ id: string }>(page(), 'record_generation', {
      mediaType: 'image', filePath: 'images/a.png', fileSize: 1, mimeType: 'image/png', generationModel: 'quorin/m',
      generationProvider: 'quorin', generationPrompt: 'harbour', generationCost: 0, generationDurationMs: 1,
    });
    expect(recorded.id).toMatch(/^gh-/);
    await waitFor('the store untouched', async () => readFileSync(storeFile).equals(garbage));
    await page().click('[data-testid="title-back"]');
    await page().waitForSelector('[data-testid="home-screen"]');
  });
});
