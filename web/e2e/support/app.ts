// Page-side helpers shared by the end-to-end tests.
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import type { BrowserContext, Page } from 'playwright-core';

/** Marks onboarding as done before the page starts, unless the test stored settings itself. */
export async function skipOnboarding(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    if (!localStorage.getItem('settings-storage')) {
      localStorage.setItem('settings-storage', JSON.stringify({ state: { onboardingCompleted: true }, version: 20 }));
    }
  });
}

export const storedItem = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

/** Waits until the home screen's background has faded in and its entrance ended. */
export async function homeSettled(page: Page): Promise<void> {
  await page.waitForSelector('[data-testid="background-curtain"][data-ready="true"]');
  await page.evaluate(
    () =>
      new Promise<void>((done) => {
        const running = () =>
          document.getAnimations().filter((a) => {
            const timing = a.effect?.getComputedTiming();
            return timing && timing.iterations !== Infinity && a.playState === 'running';
          });
        const check = () => (running().length === 0 ? done() : requestAnimationFrame(check));
        check();
      }),
  );
}

/** Sends one command from the page through the host's page script, with the page's session; rejects with the host's text. */
export async function ipc<T>(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return page.evaluate(
    async ([c, a]) => {
      const host = (window as unknown as { __VZ_HOST__: { core: { invoke: (cmd: string, args: unknown) => Promise<unknown> } } }).__VZ_HOST__;
      try {
        return await host.core.invoke(c, a);
      } catch (failure) {
        throw new Error(typeof failure === 'string' ? failure : JSON.stringify(failure));
      }
    },
    [cmd, args] as const,
  ) as Promise<T>;
}

/** assets.db: in the storage root's data folder once it is there, else in the application data folder. */
export function assetsDb(home: string, root: string): string {
  const inRoot = join(root, 'data', 'assets.db');
  return existsSync(inRoot) ? inRoot : join(home, '.local', 'share', 'com.vellumora.zezaze', 'assets.db');
}
