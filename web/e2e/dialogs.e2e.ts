// Dialogs and the idle home screen: Escape closes a dialog as a click beside
// it does, the backdrop dims without a blur that is drawn again every frame,
// and the background's endless animations pause under a modal and for a user
// who prefers reduced motion. A link opens in the browser that shows the page,
// which the host says it is.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { homeSettled, skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { startHost, waitFor, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  await skipOnboarding(host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const page = () => browser.page;

/** Endless animations running outside any dialog (the background's and the home screen's own), by kind and element. */
const movingOutsideDialogs = () =>
  page().evaluate(() =>
    document
      .getAnimations()
      .filter((a) => {
        const target = (a.effect as KeyframeEffect | null)?.target;
        const endless = a.effect?.getComputedTiming().iterations === Infinity;
        return a.playState === 'running' && endless && target instanceof Element && target.closest('[role="dialog"]') === null;
      })
      .map((a) => {
        const target = (a.effect as KeyframeEffect).target as Element;
        const name = a instanceof CSSAnimation ? a.animationName : `${(a.effect as KeyframeEffect).getKeyframes().length} keyframes`;
        return `${a.constructor.name} ${name} <${target.tagName.toLowerCase()} class="${target.className.toString().slice(0, 60)}">`;
      }),
  );
const movingBackground = async () => (await movingOutsideDialogs()).length;

const dialogs = () => page().locator('[role="dialog"]').count();

describe('dialogs and the resting home screen', () => {
  it('closes the settings dialog with Escape and rests the background while it is open', async () => {
    await openApp(page(), host);
    await homeSettled(page());
    expect(await movingBackground()).toBeGreaterThan(0);

    await page().click('[data-testid="quick-settings"]');
    await page().waitForSelector('[data-testid="ui-modal-backdrop"]');
    expect(await page().$eval('[data-testid="ui-modal-backdrop"]', (el) => getComputedStyle(el).backdropFilter)).toBe('none');
    await expect.poll(movingBackground).toBe(0);

    await page().keyboard.press('Escape');
    await expect.poll(dialogs).toBe(0);
    await expect.poll(movingBackground).toBeGreaterThan(0);

    // A click beside it closes it too, and the two ways agree.
    await page().click('[data-testid="quick-settings"]');
    await page().waitForSelector('[data-testid="ui-modal-backdrop"]');
    await page().mouse.click(12, 300);
    await expect.poll(dialogs).toBe(0);
  });

  it('keeps the background still for a user who prefers reduced motion', async () => {
    await page().emulateMedia({ reducedMotion: 'reduce' });
    await waitFor('no endless animation outside dialogs', async (saw) => {
      const moving = await movingOutsideDialogs();
      const reduced = await page().evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches);
      saw({ reduced, moving });
      return moving.length === 0;
    });
    await page().emulateMedia({ reducedMotion: 'no-preference' });
    await expect.poll(movingBackground).toBeGreaterThan(0);
  });

  it('opens links in the browser that shows the page', async () => {
    expect(await page().evaluate(() => (window as unknown as { __VZ_HOST__: { mode: string } }).__VZ_HOST__.mode)).toBe('browser');
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Links');
    await page().keyboard.press('Enter');
    await page().click('[data-testid="rail-webNavigation"]');
    await page().waitForSelector('[data-testid="web-navigation"]');
    await page().evaluate(() => {
      const w = window as unknown as { opened: string[] };
      w.opened = [];
      window.open = (url?: string | URL) => {
        w.opened.push(String(url));
        return null;
      };
    });
    await page().locator('[data-testid="web-navigation"] button.flex-1').first().click();
    await expect.poll(() => page().evaluate(() => (window as unknown as { opened: string[] }).opened)).toEqual([expect.stringMatching(/^https?:\/\//)]);
  });
});
