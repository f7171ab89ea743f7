// The agent panel against a served host and one loopback platform that speaks
// the streamed chat format, the price list and the media submission: a
// request whose answer grows on screen while the stream is held open, with its
// tool call in the stream process, leaves a confirmation card; confirming it
// deletes the node, and after a reload the thread and the finished turn are
// back with no card. A paid image whose price changed before approval submits
// nothing; a thread with an undelivered receipt cannot be deleted; a host
// stopped mid-stream leaves the turn interrupted; a hand-off export whose folder
// choice is cancelled stays awaiting with its card. In both languages and themes.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { agentModule, agentPlatformForFile, delta, gate, newProject, openAgentBrowser, openPanel, streamed } from './support/agentPanel';
import { openApp, screenshot, type BrowserRun } from './support/browser';
import { canvasNodes, canvasReady, inPage, savedAsShown } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';


const { platform, hostEnv } = agentPlatformForFile();

/** Saves a thread of the project through the host, as an earlier session would have. */
const seedThread = (page: Page, projectId: string, threadId: string, ageMs = 0) =>
  inPage(
    page,
    `${agentModule}
     const now = Date.now() - ${ageMs};
     const thread = { schemaVersion: 1, id: ${JSON.stringify(threadId)}, projectId: ${JSON.stringify(projectId)}, createdAt: now, updatedAt: now, title: 'Seeded', model: 'quorin/gpt-5.6-luna', deepThinking: false, webSearchAllowed: false, isPinned: false, archivedAt: null };
     await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId: thread.projectId, threadJson: JSON.stringify(thread), expectedRevision: null } });`,
  );

const texts = {
  zh: { later: '稍后决定', review: '查看并确认', approve: '确认并执行', priceChanged: '确认已保存，但平台当前报价已变化', pendingWork: '这个任务还有外部生成在等待结果，暂时不能删除。', newTask: '新建任务' },
  en: {
    later: 'Decide later',
    review: 'Review and confirm',
    approve: 'Confirm and run',
    priceChanged: 'Your confirmation was saved, but the current platform quote changed',
    pendingWork: 'This task has an external generation waiting for its result and cannot be deleted yet.',
    newTask: 'New task',
  },
};

describe.each([
  ['zh', 'light'],
  ['en', 'dark'],
] as const)('the agent panel in %s (%s)', (language, theme) => {
  let host: HostRun;
  let browser: BrowserRun;
  const page = () => browser.page;
  const text = texts[language];

  beforeAll(async () => {
    host = await startHost({ env: hostEnv() });
    browser = await openAgentBrowser(host, language, theme);
    await openApp(page(), host);
  });
  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('streams an answer, confirms the deletion it prepared, and shows the finished turn after a reload', async () => {
    const projectId = await newProject(page(), `Agent panel ${language}`);
    const note = await inPage<{ objectId: string }>(
      page(),
      `${agentModule}
       const hand = new agent.MainBrainReliableHand({ projectId: ${JSON.stringify(projectId)}, threadId: 't-seed' });
       const tool = agent.createReliableHandDirectTools(hand).find((t) => t.definition.name === 'create_editable_text_note');
       return tool.execute({ title: 'Old draft', content: 'rain at the bus stop' }, new AbortController().signal, { callId: 'call-note', turn: 1 });`,
    );
    await openPanel(page());
    await page().waitForSelector(`[data-testid="agent-thread-title"] >> text=${text.newTask}`);
    await page().waitForSelector('[data-testid="agent-empty"]');

    const first = gate();
    const second = gate();
    // The tool call's name shows while the turn runs; the next answer waits until the test has seen it.
    const third = gate();
    platform().replies = [
      async (res) => {
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write(delta({ content: 'Looking at the old draft' }));
        await first.opened;
        res.write(delta({ content: ' and preparing its removal.' }));
        await second.opened;
        res.write(delta({ tool_calls: [{ index: 0, id: 'call-delete', function: { name: 'prepare_zezaze_node_delete_confirmation', arguments: JSON.stringify({ nodeId: note.objectId }) } }] }));
        res.end(delta({}, { finish_reason: 'tool_calls' }) + 'data: [DONE]\n\n');
      },
      async (res) => {
        await third.opened;
        streamed(delta({ content: 'The deletion waits for your confirmation.' }), delta({}, { finish_reason: 'stop' }))(res);
      },
    ];
    await page().fill('[data-testid="agent-composer-input"]', 'Remove the old draft from the canvas');
    await page().click('[data-testid="agent-composer-send"]');

    // The answer grows while the platform still holds the stream open.
    await page().waitForSelector('[data-testid="agent-timeline"] >> text=Looking at the old draft');
    expect(await page().locator('[data-testid="agent-composer-stop"]').count()).toBe(1);
    first.open();
    await page().waitForSelector('[data-testid="agent-timeline"] >> text=/and preparing its removal/');
    await screenshot(page(), `agent-panel-streaming-${language}-${theme}`);
    second.open();
    await page().waitForSelector('[data-testid="agent-timeline"] >> text=/prepare_zezaze_node_delete_confirmation/');
    third.open();

    // The card opens its dialog by itself once; put off, then reviewed and confirmed.
    await page().waitForSelector(`button:has-text("${text.later}")`);
    // The turn's answer is the runtime's own statement that nothing was deleted yet.
    await page().waitForSelector('[data-testid="agent-final-answer"]');
    await screenshot(page(), `agent-panel-confirmation-${language}-${theme}`);
    await page().click(`button:has-text("${text.later}")`);
    await page().click(`button:has-text("${text.review}")`);
    await page().click(`button:has-text("${text.approve}")`);
    await waitFor('the note to leave the canvas', async () => ((await canvasNodes(page())).length === 0 ? true : null));
    await waitFor('the card to go', async () => ((await page().locator(`button:has-text("${text.review}")`).count()) === 0 ? true : null));
    await savedAsShown(page(), projectId);

    await page().reload();
    await page().click('[data-testid="home-my-projects"]');
    await page().click(`[data-testid="project-card"] >> text=Agent panel ${language}`);
    await canvasReady(page());
    await openPanel(page());
    const turn = page().locator('[data-testid="agent-turn"]');
    await turn.first().waitFor();
    expect(await turn.count()).toBe(1);
    expect(await turn.first().getAttribute('data-turn-state')).toBe('complete');
    expect(await page().locator('[data-testid="stream-status"]').count()).toBe(0);
    expect(await page().locator(`[data-testid="agent-thread-title"]`).innerText()).toContain('Remove the old draft from th…');
    expect(await page().locator(`button:has-text("${text.review}")`).count()).toBe(0);
    expect(await canvasNodes(page())).toHaveLength(0);
    await screenshot(page(), `agent-panel-reloaded-${language}-${theme}`);
  });

  it('submits nothing when the platform price changed before the image was approved', async () => {
    await page().goto(`${host.origin}/`);
    const projectId = await newProject(page(), `Agent price ${language}`);
    const threadId = `t-price-${language}`;
    await seedThread(page(), projectId, threadId);
    await inPage(
      page(),
      `${agentModule}
       const store = useZezazeStore.getState();
       const nodeId = store.addNode('imageNode', { x: 200, y: 200 });
       store.updateNodeData(nodeId, { prompt: 'a lighthouse at dusk', model: 'nano-banana-2', size: '1K' });
       const fact = (await agent.zezazeFactReader.readTargets(${JSON.stringify(projectId)}, [nodeId]))[0];
       const conclusionId = 'main-brain-image-confirmation:call-image';
       const action = {
         schemaVersion: 1, actionId: conclusionId + ':0', projectId: ${JSON.stringify(projectId)}, threadId: ${JSON.stringify(threadId)}, turnId: 'turn-image', status: 'awaiting-confirmation', createdAt: Date.now(),
         conclusion: { schemaVersion: 1, conclusionId, brainRole: 'action', conclusion: 'Generate the lighthouse image.', result: { kind: 'action-proposal', proposals: [{
           operation: 'submit', toolIds: ['media.image.submit'], targetIds: [nodeId], targetVersions: [{ targetId: nodeId, version: fact.version }], expectedChanges: ['One image generation is submitted.'] }] } },
         actionBoundary: { allowedOperations: ['submit'], forbiddenOperations: [], minExistingTargets: 1, maxExistingTargets: 1, constraints: ['Only this draft.'] },
         originalUserMessage: { id: 'm-image', fullText: 'Make the lighthouse image' },
         confirmationSummary: { operation: 'submit', toolId: 'media.image.submit', targetId: nodeId, parameters: [{ key: 'model', value: 'nano-banana-2' }],
           quote: { status: 'available', amount: 0.5, currency: 'CNY', source: 'current-platform-active-range' } },
       };
       await agent.pendingActionStore.save(action);`,
    );
    platform().price = 0.8;
    platform().submissions.length = 0;
    await openPanel(page());
    await page().waitForSelector(`button:has-text("${text.approve}")`);
    await page().click(`button:has-text("${text.approve}")`);
    await page().waitForSelector(`[data-testid="agent-panel-error"] >> text=${text.priceChanged}`);
    await screenshot(page(), `agent-panel-price-changed-${language}-${theme}`);
    expect(platform().submissions).toEqual([]);
    const status = await inPage<string | null>(
      page(),
      `${agentModule} return (await agent.pendingActionStore.load(${JSON.stringify(projectId)}, ${JSON.stringify(threadId)}, 'main-brain-image-confirmation:call-image:0'))?.status ?? null;`,
    );
    expect(status).toBe('approved');
  });

  it.runIf(language === 'en')('keeps a hand-off export awaiting and writes nothing when the folder choice is cancelled', async () => {
    await page().goto(`${host.origin}/`);
    const projectId = await newProject(page(), `Agent handoff ${language}`);
    const handoff = {
      schemaVersion: 2,
      documentKind: 'handoff-package',
      activeRevisionId: 'h1',
      approvedRevisionId: 'h1',
      revisions: [{ id: 'h1', title: 'Delivery', status: 'approved', sections: [], references: [], sourceBindings: [], createdAt: 1, updatedAt: 1 }],
    };
    const id = await inPage<string>(page(), `return useZezazeStore.getState().addNode('creativeScriptNode', { x: 100, y: 100 }, ${JSON.stringify(handoff)});`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    platform().replies = [
      streamed(delta({ tool_calls: [{ index: 0, id: 'call-export', function: { name: 'prepare_handoff_export_confirmation', arguments: JSON.stringify({ targetId: id }) } }] }), delta({}, { finish_reason: 'tool_calls' })),
      streamed(delta({ content: 'The export waits for your confirmation.' }), delta({}, { finish_reason: 'stop' })),
    ];
    await page().fill('[data-testid="agent-composer-input"]', 'Export the delivery package');
    await page().click('[data-testid="agent-composer-send"]');
    await page().waitForSelector(`button:has-text("${text.later}")`);
    await page().click(`button:has-text("${text.later}")`);
    await page().click(`button:has-text("${text.review}")`);
    const awaiting = () =>
      inPage<number>(page(), `${agentModule} const projectId = ${JSON.stringify(projectId)};
        const threads = await agent.invoke('list_agent_turn_threads_vnext', { projectId, limit: 50 });
        let n = 0;
        for (const t of threads) n += (await agent.pendingActionStore.listAwaiting(projectId, JSON.parse(t.threadJson).id)).length;
        return n;`);
    expect(await awaiting()).toBe(1);
    await page().click(`button:has-text("${text.approve}")`);
    // The served host answers the folder dialog "cancelled": the decision ends without resolving the action.
    await waitFor(
      'the dialog to close with the card kept',
      async () => ((await page().locator(`button:has-text("${text.approve}")`).count()) === 0 && (await page().locator(`button:has-text("${text.review}"):not([disabled])`).count()) === 1 ? true : null),
    );
    expect(await awaiting()).toBe(1);
    const node = (await canvasNodes(page())).find((n) => n.id === id);
    expect(node?.data.lastHandoffExport).toBeUndefined();
    await screenshot(page(), `agent-panel-handoff-cancelled-${language}-${theme}`);
  });

  it('keeps a thread whose external result is undelivered, with the pending-work text', async () => {
    await page().goto(`${host.origin}/`);
    const projectId = await newProject(page(), `Agent receipt ${language}`);
    // The receipt's thread is not the current one, so the open thread's poll leaves its receipt undelivered.
    const threadId = `t-receipt-${language}`;
    await seedThread(page(), projectId, threadId, 60_000);
    await seedThread(page(), projectId, `t-current-${language}`);
    await inPage(
      page(),
      `${agentModule}
       await agent.externalReceiptStore.save({ schemaVersion: 1, receiptId: 'external:image:job-1:final', projectId: ${JSON.stringify(projectId)}, threadId: ${JSON.stringify(threadId)},
         actionId: 'c-1:0', providerTaskId: 'job-1', providerId: 'quorin', mediaKind: 'image', status: 'succeeded', targetId: 'n-1', observedAt: Date.now() });`,
    );
    await openPanel(page());
    await page().click('[data-testid="agent-thread-toggle"]');
    const row = page().locator(`[data-testid="agent-thread-row"][data-thread-id="${threadId}"]`);
    await row.hover();
    await row.locator('[data-testid="agent-thread-delete"]').click();
    await page().click('[data-testid="confirm-dialog-confirm"]');
    await page().waitForSelector(`[data-testid="agent-panel-error"] >> text=${text.pendingWork}`);
    expect(await row.count()).toBe(1);
    await screenshot(page(), `agent-panel-pending-work-${language}-${theme}`);
  });
});

describe('a host stopped in the middle of a streamed turn', () => {
  it('shows the turn interrupted when the next host opens the project', async () => {
    const host = await startHost({ env: hostEnv() });
    let browser = await openAgentBrowser(host, 'en', 'light');
    let next: HostRun | undefined;
    try {
      await openApp(browser.page, host);
      await newProject(browser.page, 'Agent cut');
      await openPanel(browser.page);
      await browser.page.waitForSelector('[data-testid="agent-empty"]');
      platform().replies = [
        (res) => {
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          res.write(delta({ content: 'A very long story begins' }));
        },
      ];
      await browser.page.fill('[data-testid="agent-composer-input"]', 'Tell a very long story');
      await browser.page.click('[data-testid="agent-composer-send"]');
      await browser.page.waitForSelector('[data-testid="agent-timeline"] >> text=A very long story begins');
      await host.halt();
      await browser.close();
      platform().cutConnections();

      next = await startHost({ env: hostEnv(), reuse: host });
      browser = await openAgentBrowser(next, 'en', 'light');
      await openApp(browser.page, next);
      await browser.page.click('[data-testid="home-my-projects"]');
      await browser.page.click('[data-testid="project-card"] >> text=Agent cut');
      await canvasReady(browser.page);
      await openPanel(browser.page);
      const turn = browser.page.locator('[data-testid="agent-turn"]');
      await waitFor('the cut turn shown interrupted', async () => ((await turn.first().getAttribute('data-turn-state').catch(() => null)) === 'interrupted' ? true : null));
      await screenshot(browser.page, 'agent-panel-interrupted-en-light');
    } finally {
      await browser.close();
      await (next ?? host).stop();
    }
  });
});
