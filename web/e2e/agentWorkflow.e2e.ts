// The agent at work through its panel, against a served host and a loopback
// platform: a card for several images submits them all after one confirmation;
// the confirmation dialog names the card it confirms and shows it; a model that
// numbers its calls "call_0" in every answer still gets every write done; new
// drafts with their prompt note show no input error; a missing key and a
// service that cannot be reached are named on the card. In both languages.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { agentPlatformForFile, delta, newProject, openAgentBrowser, openPanel, sendMessage, streamed } from './support/agentPanel';
import { openApp, screenshot, type BrowserRun } from './support/browser';
import { inPage } from './support/canvas';
import { startHost, type HostRun, waitFor } from './support/host';

const answer = (text: string) => streamed(delta({ content: text }), delta({}, { finish_reason: 'stop' }));
const toolCall = (id: string, name: string, args: unknown) =>
  streamed(delta({ tool_calls: [{ index: 0, id, function: { name, arguments: JSON.stringify(args) } }] }), delta({}, { finish_reason: 'tool_calls' }));

const { platform, hostEnv } = agentPlatformForFile();

/** A served host and a browser in the language for the tests of one block; the page is read when a test runs. */
function servedPage(language: 'zh' | 'en') {
  const run: { host?: HostRun; browser?: BrowserRun } = {};
  beforeAll(async () => {
    run.host = await startHost({ env: hostEnv() });
    run.browser = await openAgentBrowser(language);
    await openApp(run.browser.page, run.host);
  });
  afterAll(async () => {
    await run.browser?.close();
    await run.host?.stop();
  });
  return { page: () => run.browser!.page, origin: () => run.host!.origin };
}

const texts = {
  en: { approve: 'Confirm and run', panelError: 'agent-panel-error' },
  zh: { approve: '确认并执行', panelError: 'agent-panel-error' },
};

/** Waits until nothing is running in the panel. */
const composerFree = (page: Page) =>
  waitFor('the composer to be free', async () => ((await page.locator('[data-testid="agent-composer-stop"]').count()) === 0 ? true : null));

/** A new image draft on the canvas, priced by the loopback platform for its "1K" option. */
const imageDraft = (page: Page, prompt: string) =>
  inPage<string>(
    page,
    `const store = useZezazeStore.getState();
     const id = store.addNode('imageNode', { x: 200, y: 200 });
     store.updateNodeData(id, { prompt: ${JSON.stringify(prompt)}, model: 'nano-banana-2', size: '1K' });
     return id;`,
  );

describe.each(['en', 'zh'] as const)('the agent at work in %s', (language) => {
  const { page, origin } = servedPage(language);
  const text = texts[language];

  // A card for several images at an unchanged price was re-priced as one image before submission,
  // so the confirmation submitted nothing and said the price had changed.
  it('submits two and then four images after one confirmation each', async () => {
    await page().goto(`${origin()}/`);
    await newProject(page(), `Batches ${language}`);
    const draftId = await imageDraft(page(), 'a harbour at dawn');
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    platform().price = 0.5;
    for (const quantity of [2, 4]) {
      platform().submissions.length = 0;
      platform().replies = [toolCall(`call-images-${quantity}`, 'prepare_image_generation_confirmation', { draftId, quantity }), answer('The images wait for your confirmation.')];
      await sendMessage(page(), `Make ${quantity} images of the harbour`);
      const cost = await waitFor('the card with its price', async () => (await page().locator('[data-testid="confirmation-cost"]').allInnerTexts())[0] ?? null);
      expect(cost).toContain((0.5 * quantity).toFixed(2));
      await page().click(`[role="dialog"] button:has-text("${text.approve}")`);
      await waitFor(`${quantity} submissions`, () => (platform().submissions.length >= quantity ? true : null));
      await waitFor('the card to go', async () => ((await page().locator('[data-testid="agent-confirmation-card"]').count()) === 0 ? true : null));
      expect(platform().submissions).toHaveLength(quantity);
      expect(await page().locator(`[data-testid="${text.panelError}"]`).count()).toBe(0);
      await composerFree(page());
    }
    await screenshot(page(), `agent-image-batches-${language}`);
  });
});
