// The shell in a real browser against the served host: home screen, rail and
// title bar in both themes (screenshots), the theme kept across a reload, the
// crash screen for a failing component and the error dialog for a reported error.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { initI18n, translate } from '../shell/i18n';
import { toUserFacingError } from '../shell/errors/normalize';
import { textParts } from '../textParts';
import { freshStart, homeSettled } from './support/app';
import { admitToHost, openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { startHost, type HostRun } from './support/host';
import { pageItem } from './support/pageStorage';

let host: HostRun;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host?.stop();
});

async function withBrowser(run: (browser: BrowserRun) => Promise<void>, languages = 'en-US') {
  await freshStart(host);
  const browser = await openBrowser({ languages });
  try {
    await run(browser);
  } finally {
    await browser.close();
  }
}

const isDark = (b: BrowserRun) => b.page.evaluate(() => document.documentElement.classList.contains('dark'));

describe('themes', () => {
  it('renders home, title bar and rail in both themes and keeps the theme across a reload', async () => {
    await withBrowser(async (b) => {
      const { page } = b;
      // Styles and scripts must all come from the bundle: the page's policy blocks the rest.
      await b.context.addInitScript(() => {
        (window as unknown as { cspViolations: string[] }).cspViolations = [];
        document.addEventListener('securitypolicyviolation', (e) =>
          (window as unknown as { cspViolations: string[] }).cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
        );
      });
      await openApp(page, host);
      expect(await isDark(b)).toBe(true);
      await homeSettled(page);
      await screenshot(page, 'home-dark');

      await page.click('[data-testid="quick-theme"]');
      await page.waitForSelector('[data-testid="home-screen"][data-theme="light"]');
      expect(await isDark(b)).toBe(false);
      await expect.poll(async () => JSON.parse((await pageItem(host, 'theme-storage')) ?? 'null')).toEqual({
        state: { theme: 'light' },
        version: 0,
      });
      await page.reload();
      await page.waitForSelector('[data-testid="home-screen"][data-theme="light"]');
      expect(await isDark(b)).toBe(false);
      await homeSettled(page);
      await screenshot(page, 'home-light');

      // The light theme's switch offers the dark one; its tooltip stays off the window buttons.
      await page.hover('[data-testid="quick-theme"]');
      const tooltip = page.getByRole('tooltip');
      await expect.poll(() => tooltip.innerText()).toBe('Switch to dark mode');
      const bar = (await page.locator('[data-testid="title-bar"]').boundingBox())!;
      await expect.poll(async () => (await tooltip.boundingBox())?.y ?? -1).toBeGreaterThanOrEqual(bar.y + bar.height);
      // The close button turns red under the pointer.
      await page.hover('[data-testid="window-close"]');
      await expect
        .poll(() => page.locator('[data-testid="window-close"]').evaluate((el) => getComputedStyle(el).backgroundColor))
        .toBe('rgb(232, 17, 35)');
      await page.mouse.move(600, 400);

      // Ctrl+N offers a dated name; confirming opens the project with the rail.
      await page.keyboard.press('Control+n');
      const name = page.getByPlaceholder('Enter project name');
      await expect.poll(() => name.inputValue()).toMatch(/^项目_\d{8}_\d{4}$/);
      await name.fill('My film');
      await page.keyboard.press('Enter');
      await page.waitForSelector('[data-testid="navigation-rail"]');
      expect(await page.locator('[data-testid="title-text"]').innerText()).toBe('My film - Vellumora Vurevo');
      await page.click('[data-testid="rail-webNavigation"]');
      await page.waitForSelector('[data-testid="web-navigation"]');
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity));
      await screenshot(page, 'rail-light');

      await page.click('[data-testid="rail-theme"]');
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity));
      await screenshot(page, 'rail-dark');

      // Expanded, the rail shows its English labels whole (on two lines where needed).
      await page.click('[data-testid="rail-expand"]');
      await page.waitForFunction(() => document.querySelector('[data-testid="navigation-rail"]')?.getBoundingClientRect().width === 140);
      const cut = await page.$$eval('[data-testid="navigation-rail"] button span.line-clamp-2', (spans) =>
        spans.filter((s) => s.scrollHeight > s.clientHeight + 1 || s.scrollWidth > s.clientWidth + 1).map((s) => s.textContent),
      );
      expect(cut).toEqual([]);
      await page.click('[data-testid="rail-expand"]');

      // Back closes the project: the home screen returns without the rail.
      await page.click('[data-testid="title-back"]');
      await page.waitForSelector('[data-testid="home-screen"]');
      expect(await page.locator('[data-testid="navigation-rail"]').count()).toBe(0);
      expect(await page.evaluate(() => (window as unknown as { cspViolations: string[] }).cspViolations)).toEqual([]);
    });
  });
});

describe('errors', () => {
  it('shows the crash screen when a component fails while rendering', async () => {
    await withBrowser(async ({ context, page }) => {
      // The title bar asks the platform while it renders; make that fail.
      await context.addInitScript(() => {
        Object.defineProperty(Navigator.prototype, 'platform', {
          configurable: true,
          get() {
            throw new Error('platform probe failed');
          },
        });
      });
      await page.goto('about:blank');
      await admitToHost(context, host);
      await page.goto(`${host.origin}/`);
      await page.waitForSelector('[data-testid="crash-screen"]');
      const text = await page.locator('[data-testid="crash-screen"]').innerText();
      expect(text).toContain('Application Error');
      expect(text).toContain('platform probe failed');
      await page.getByRole('button', { name: 'Show error details' }).click();
      expect(await page.locator('[data-testid="crash-screen"] pre').innerText()).toMatch(/^Error: Error\nMessage: platform probe failed/);
      await screenshot(page, 'crash-screen');
    });
  });

  it('shows a reported failure in the error dialog with its hint', async () => {
    await initI18n(textParts);
    const { default: i18next } = await import('i18next');
    await i18next.changeLanguage('en');
    // A gateway time-out is a time-out, not an unavailable service.
    const failure = toUserFacingError(new Error('upstream timeout (504 Gateway Timeout)'), translate('common.error'));
    expect(failure.message).toBe(translate('errorHints.ai.networkTimeout'));

    await withBrowser(async ({ page }) => {
      await openApp(page, host);
      await page.evaluate((request) => {
        window.dispatchEvent(new CustomEvent('storyboard:open-error-dialog', { detail: request }));
      }, { title: translate('common.error'), ...failure });
      await page.waitForSelector('[data-testid="error-dialog"]');
      expect(await page.locator('[data-testid="error-dialog-message"]').innerText()).toBe(failure.message);
      expect(await page.locator('[data-testid="error-dialog"]').innerText()).toContain('upstream timeout (504 Gateway Timeout)');
      await screenshot(page, 'error-dialog');
    });
  });
});
