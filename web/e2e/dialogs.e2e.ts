// Dialogs and the idle home screen: Escape closes a dialog as a click beside
// it does, the backdrop dims without a blur that is drawn again every frame,
// and the background's endless animations pause under a modal and for a user
// who prefers reduced motion.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { homeSettled, skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { startHost, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  await skipOnboarding(browser.context);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const page = () => browser.page;

/** The background's endless animations that are running now. */
const movingBackground = () =>
  page().evaluate(
    () =>
      document.getAnimations().filter((a) => {
        const target = (a.effect as KeyframeEffect | null)?.target;
        return a.playState === 'running' && target instanceof Element && target.closest('.themed-background') !== null;
      }).length,
  );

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
    await expect.poll(movingBackground).toBe(0);
    await page().emulateMedia({ reducedMotion: 'no-preference' });
    await expect.poll(movingBackground).toBeGreaterThan(0);
  });
});
