// The agent at work through its panel, against a served host and a loopback
// platform: a card for several images submits them all after one confirmation;
// the confirmation dialog names the card it confirms and shows it; a model that
// numbers its calls "call_0" in every answer still gets every write done; new
// drafts with their prompt note show no input error; a missing key and a
// service that cannot be reached are named on the card. In both languages.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { agentModule, agentPlatformForFile, delta, newProject, openAgentBrowser, openPanel, sendMessage, sse, streamed } from './support/agentPanel';
import { openApp, screenshot, type BrowserRun } from './support/browser';
import { canvasNodes, inPage } from './support/canvas';
import { freePort, startHost, type HostRun, waitFor } from './support/host';

const answer = (text: string) => streamed(delta({ content: text }), delta({}, { finish_reason: 'stop' }));
/** One answer that calls the given tools, in order. */
const toolCalls = (...calls: { id: string; name: string; args: unknown }[]) =>
  streamed(
    sse({ choices: [{ delta: { tool_calls: calls.map((c, index) => ({ index, id: c.id, function: { name: c.name, arguments: JSON.stringify(c.args) } })) } }] }),
    delta({}, { finish_reason: 'tool_calls' }),
  );
const toolCall = (id: string, name: string, args: unknown) => toolCalls({ id, name, args });

const { platform, hostEnv } = agentPlatformForFile();

/** A served host and a browser in the language for the tests of one block; the page is read when a test runs. */
function servedPage(language: 'zh' | 'en') {
  const run: { host?: HostRun; browser?: BrowserRun } = {};
  beforeAll(async () => {
    run.host = await startHost({ env: hostEnv() });
    run.browser = await openAgentBrowser(run.host, language);
    await openApp(run.browser.page, run.host);
  });
  afterAll(async () => {
    await run.browser?.close();
    await run.host?.stop();
  });
  return { page: () => run.browser!.page, origin: () => run.host!.origin, host: () => run.host! };
}

const texts = {
  en: {
    approve: 'Confirm and run',
    later: 'Decide later',
    target: 'Target',
    cost: 'Estimated cost',
    toolFailed: 'did not finish',
    noInput: 'At least one transmit input is required',
    keyMissing: 'No API key is set for the provider of this model',
    unreachable: 'The model service could not be reached, so this turn did not run',
    streamUnreachable: 'The live stream stopped: the model service could not be reached.',
  },
  zh: {
    approve: '确认并执行',
    later: '稍后决定',
    target: '目标',
    cost: '预估费用',
    toolFailed: '没有完成',
    noInput: '至少需要 1 条启动输入',
    keyMissing: '这个模型的服务商还没有配置 API 密钥',
    unreachable: '无法连接到模型服务，本轮没有执行',
    streamUnreachable: '流式显示已中止：无法连接到模型服务。',
  },
};

/** The confirmation dialog's subject lines once it is open. */
const dialogSubject = (page: Page) =>
  waitFor('the confirmation dialog', async () => (await page.locator('[role="dialog"] [data-testid="confirmation-dialog-subject"]').allInnerTexts())[0] ?? null);

/** Whether the element lies wholly inside the timeline's visible part. */
const inTimelineView = (page: Page, selector: string) =>
  page.evaluate((sel) => {
    const box = document.querySelector(sel)!.getBoundingClientRect();
    const view = document.querySelector('[data-testid="agent-timeline"]')!.getBoundingClientRect();
    return box.top >= view.top - 1 && box.bottom <= view.bottom + 1;
  }, selector);

/** Text notes made by the agent's hand outside any turn, as a user's earlier work; answers their ids. */
const seedNotes = (page: Page, projectId: string, titles: string[]) =>
  inPage<string[]>(
    page,
    `${agentModule}
     const hand = new agent.MainBrainReliableHand({ projectId: ${JSON.stringify(projectId)}, threadId: 't-seed' });
     const tool = agent.createReliableHandDirectTools(hand).find((t) => t.definition.name === 'create_editable_text_note');
     const ids = [];
     for (const [n, title] of ${JSON.stringify(titles)}.entries()) ids.push((await tool.execute({ title, content: 'text of ' + title }, new AbortController().signal, { callId: 'seed-' + n, turn: 1 })).objectId);
     return ids;`,
  );


/** The failed turn's diagnostics card once it is shown. */
const diagnosticsShown = (page: Page) =>
  waitFor('the diagnostics of the failed turn', async () => (await page.locator('[data-testid="agent-diagnostics"]').allInnerTexts())[0] ?? null);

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
  const { page, origin, host } = servedPage(language);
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
      const subject = await dialogSubject(page());
      expect(subject).toContain(text.target);
      expect(subject).toContain(text.cost);
      expect(subject).toContain(cost);
      await page().click(`[role="dialog"] button:has-text("${text.approve}")`);
      await waitFor(`${quantity} submissions`, () => (platform().submissions.length >= quantity ? true : null));
      await waitFor('the card to go', async () => ((await page().locator('[data-testid="agent-confirmation-card"]').count()) === 0 ? true : null));
      expect(platform().submissions).toHaveLength(quantity);
      expect(await page().locator('[data-testid="agent-panel-error"]').count()).toBe(0);
      await composerFree(page());
    }
    await screenshot(page(), `agent-image-batches-${language}`);
  });

  // With three cards waiting the dialog opened for one out of view and named nothing; after each
  // decision it came back, blank, for the next card.
  it('names the card its dialog confirms and shows it, for each waiting card in turn', async () => {
    await page().setViewportSize({ width: 1280, height: 640 });
    await page().goto(`${origin()}/`);
    const projectId = await newProject(page(), `Three deletions ${language}`);
    const [alpha, bravo, charlie] = await seedNotes(page(), projectId, ['Alpha', 'Bravo', 'Charlie']);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    platform().replies = [
      toolCalls(...[alpha, bravo, charlie].map((nodeId, i) => ({ id: `call_${i}`, name: 'prepare_zezaze_node_delete_confirmation', args: { nodeId } }))),
      answer('Three deletions wait for your confirmation.'),
    ];
    await sendMessage(page(), 'Remove the three drafts');
    const subject = await dialogSubject(page());
    expect(subject).toContain('Alpha');
    const cards = page().locator('[data-testid="agent-confirmation-card"]');
    await waitFor('three cards', async () => ((await cards.count()) === 3 ? true : null));
    const confirmingCard = '[data-testid="agent-confirmation-card"][data-confirming="true"]';
    expect(await page().locator(confirmingCard).innerText()).toContain('Alpha');
    await waitFor('the confirmed card in view', async () => ((await inTimelineView(page(), confirmingCard)) ? true : null));
    // It stays there while the turn's answer lays out below it.
    await page().waitForSelector('[data-testid="agent-final-answer"]');
    expect(await inTimelineView(page(), confirmingCard)).toBe(true);
    await screenshot(page(), `agent-dialog-names-card-${language}`);

    await page().click(`[role="dialog"] button:has-text("${text.approve}")`);
    await waitFor('two cards left', async () => ((await cards.count()) === 2 ? true : null));
    const left = [bravo, charlie].sort();
    await waitFor('Alpha to leave the canvas', async (saw) => {
      const ids = (await canvasNodes(page())).map((n) => n.id).sort();
      saw(ids);
      return JSON.stringify(ids) === JSON.stringify(left) ? true : null;
    });
    // The dialog opens for the next waiting card, naming it and showing it.
    expect(await dialogSubject(page())).toContain('Bravo');
    expect(await page().locator(confirmingCard).innerText()).toContain('Bravo');
    await waitFor('the next card in view', async () => ((await inTimelineView(page(), confirmingCard)) ? true : null));
    // "Decide later" leaves the cards waiting and the composer free to use.
    await page().click(`[role="dialog"] button:has-text("${text.later}")`);
    await waitFor('the dialog to close', async () => ((await page().locator('[role="dialog"]').count()) === 0 ? true : null));
    await composerFree(page());
    expect(await cards.count()).toBe(2);
    await page().fill('[data-testid="agent-composer-input"]', 'Keep the other two for now');
    expect(await page().locator('[data-testid="agent-composer-input"]').inputValue()).toBe('Keep the other two for now');
    await screenshot(page(), `agent-dialog-after-decision-${language}`);
    await page().setViewportSize({ width: 1280, height: 800 });
  });

  // The model service numbered its calls per answer: a later turn's "call_0" was answered from the
  // first turn's receipt in the same project ("written", nothing written) and failed in another.
  it('writes every batch of twelve turns while the model calls each "call_0", in two projects', async () => {
    await page().goto(`${origin()}/`);
    const batch = (turn: number) => ({ items: [1, 2].map((n) => ({ title: `Turn ${turn} note ${n}`, content: `Scene ${turn}.${n}` })) });
    const turnsIn = async (name: string, turns: number[]) => {
      await newProject(page(), name);
      await openPanel(page());
      await page().waitForSelector('[data-testid="agent-empty"]');
      for (const turn of turns) {
        platform().replies = [toolCall('call_0', 'create_editable_text_notes_batch', batch(turn)), answer(`Turn ${turn} is written.`)];
        await sendMessage(page(), `Write the notes of turn ${turn}`);
        await waitFor(`the notes of turn ${turn}`, async (saw) => {
          const titles = (await canvasNodes(page())).map((n) => n.data.displayName);
          saw(titles);
          return titles.includes(`Turn ${turn} note 2`) ? true : null;
        });
        await composerFree(page());
        expect(platform().replies).toEqual([]);
      }
      return (await canvasNodes(page())).map((n) => String(n.data.displayName)).sort();
    };
    const twelve = Array.from({ length: 12 }, (_, i) => i + 1);
    const titles = (turns: number[]) => turns.flatMap((turn) => [1, 2].map((n) => `Turn ${turn} note ${n}`)).sort();
    expect(await turnsIn(`Repeated ids ${language}`, twelve)).toEqual(titles(twelve));
    expect(await page().locator('[data-testid="agent-tool-failure"]').count()).toBe(0);
    await screenshot(page(), `agent-repeated-call-ids-${language}`);

    await page().goto(`${origin()}/`);
    expect(await turnsIn(`Repeated ids elsewhere ${language}`, [13])).toEqual(titles([13]));

    // A write that fails says so in the thread, with its code, whatever the model answers.
    platform().replies = [toolCall('call_0', 'create_editable_text_notes_batch', { items: [{ title: 'Only one' }] }), answer('Written.')];
    await sendMessage(page(), 'Write one more note');
    const failure = await waitFor('the failed call in the thread', async () => (await page().locator('[data-testid="agent-tool-failure"]').allInnerTexts())[0] ?? null);
    expect(failure).toContain('create_editable_text_notes_batch');
    expect(failure).toContain('main-brain-text-note-batch-create-arguments-invalid');
    expect(failure).toContain(text.toolFailed);
    await screenshot(page(), `agent-tool-failure-${language}`);
  });

  // A draft made with its prompt note was stored as having no input until a later change.
  it('makes an image draft with its prompt note that shows no input error', async () => {
    await page().goto(`${origin()}/`);
    await newProject(page(), `Draft ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const draft = { title: 'Harbour poster', prompt: 'a harbour at dawn, mist over the water', modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1' };
    platform().replies = [toolCall('call_0', 'create_image_draft', draft)];
    await sendMessage(page(), 'Prepare the harbour poster');
    const node = await waitFor('the image draft', async () => (await canvasNodes(page())).find((n) => n.type === 'imageNode') ?? null);
    await composerFree(page());
    expect(node.data.validationState).toBe('valid');
    const card = page().locator(`.react-flow__node[data-id="${node.id}"]`);
    await card.waitFor();
    expect(await card.innerText()).not.toContain(text.noInput);
    await page().locator('[data-testid="agent-timeline"] button:has-text("Harbour poster")').first().click();
    const panelRight = (await page().locator('[data-testid="agent-timeline"]').boundingBox())!;
    await waitFor('the draft beside the panel', async () => ((await card.boundingBox())!.x > panelRight.x + panelRight.width ? true : null));
    await screenshot(page(), `agent-image-draft-valid-${language}`);
  });

  // Without a chat key the card said only "the responsible stage failed"; offline its first line
  // said the stream display failed. Both now name the cause; the category stays in the record.
  it('names a missing key with the way to Settings, and a service that cannot be reached', async () => {
    const keyless = await openAgentBrowser(host(), language, 'light', { apiKeys: {}, activeApiKeyId: {} });
    const offline = await startHost({ env: { ...hostEnv(), VZ_PLATFORM_API_ORIGIN: `http://127.0.0.1:${await freePort()}` } });
    const unreached = await openAgentBrowser(offline, language);
    try {
      await openApp(keyless.page, host());
      await newProject(keyless.page, `No key ${language}`);
      await openPanel(keyless.page);
      await keyless.page.waitForSelector('[data-testid="agent-empty"]');
      platform().chatCalls.length = 0;
      await sendMessage(keyless.page, 'Write a note');
      const card = await diagnosticsShown(keyless.page);
      expect(card).toContain(text.keyMissing);
      expect(card).toContain('responsibility-failed');
      expect(platform().chatCalls).toEqual([]);
      await screenshot(keyless.page, `agent-cause-key-missing-${language}`);
      await keyless.page.click('[data-testid="agent-diagnostic-settings"]');
      await keyless.page.waitForSelector('[data-testid="settings-dialog"][data-category="providers"]');

      await openApp(unreached.page, offline);
      await newProject(unreached.page, `Offline ${language}`);
      await openPanel(unreached.page);
      await unreached.page.waitForSelector('[data-testid="agent-empty"]');
      await sendMessage(unreached.page, 'Write a note');
      const offlineCard = await diagnosticsShown(unreached.page);
      expect(offlineCard).toContain(text.unreachable);
      expect(offlineCard).toContain('model-network-unavailable');
      // The stream's own line names the cause, not a failure of the display.
      expect(await unreached.page.locator('[data-testid="stream-ended"]').last().innerText()).toBe(text.streamUnreachable);
      await screenshot(unreached.page, `agent-cause-unreachable-${language}`);
    } finally {
      await keyless.close();
      await unreached.close();
      await offline.stop();
    }
  });
});
