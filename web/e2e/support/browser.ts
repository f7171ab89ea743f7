// Debian's Chromium through playwright-core, one fresh profile per launch.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { chromium, type BrowserContext, type Page } from 'playwright-core';

import { hostWaitMs, type HostRun } from './host';
import { pageItem, platformSettings, seedPageItems } from './pageStorage';

export const screenshotDir = resolve(__dirname, '../../test-output');

export interface BrowserRun {
  context: BrowserContext;
  page: Page;
  close: () => Promise<void>;
}

export interface BrowserOptions {
  /** Browser languages, most preferred first (e.g. "fr-FR,en"). */
  languages?: string;
  colorScheme?: 'dark' | 'light';
  /** Accepts any certificate, for a loopback https server of the test's own. */
  acceptAnyCertificate?: boolean;
}

export async function openBrowser(options: BrowserOptions = {}): Promise<BrowserRun> {
  const profile = mkdtempSync(join(tmpdir(), 'vz-chromium-'));
  const languages = options.languages ?? 'en-US';
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      `--lang=${languages.split(',')[0]}`,
      `--accept-lang=${languages}`,
    ],
    locale: languages.split(',')[0],
    viewport: { width: 1280, height: 800 },
    colorScheme: options.colorScheme,
    ignoreHTTPSErrors: options.acceptAnyCertificate ?? false,
  });
  // Playwright's waits (selectors, functions, navigation) get the same bound as the tests' own waits.
  context.setDefaultTimeout(hostWaitMs);
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

const admitted = new WeakMap<BrowserContext, Set<string>>();

/**
 * Gives the context's pages of the host's origin the session the host handed out, as its one-time
 * link would (in the tab's session storage), before the page's own scripts run.
 */
export async function admitToHost(context: BrowserContext, host: HostRun): Promise<void> {
  const origins = admitted.get(context) ?? new Set<string>();
  if (!host.session || origins.has(host.origin)) return;
  origins.add(host.origin);
  admitted.set(context, origins);
  await context.addInitScript(
    ({ origin, session }) => {
      if (window.location.origin === origin && !window.sessionStorage.getItem('vz.session')) window.sessionStorage.setItem('vz.session', session);
    },
    { origin: host.origin, session: JSON.stringify(host.session) },
  );
}

/** Opens the page with the host's session. */
export async function openApp(page: Page, host: HostRun): Promise<void> {
  await admitToHost(page.context(), host);
  await page.goto(`${host.origin}/`);
  await page.waitForSelector('[data-testid="title-bar"]');
}

export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  await page.screenshot({ path });
  return path;
}

/**
 * The pages the host opens next start past onboarding, in `language`, with `apiKey` as the active platform key;
 * settings the host already keeps stay.
 */
export async function seedPlatformSettings(host: HostRun, language: 'zh' | 'en', apiKey = 'loopback-key'): Promise<void> {
  if ((await pageItem(host, 'settings-storage')) !== null) return;
  await seedPageItems(host, {
    i18nextLng: language,
    'settings-storage': platformSettings(apiKey),
  });
}
