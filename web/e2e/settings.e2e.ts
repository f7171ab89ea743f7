// The settings dialog and the onboarding wizard on the served page, with a real
// gnome-keyring on a private bus and a loopback server speaking the official
// providers' formats: keys go into the keyring and never into the page, checks
// show their states, preferences are saved together, a new user is guided; what
// the page keeps is the host's, found again by the next run in a new browser.
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { freshStart, ipc, webStorageItems } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { freePort, startHost, waitFor, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';
import { clearPageItems, hostAsPage, pageItem, pageItems, seedPageItems, storedState, storeRecord } from './support/pageStorage';
import { probeFinal, probeToolCall, startVendors, type VendorServer } from './support/vendors';

let keyring: KeyringRun;
let vendors: VendorServer;
let host: HostRun;

beforeAll(async () => {
  keyring = await startKeyring();
  vendors = await startVendors();
  host = await startHost({ env: { ...keyring.env, ...vendors.env } });
});
afterAll(async () => {
  await host?.stop();
  await vendors?.stop();
  await keyring?.stop();
});

const bullets = '\u2022'.repeat(8);
const deepseekKey = 'sk-e2e-deepseek-secret-7788';
const balance = {
  is_available: true,
  balance_infos: [{ currency: 'CNY', total_balance: '110.00', granted_balance: '10.00', topped_up_balance: '100.00' }],
};

beforeEach(() => {
  vendors.answer('/user/balance', { status: 200, body: balance });
  vendors.answer('/models', { status: 200, body: { data: [{ id: 'deepseek-v4-flash' }, { id: 'deepseek-chat' }] } });
  vendors.answer('/chat/completions', probeToolCall, probeFinal);
});

async function open(options: { languages?: string; theme?: 'light' | 'dark'; onboarding?: boolean } = {}): Promise<BrowserRun> {
  // Each browser starts as a new one did: the host keeps nothing of the one before.
  if (options.onboarding) await clearPageItems(host);
  else await freshStart(host);
  if (options.theme) await seedPageItems(host, { 'theme-storage': storeRecord({ theme: options.theme }) });
  const browser = await openBrowser({ languages: options.languages ?? 'en-US' });
  await openApp(browser.page, host);
  await browser.page.waitForSelector('[data-testid="title-bar"]');
  return browser;
}

async function openSettings(page: Page, category: string): Promise<void> {
  await page.evaluate((c) => window.dispatchEvent(new CustomEvent('storyboard:open-settings-dialog', { detail: { category: c } })), category);
  await page.waitForSelector(`[data-testid="settings-dialog"][data-category="${category}"]`);
}

async function customPanel(page: Page, tab: string, providerId: string) {
  await page.click('[data-testid="providers-tab-custom"]');
  await page.getByRole('tab', { name: tab, exact: true }).click();
  return page.locator(`[data-testid="official-provider-${providerId}"]`);
}

/** The settings the host keeps for the page. */
const storedSettings = () =>
  storedState<{ apiKeys: Record<string, { id: string; credentialConfigured?: boolean }[]>; accentColor: string; onboardingCompleted: boolean } & Record<string, unknown>>(host, 'settings-storage');

/** The ids of the provider's entries once the host keeps one whose key is in the keyring. */
const entryIds = (providerId: string) =>
  waitFor(`a kept ${providerId} entry with its key in the keyring`, async () => {
    const entries = (await storedSettings()).apiKeys?.[providerId] ?? [];
    return entries.some((e) => e.credentialConfigured) ? entries.map((e) => e.id) : null;
  });

const lookup = (account: string) => keyring.secretTool(['lookup', 'service', 'vellumora-zezaze.ai-provider', 'account', account]);

describe('official provider keys', () => {
  it.each([
    ['zh-CN', 'dark', '对话', '添加 API Key', '保存并检测', '连接正常', '重新检测', '主脑工具协议已验证'],
    ['en-US', 'light', 'Chat', 'Add API Key', 'Save & Check', 'Connected', 'Check Again', 'Main-brain tool protocol verified'],
  ] as const)('DeepSeek Save & Check in %s, %s theme', async (languages, theme, chatTab, add, saveAndCheck, connected, checkAgain, verified) => {
    const browser = await open({ languages, theme });
    const { page } = browser;
    try {
      await openSettings(page, 'providers');
      const panel = await customPanel(page, chatTab, 'deepseek');
      await panel.getByRole('button', { name: add }).click();
      await panel.locator('[data-testid="official-key-apiKey"]').fill(deepseekKey);
      await panel.getByRole('button', { name: saveAndCheck }).click();
      await panel.locator('[data-testid="official-provider-status"]', { hasText: connected }).waitFor();
      const detail = await panel.locator('[data-testid="official-provider-detail"]').innerText();
      expect(detail).toContain('CNY');
      expect(detail).toContain('110.00');
      expect(detail).toContain(`deepseek-v4-flash: ${verified}`);
      expect(await panel.getByRole('button', { name: checkAgain }).count()).toBe(1);

      // The key is in the keyring and nowhere in the page.
      const [id] = await entryIds('deepseek');
      expect(lookup(`deepseek:${id}`).out).toBe(deepseekKey);
      expect(await page.evaluate(() => document.documentElement.outerHTML)).not.toContain(deepseekKey);
      expect(JSON.stringify(await pageItems(host))).not.toContain(deepseekKey);
      expect(JSON.stringify(await webStorageItems(page))).not.toContain(deepseekKey);
      expect(vendors.requests('/user/balance').at(-1)?.authorization).toBe(`Bearer ${deepseekKey}`);

      // After a reload: the masked key, and a check of its own once the panel shows.
      await page.reload();
      await page.waitForSelector('[data-testid="title-bar"]');
      await openSettings(page, 'providers');
      const again = await customPanel(page, chatTab, 'deepseek');
      await again.locator('[data-testid="official-provider-status"]', { hasText: connected }).waitFor();
      expect(await again.locator('[data-testid="official-key-apiKey"]').getAttribute('placeholder')).toContain(`${bullets}7788`);
      expect(await again.getByRole('button', { name: checkAgain }).count()).toBe(1);

      // Delete removes the keyring item.
      await again.locator('[data-testid="official-provider-delete"]').click();
      await page.waitForFunction(() => !document.querySelector('[data-testid="official-provider-deepseek"] [data-testid="official-provider-row"]'));
      expect(lookup(`deepseek:${id}`).code).not.toBe(0);
    } finally {
      await browser.close();
    }
  });

  it('shows an invalid key, Kling as one masked pair, and DashScope without workspace', async () => {
    const browser = await open();
    const { page } = browser;
    try {
      vendors.answer('/user/balance', { status: 401, body: { error: { message: 'Authentication Fails' } } });
      await openSettings(page, 'providers');
      const deepseek = await customPanel(page, 'Chat', 'deepseek');
      await deepseek.getByRole('button', { name: 'Add API Key' }).click();
      await deepseek.locator('[data-testid="official-key-apiKey"]').fill('sk-wrong-key-0000');
      await deepseek.getByRole('button', { name: 'Save & Check' }).click();
      await deepseek.locator('[data-testid="official-provider-status"]', { hasText: 'Invalid key' }).waitFor();

      vendors.answer('/v1/videos/text2video', { status: 200, body: { code: 0, data: [] } });
      const kling = await customPanel(page, 'Video', 'kling');
      await kling.getByRole('button', { name: 'Add API Key' }).click();
      await kling.locator('[data-testid="official-key-accessKey"]').fill('  ak-e2e  ');
      await kling.locator('[data-testid="official-key-secretKey"]').fill('sk-e2e-kling-secret');
      await kling.getByRole('button', { name: 'Save & Check' }).click();
      await kling.locator('[data-testid="official-provider-status"]', { hasText: 'Connected' }).waitFor();
      const [klingId] = await entryIds('kling');
      expect(lookup(`kling:${klingId}`).out).toBe('{"accessKey":"ak-e2e","secretKey":"sk-e2e-kling-secret"}');
      const placeholders = await kling.locator('input[type="password"]').evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).placeholder));
      expect(placeholders).toEqual([`Access Key · ${bullets}et"}`, `Secret Key · ${bullets}et"}`]);

      const dashscope = await customPanel(page, 'Image', 'dashscope');
      await dashscope.getByRole('button', { name: 'Add API Key' }).click();
      await dashscope.locator('[data-testid="official-key-apiKey"]').fill('sk-dashscope-1234');
      await dashscope.getByRole('button', { name: 'Save & Check' }).click();
      expect(await dashscope.locator('[data-testid="official-provider-error"]').innerText()).toBe('Enter an official 阿里云百炼 API key.');
      expect(await dashscope.locator('[data-testid="official-setting-region"]').inputValue()).toBe('cn-beijing');
      expect(vendors.requests('/compatible-mode/v1/models')).toHaveLength(0);

      await page.getByRole('tab', { name: 'Audio', exact: true }).click();
      await page.getByText('No models connected yet').waitFor();
    } finally {
      await browser.close();
    }
  });

  it('keeps a platform key saved on blur across a reload, and says when the keyring refuses one', async () => {
    const browser = await open();
    const { page } = browser;
    try {
      await openSettings(page, 'providers');
      await page.locator('[data-testid="platform-key-list"]').getByRole('button', { name: 'Add API Key' }).click();
      await page.fill('[data-testid="platform-key-input"]', 'short');
      await page.locator('[data-testid="settings-dialog"] h2').click();
      await page.getByRole('alert').filter({ hasText: 'The key could not be saved or checked' }).waitFor();

      await page.fill('[data-testid="platform-key-input"]', 'platform-e2e-key-4242');
      await page.locator('[data-testid="settings-dialog"] h2').click();
      const [id] = await entryIds('quorin');
      expect(lookup(`quorin:${id}`).out).toBe('platform-e2e-key-4242');
      expect(await pageItem(host, 'settings-storage')).not.toContain('platform-e2e-key-4242');
      expect(JSON.stringify(await webStorageItems(page))).not.toContain('platform-e2e-key-4242');

      await page.reload();
      await page.waitForSelector('[data-testid="title-bar"]');
      await openSettings(page, 'providers');
      await page.waitForFunction(() => (document.querySelector('[data-testid="platform-key-input"]') as HTMLInputElement | null)?.value === 'platform-e2e-key-4242');
    } finally {
      await browser.close();
    }
  });
});

describe('preferences', () => {
  it('stages changes until Save, saves every category at once and applies theme and language at once', async () => {
    const browser = await open({ theme: 'dark' });
    const { page } = browser;
    try {
      await openSettings(page, 'general');
      await page.click('[data-testid="settings-switch-snapNodesToGridOnDragEnd"]');
      expect(await page.getAttribute('[data-testid="settings-switch-snapNodesToGridOnDragEnd"]', 'aria-checked')).toBe('false');
      await page.keyboard.press('Escape');
      // The closing dialog stays in the page while it fades out: reopened only once it is gone.
      await page.waitForSelector('[data-testid="settings-dialog"]', { state: 'detached' });
      await openSettings(page, 'general');
      expect(await page.getAttribute('[data-testid="settings-switch-snapNodesToGridOnDragEnd"]', 'aria-checked')).toBe('true');

      await page.click('[data-testid="settings-switch-snapNodesToGridOnDragEnd"]');
      await page.click('[data-testid="settings-category-appearance"]');
      await page.fill('[data-testid="settings-accent-color"]', 'abc');
      await page.click('[data-testid="settings-theme-light"]');
      expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(false);
      await page.click('[data-testid="settings-category-experimental"]');
      await page.click('[data-testid="settings-switch-showExperimentalAgentLibraries"]');
      // What the host keeps (once the page has written its settings at all) is still the colour before.
      const before = await waitFor('the settings kept', async () => {
        const kept = await storedSettings();
        return kept.accentColor ? kept : null;
      });
      expect(before.accentColor).toBe('#8b5cf6');
      await page.click('[data-testid="settings-save"]');
      await page.waitForSelector('[data-testid="settings-saved"]');
      const state = await waitFor('the saved colour kept', async () => {
        const kept = await storedSettings();
        return kept.accentColor === '#ABC000' ? kept : null;
      });
      expect(state.snapNodesToGridOnDragEnd).toBe(false);
      expect(state.showExperimentalAgentLibraries).toBe(true);

      await page.click('[data-testid="settings-category-general"]');
      await page.click('[data-testid="settings-language-zh"]');
      await page.getByText('通用', { exact: true }).first().waitFor();
      await expect.poll(() => pageItem(host, 'i18nextLng')).toBe('zh');
    } finally {
      await browser.close();
    }
  });
});

describe('onboarding', () => {
  it.each([
    // The first run creates the host's first project; the second finds it.
    ['zh-CN', 'light', '第 1 步，共 4 步', '第 2 步，共 4 步', '返回引导', '已有项目', true],
    ['en-US', 'dark', 'Step 1 of 4', 'Step 2 of 4', 'Back to Guide', 'Project exists', false],
  ] as const)('guides a new user in %s, %s theme', async (languages, theme, step1, step2, resume, projectExists, creates) => {
    const browser = await open({ languages, theme, onboarding: true });
    const { page } = browser;
    try {
      await page.clock.setFixedTime(new Date(2026, 7, 26, 9, 30));
      const wizard = page.locator('[data-testid="onboarding-wizard"]');
      await wizard.waitFor();
      expect(await page.innerText('[data-testid="onboarding-step"]')).toBe(step1);
      expect(await page.isDisabled('[data-testid="onboarding-next"]')).toBe(true);

      await page.click('[data-testid="onboarding-go-to-settings"]');
      await page.waitForSelector('[data-testid="settings-dialog"][data-category="providers"]');
      expect(await page.innerText('[data-testid="onboarding-resume"]')).toBe(`${resume} (${step1})`);
      await page.keyboard.press('Escape');
      await page.click('[data-testid="onboarding-resume"]');
      await wizard.waitFor();

      await page.click('[data-testid="onboarding-skip"]');
      expect(await page.innerText('[data-testid="onboarding-step"]')).toBe(step2);
      await page.click('[data-testid="onboarding-skip"]');
      expect(await wizard.getAttribute('data-step')).toBe('project');
      if (creates) {
        expect(await page.isDisabled('[data-testid="onboarding-next"]')).toBe(true);
        await page.click('[data-testid="onboarding-create-project"]');
      }
      await page.locator('[data-testid="onboarding-project-count"]', { hasText: projectExists }).waitFor();
      expect(await page.locator('[data-testid="onboarding-create-project"]').count()).toBe(0);
      const names = (await ipc<{ name: string }[]>(page, 'list_project_summaries')).map((p) => p.name);
      expect(names).toEqual(['项目_20260826_0930']);
      expect(await page.isDisabled('[data-testid="onboarding-next"]')).toBe(false);

      // Closing completes onboarding.
      await page.click('[data-testid="onboarding-close"]');
      await expect.poll(async () => (await storedSettings()).onboardingCompleted).toBe(true);
      expect(await wizard.count()).toBe(0);
    } finally {
      await browser.close();
    }
  });

  it('comes back on step 1 from the help button, and never shows for an older record', async () => {
    const browser = await open({ onboarding: true });
    const { page } = browser;
    try {
      await page.waitForSelector('[data-testid="onboarding-wizard"]');
      await page.click('[data-testid="onboarding-skip"]');
      await page.click('[data-testid="onboarding-close"]');
      await page.click('[data-testid="onboarding-help"]');
      expect(await page.innerText('[data-testid="onboarding-step"]')).toBe('Step 1 of 4');
    } finally {
      await browser.close();
    }
    // A browser whose settings are an older record than this page writes.
    await clearPageItems(host);
    await seedPageItems(host, { 'settings-storage': storeRecord({ apiKeys: {}, onboardingCompleted: false }, 12) });
    const upgraded = await openBrowser();
    try {
      await openApp(upgraded.page, host);
      await upgraded.page.waitForSelector('[data-testid="onboarding-help"]');
      expect(await upgraded.page.locator('[data-testid="onboarding-wizard"]').count()).toBe(0);
    } finally {
      await upgraded.close();
    }
  });
});

/** What a page showed, from the first frame on: each frame's look once the app is drawn, and whether the wizard was ever put in. */
interface FirstFrames {
  wizardAdded: boolean;
  frames: { dark: boolean; title: string; wizard: boolean }[];
}

/** Watches every page of the context from its start: a frame is taken before it is painted. */
async function watchFirstFrames(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const wizard = '[data-testid="onboarding-wizard"]';
    const seen: FirstFrames = { wizardAdded: false, frames: [] };
    (window as unknown as { firstFrames: FirstFrames }).firstFrames = seen;
    // Added nodes are looked at themselves: a wizard put in and taken out in one task still counts.
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node instanceof Element && (node.matches(wizard) || node.querySelector(wizard))) seen.wizardAdded = true;
        }
      }
    }).observe(document, { childList: true, subtree: true });
    const frame = () => {
      const title = document.querySelector('[data-testid="title-text"]');
      if (title) {
        seen.frames.push({ dark: document.documentElement.classList.contains('dark'), title: title.textContent ?? '', wizard: !!document.querySelector(wizard) });
      }
      if (seen.frames.length < 10) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/** The keys the host keeps that are also in the web view's own storage of the page's origin, and whether any settings text is there. */
async function settingsInWebStorage(page: Page, run: HostRun) {
  const web = await webStorageItems(page);
  const kept = Object.keys(await pageItems(run));
  return { keys: Object.keys(web).filter((key) => kept.includes(key)), settingsText: JSON.stringify(web).includes('onboardingCompleted') };
}

describe('settings kept by the host', () => {
  it('finds the wizard closed, the theme and the language chosen in the next run, on another port in a new browser opened with its link, from the first frame', async () => {
    const env = { ...keyring.env, ...vendors.env };
    const first = await startHost({ env });
    let next: HostRun | undefined;
    try {
      const before = await openBrowser({ languages: 'en-US' });
      try {
        await openApp(before.page, first);
        const wizard = before.page.locator('[data-testid="onboarding-wizard"]');
        await wizard.waitFor();
        await before.page.click('[data-testid="onboarding-close"]');
        await wizard.waitFor({ state: 'detached' });
        await openSettings(before.page, 'appearance');
        await before.page.click('[data-testid="settings-theme-light"]');
        await before.page.click('[data-testid="settings-save"]');
        await before.page.waitForSelector('[data-testid="settings-saved"]');
        await before.page.click('[data-testid="settings-category-general"]');
        await before.page.click('[data-testid="settings-language-zh"]');
        await before.page.getByText('通用', { exact: true }).first().waitFor();
        await expect
          .poll(async () => ({
            onboardingCompleted: (await storedState(first, 'settings-storage')).onboardingCompleted,
            theme: (await storedState(first, 'theme-storage')).theme,
            language: await pageItem(first, 'i18nextLng'),
          }))
          .toEqual({ onboardingCompleted: true, theme: 'light', language: 'zh' });
        expect(await settingsInWebStorage(before.page, first)).toEqual({ keys: [], settingsText: false });
      } finally {
        await before.close();
      }
      await first.halt();

      let port = await freePort();
      while (port === Number(new URL(first.origin).port)) port = await freePort();
      next = await startHost({ env, reuse: first, port, keepLink: true });
      const after = await openBrowser({ languages: 'en-US' });
      try {
        await watchFirstFrames(after.context);
        await after.page.goto(next.url);
        await after.page.waitForSelector('[data-testid="home-screen"]');
        const shown = await waitFor('ten frames of the app', () =>
          after.page.evaluate(() => {
            const seen = (window as unknown as { firstFrames: FirstFrames }).firstFrames;
            return seen.frames.length >= 10 ? seen : null;
          }),
        );
        // Light and in Chinese from the first frame the app drew, and no frame ever held the wizard.
        expect(shown.wizardAdded).toBe(false);
        expect(shown.frames.filter((f) => f.dark || f.wizard || !f.title.includes('墨岫画布'))).toEqual([]);
        expect(await settingsInWebStorage(after.page, await hostAsPage(next, after.page))).toEqual({ keys: [], settingsText: false });
      } finally {
        await after.close();
      }
    } finally {
      await (next ?? first).stop();
    }
  });
});
