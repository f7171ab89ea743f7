// The interface language at first start follows the browser's languages
// (Chinese unless Chinese or English is among them); a choice made in the
// settings is stored and wins at the next start.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart } from './support/app';
import { openApp, openBrowser } from './support/browser';
import { startHost, type HostRun } from './support/host';
import { pageItem } from './support/pageStorage';

let host: HostRun;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host?.stop();
});

const titleText = (page: import('playwright-core').Page) => page.locator('[data-testid="title-text"]').innerText();

describe('language at first start', () => {
  it.each([
    ['en-US', 'en', 'Vellumora Vurevo', 'Settings'],
    ['zh-CN', 'zh', '墨岫画布', '设置'],
    ['fr-FR', 'zh', '墨岫画布', '设置'],
  ])('browser %s shows %s', async (languages, stored, title, settingsLabel) => {
    await freshStart(host);
    const browser = await openBrowser({ languages });
    try {
      await openApp(browser.page, host);
      expect(await titleText(browser.page)).toContain(title);
      expect(await browser.page.getAttribute('[data-testid="quick-settings"]', 'aria-label')).toBe(settingsLabel);
      await expect.poll(() => pageItem(host, 'i18nextLng')).toBe(stored);
    } finally {
      await browser.close();
    }
  });

  it('keeps the chosen language over the browser languages at the next start', async () => {
    await freshStart(host);
    const browser = await openBrowser({ languages: 'fr-FR' });
    try {
      await openApp(browser.page, host);
      expect(await titleText(browser.page)).toContain('墨岫画布');
      await browser.page.click('[data-testid="quick-settings"]');
      await browser.page.click('[data-testid="settings-language-en"]');
      await browser.page.waitForFunction(() => document.body.innerText.includes('Vellumora Vurevo'));
      await expect.poll(() => pageItem(host, 'i18nextLng')).toBe('en');
      await browser.page.reload();
      await browser.page.waitForSelector('[data-testid="title-bar"]');
      expect(await titleText(browser.page)).toContain('AI image & canvas workspace');
    } finally {
      await browser.close();
    }
  });
});
