// Page-side helpers shared by the end-to-end tests.
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';

import type { HostRun } from './host';
import { clearPageItems, seedPageItems, storeRecord } from './pageStorage';

/** The settings of a user past onboarding. */
export const pastOnboarding = { 'settings-storage': storeRecord({ onboardingCompleted: true }, 20) };

/** Marks onboarding as done for the pages the host opens next, unless the test stored settings itself. */
export async function skipOnboarding(host: HostRun): Promise<void> {
  await seedPageItems(host, pastOnboarding, { keepExisting: true });
}

/**
 * The pages the host opens next start as a new browser's did, past onboarding: the host keeps nothing of a
 * browser before (its language, theme, settings).
 */
export async function freshStart(host: HostRun): Promise<void> {
  await clearPageItems(host);
  await skipOnboarding(host);
}

/** An item of the web view's own local storage: only what the page keeps for this run (its left requests) is there. */
export const webStorageItem = (page: Page, key: string): Promise<string | null> => page.evaluate((k) => localStorage.getItem(k), key);

/** The whole of the web view's own local storage of the page's origin. */
export const webStorageItems = (page: Page): Promise<Record<string, string>> => page.evaluate(() => ({ ...localStorage }));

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
