// A project save whose store writes fail, as a full or failing disk would make
// them: once the project is open, every write of projects.db fails; the page
// says its work is not saved, in the user's language, and once writes go
// through again its next save clears that; a later run opens the project with
// every node it was shown.
import { dirname, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { skipOnboarding } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasNodes, canvasReady } from './support/canvas';
import { hostBinary, startHost, waitFor, type HostRun } from './support/host';
import { seedPageItems } from './support/pageStorage';

/** The served host built with its fault points, armed by a signal. */
const faultHost = process.env.VZ_FAULT_HOST_BINARY ?? join(dirname(hostBinary), 'tests/vellumora-vurevo-faults');

describe.each([
  { language: 'en', languages: 'en-US', unsaved: 'Not saved' },
  { language: 'zh', languages: 'zh-CN', unsaved: '未保存' },
])('saves whose store writes fail, in $language', ({ language, languages, unsaved }) => {
  let host: HostRun;
  let browser: BrowserRun;
  beforeAll(async () => {
    host = await startHost({ binary: faultHost, env: { VZ_TEST_FAULT_POINT_ON_SIGNAL: 'store-write:projects.db' } });
    await skipOnboarding(host);
    await seedPageItems(host, { i18nextLng: language });
    browser = await openBrowser({ languages });
  });
  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });
  const page = () => browser.page;

  it('says the work is not saved while writes fail, and the next save clears it', async () => {
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Failing disk');
    await page().keyboard.press('Enter');
    await canvasReady(page());
    await addNodeFromMenu(page(), { x: 300, y: 250 }, 'textNode');

    host.process.kill('SIGUSR1');
    await addNodeFromMenu(page(), { x: 700, y: 250 }, 'textNode');
    const badge = page().locator('[data-testid="save-failed"]');
    await badge.waitFor();
    expect(await badge.innerText()).toBe(unsaved);
    await screenshot(page(), `save-faults-${language}`);

    host.process.kill('SIGUSR2');
    await addNodeFromMenu(page(), { x: 500, y: 450 }, 'textNode');
    await badge.waitFor({ state: 'detached' });
    const shown = (await canvasNodes(page())).map((n) => n.id).sort();
    expect(shown).toHaveLength(3);

    await page().click('[data-testid="title-back"]');
    await page().waitForSelector('[data-testid="home-screen"]');
    await host.halt();
    host = await startHost({ reuse: host });
    await openApp(page(), host);
    await page().click('[data-testid="home-my-projects"]');
    await page().click('[data-testid="project-card"]');
    await canvasReady(page());
    expect(await waitFor('the reopened nodes', async () => {
      const ids = (await canvasNodes(page())).map((n) => n.id).sort();
      return ids.length === shown.length ? ids : null;
    })).toEqual(shown);
  });
});
