// The agent in use through its panel, against a served host and a loopback
// platform that streams chat-completions: output past the caps (a 3 MiB tool
// argument in 200 deltas, a 50 MB answer) ends within seconds after one call,
// with nothing written, while the page keeps answering; provider failures name
// their cause, and a one-shot answer past the cap after a broken stream names
// the cap; a note under a 200,000-character title, or with a lone surrogate in
// its arguments, is reported as written; titles and memory keys the model
// wrote keep no control characters or overrides;
// an image confirmation shows its model's price, and capped automatic approval
// runs from it; confirmations and declines are recorded; the thread follows the
// newest answer unless the user scrolled up; the model switches are named. In
// both languages where the texts matter.
import type { ServerResponse } from 'node:http';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { agentModule, agentPlatformForFile, delta, gate, newProject, openAgentBrowser, openPanel, sendMessage, streamed, type Reply } from './support/agentPanel';
import { openApp, screenshot, type BrowserRun } from './support/browser';
import { canvasNodes, inPage, savedAsShown, storedRecord } from './support/canvas';
import { startHost, type HostRun, waitFor } from './support/host';


/** The page's own cap on one call's arguments and on an answer's text (characters). */
const kCapChars = 1_048_576;

const answer = (text: string) => streamed(delta({ content: text }), delta({}, { finish_reason: 'stop' }));
const toolCall = (id: string, name: string, args: unknown) =>
  streamed(delta({ tool_calls: [{ index: 0, id, function: { name, arguments: JSON.stringify(args) } }] }), delta({}, { finish_reason: 'tool_calls' }));

/** A stream of the given deltas, written as fast as the connection takes them. */
const flood =
  (events: string[]): Reply =>
  (res: ServerResponse) => {
    res.on('error', () => undefined);
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    for (const event of events) res.write(event);
    res.end(delta({}, { finish_reason: 'stop' }) + 'data: [DONE]\n\n');
  };

/** `text` cut into `count` pieces of (nearly) equal length. */
const pieces = (text: string, count: number) => {
  const size = Math.ceil(text.length / count);
  return Array.from({ length: count }, (_, i) => text.slice(i * size, (i + 1) * size));
};

const { platform, hostEnv } = agentPlatformForFile();

/** A served host and a browser in the language for the tests of one block; the page is read when a test runs. */
function servedPage(language: 'zh' | 'en', theme: 'light' | 'dark' = 'light') {
  const run: { host?: HostRun; browser?: BrowserRun } = {};
  beforeAll(async () => {
    run.host = await startHost({ env: hostEnv() });
    run.browser = await openAgentBrowser(run.host, language, theme);
    await openApp(run.browser.page, run.host);
  });
  afterAll(async () => {
    await run.browser?.close();
    await run.host?.stop();
  });
  return { page: () => run.browser!.page, origin: () => run.host!.origin };
}

/** Runs `work` while asking the page every 100 ms to answer; answers the slowest answer's time too. */
async function probed<T>(page: Page, work: () => Promise<T>): Promise<{ result: T; slowestMs: number }> {
  let slowestMs = 0;
  let working = true;
  const probing = (async () => {
    while (working) {
      const asked = Date.now();
      await page.evaluate(() => document.readyState);
      slowestMs = Math.max(slowestMs, Date.now() - asked);
      await new Promise((pace) => setTimeout(pace, 100));
    }
  })();
  try {
    return { result: await work(), slowestMs };
  } finally {
    working = false;
    await probing;
  }
}

/** The text of the turn's failure diagnostics once they are shown. */
const diagnosticsShown = (page: Page, count = 1) =>
  waitFor('the turn to fail with its diagnostics', async (saw) => {
    const shown = await page.locator('[data-testid="agent-diagnostics"]').allInnerTexts();
    saw(shown);
    return shown.length >= count ? shown[count - 1]! : null;
  });

/** The panel's current thread of the project. */
const currentThread = (page: Page, projectId: string) =>
  inPage<string>(
    page,
    `${agentModule}
     const threads = await agent.invoke('list_agent_turn_threads_vnext', { projectId: ${JSON.stringify(projectId)}, limit: 50 });
     return JSON.parse(threads[0].threadJson).id;`,
  );

/** The live-stream states the project's turns left in projects.db. */
const storedStreams = (page: Page, projectId: string) =>
  inPage<{ text: string; endedReason: string | null; process: { kind: string; argumentsJson?: string }[] }[]>(
    page,
    `${agentModule} const rows = await agent.invoke('load_live_stream_turns', { projectId: ${JSON.stringify(projectId)} });
     return rows.map((row) => JSON.parse(row.stateJson));`,
  );

const texts = {
  en: {
    tooLarge: 'The model output was larger than the agent accepts, so it was stopped and none of it was used',
    providerFailed: 'The provider call failed',
    keyRejected: 'The API key is invalid, expired, or not authorized for this service.',
    rateLimited: 'Requests are being sent too frequently',
    serviceDown: 'The AI service is temporarily unavailable',
    overloaded: 'The model provider is overloaded',
    malformed: 'The model returned an invalid response',
    approve: 'Confirm and run',
    decline: 'Do not run',
    later: 'Decide later',
    review: 'Review and confirm',
    deleted: 'Canvas content was deleted',
    webSearch: 'Web search',
    priceChanged: 'Your confirmation was saved, but the current platform quote changed',
    toolFailed: 'did not finish',
  },
  zh: {
    tooLarge: '模型输出超过了智能体可接受的大小，已停止接收，没有使用其中的内容',
    providerFailed: '服务商调用失败',
    keyRejected: 'API Key 无效、已失效或当前启用的 Key 无权访问该服务。',
    rateLimited: '请求过于频繁',
    serviceDown: 'AI 服务暂时不可用',
    overloaded: '模型服务商繁忙',
    malformed: '模型返回了无效回复',
    approve: '确认并执行',
    decline: '不执行',
    later: '稍后决定',
    review: '查看并确认',
    deleted: '画布内容已删除',
    webSearch: '联网搜索',
    priceChanged: '确认已保存，但平台当前报价已变化',
    toolFailed: '没有完成',
  },
};

describe('output past the caps', () => {
  const { page, origin } = servedPage('en');

  // A 3 MiB note argument froze the page for 14 minutes and then landed on the canvas; a 50 MB answer
  // froze it for minutes, was thrown away and asked for again one-shot: a second paid call.
  const note = JSON.stringify({ title: 'Long note', content: '雨夜的公交站。\n'.repeat((3 * 1024 * 1024) / 8) });
  const line = `${'A long answer line that a runaway model keeps writing. '.repeat(18)}\n`;
  const block = line.repeat(Math.ceil((64 * 1024) / line.length));
  it.each([
    {
      name: 'a 3 MiB tool-call argument in 200 deltas',
      events: () =>
        pieces(note, 200).map((part, i) =>
          delta({ tool_calls: [{ index: 0, ...(i === 0 ? { id: 'call-big', function: { name: 'create_editable_text_note', arguments: part } } : { function: { arguments: part } }) }] }),
        ),
      shot: 'agent-output-cap-arguments-en',
    },
    { name: 'a 50 MB answer', events: () => Array.from({ length: Math.ceil((50 * 1024 * 1024) / block.length) }, () => delta({ content: block })), shot: 'agent-output-cap-answer-en' },
  ])('ends $name at the cap after one call, keeping nothing beyond it, while the page answers', async ({ name, events, shot }) => {
    await page().goto(`${origin()}/`);
    const projectId = await newProject(page(), `Runaway: ${name}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    platform().replies = [flood(events())];
    platform().chatCalls.length = 0;
    const { result: shown, slowestMs } = await probed(page(), async () => {
      await sendMessage(page(), 'Write it all down');
      return diagnosticsShown(page());
    });
    expect(shown).toContain(texts.en.tooLarge);
    expect(slowestMs).toBeLessThan(1_000);
    expect(platform().chatCalls).toEqual([{ stream: true }]);
    expect(await canvasNodes(page())).toEqual([]);
    const drawn = await page().locator('[data-stream-text="answer"]').evaluateAll((all) => all.reduce((sum, el) => sum + (el.textContent?.length ?? 0), 0));
    expect(drawn).toBeLessThanOrEqual(kCapChars);
    const stored = await waitFor('the ended turn stored', async () => (await storedStreams(page(), projectId)).find((s) => s.endedReason === 'failed'));
    expect(stored.text.length).toBeLessThanOrEqual(kCapChars);
    expect(stored.process.filter((item) => item.argumentsJson !== undefined)).toEqual([]);
    await screenshot(page(), shot);
  });
});

describe.each(['en', 'zh'] as const)('the agent in use in %s', (language) => {
  const { page, origin } = servedPage(language, language === 'zh' ? 'dark' : 'light');
  const text = texts[language];

  it('names the cause of each failed provider call', async () => {
    await newProject(page(), `Failures ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const cases: { name: string; refuse?: { status: number; body: string }; reply?: Reply; shows: string[] }[] = [
      { name: 'key rejected', refuse: { status: 401, body: '{"error":{"message":"invalid api key"}}' }, shows: [text.providerFailed, text.keyRejected] },
      { name: 'rate limited', refuse: { status: 429, body: '{"error":"Too Many Requests"}' }, shows: [text.overloaded, text.rateLimited] },
      { name: 'service down', refuse: { status: 503, body: '{"error":"Service Unavailable"}' }, shows: [text.providerFailed, text.serviceDown] },
      {
        name: 'malformed answer',
        reply: streamed(delta({ tool_calls: [{ index: 0, id: 'call-bad', function: { name: 'create_editable_text_note', arguments: '{"title": "a", "content' } }] }), delta({}, { finish_reason: 'tool_calls' })),
        shows: [text.malformed],
      },
    ];
    for (const [index, c] of cases.entries()) {
      platform().replies = c.reply ? [c.reply] : [];
      platform().refusal = c.refuse ?? { status: 500, body: 'no reply scripted' };
      await sendMessage(page(), `Try ${c.name}`);
      const shown = await diagnosticsShown(page(), index + 1);
      for (const expected of c.shows) expect(shown, c.name).toContain(expected);
      await waitFor('the composer to be free', async () => ((await page().locator('[data-testid="agent-composer-stop"]').count()) === 0 ? true : null));
    }
    platform().refusal = { status: 500, body: 'no reply scripted' };
    await screenshot(page(), `agent-provider-failures-${language}`);
  });

  it('reports the note it wrote under a 200,000-character title and asks the model nothing more', async () => {
    await page().goto(`${origin()}/`);
    await newProject(page(), `Long title ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    platform().replies = [toolCall('call-note', 'create_editable_text_note', { title: '长'.repeat(200_000), content: '雨夜的公交站' })];
    platform().chatCalls.length = 0;
    await sendMessage(page(), 'Write the note');
    const final = await waitFor('the receipt answer', async () => {
      const answers = await page().locator('[data-testid="agent-final-answer"]').allInnerTexts();
      return answers[0] ?? null;
    });
    const nodes = await canvasNodes(page());
    expect(nodes).toHaveLength(1);
    const title = nodes[0]!.data.displayName as string;
    expect(title.length).toBeLessThanOrEqual(200);
    expect(final).toContain(`已创建普通可编辑文本节点“${title}”`);
    expect(platform().chatCalls).toHaveLength(1);
  });

  // A title kept NUL, BEL and ESC, and an override turned a memory key around on screen ("<script>" read "<tpircs/>").
  it('keeps the model\'s control characters and overrides out of the titles and keys it writes', async () => {
    await page().goto(`${origin()}/`);
    const projectId = await newProject(page(), `Controls ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const note = { title: 'Rain\u0000y\u0007 night\u001b\n\u202e<script>', content: 'Line one\n\u202eLine two\u0007' };
    const memory = { key: '\u202e<script> style', value: 'muted\u0000 colours' };
    platform().replies = [
      streamed(
        delta({
          tool_calls: [
            { index: 0, id: 'call-note', function: { name: 'create_editable_text_note', arguments: JSON.stringify(note) } },
            { index: 1, id: 'call-memory', function: { name: 'save_project_continuity_decision', arguments: JSON.stringify(memory) } },
          ],
        }),
        delta({}, { finish_reason: 'tool_calls' }),
      ),
      answer('Both are saved.'),
    ];
    await sendMessage(page(), 'Write the note and remember the style');
    await page().waitForSelector('[data-testid="agent-final-answer"] >> text=Both are saved.');
    const nodes = await canvasNodes(page());
    expect(nodes.map((n) => n.data.displayName)).toEqual(['Rainy night <script>']);
    expect((nodes[0]!.data.revisions as { markdown: string }[])[0]!.markdown).toBe('Line one\nLine two');
    await expect.poll(() => page().locator(`.react-flow__node[data-id="${nodes[0]!.id}"]`).innerText()).toContain('Rainy night <script>');
    const stored = await inPage<{ key: string; value: string }[]>(
      page(),
      `${agentModule} const row = await agent.invoke('load_agent_project_memory', { projectId: ${JSON.stringify(projectId)} });
       return JSON.parse(row.memoryJson).map((e) => ({ key: e.key, value: e.value }));`,
    );
    expect(stored).toEqual([{ key: '<script> style', value: 'muted colours' }]);
    await page().click('[data-testid="agent-thread-title"]');
    const shown = await waitFor('the saved key in the memory panel', async () => (await page().locator('[data-testid="agent-memory-entry"]').allInnerTexts())[0] ?? null);
    expect(shown).toContain('<script> style · muted colours');
    expect(shown).not.toMatch(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/);
    await screenshot(page(), `agent-model-controls-${language}`);
    await page().click('[data-testid="agent-thread-title"]');
  });

  // A lone surrogate in the arguments: the note landed, the host refused its receipt, and the turn said the tool did not finish.
  it('reports the note it wrote from arguments with a lone surrogate as written, once', async () => {
    await page().goto(`${origin()}/`);
    const projectId = await newProject(page(), `Surrogate ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const args = '{"title": "Sur \\ud800 rogate", "content": "The stop \\udc00 at night"}';
    platform().replies = [streamed(delta({ tool_calls: [{ index: 0, id: 'call-sur', function: { name: 'create_editable_text_note', arguments: args } }] }), delta({}, { finish_reason: 'tool_calls' }))];
    platform().chatCalls.length = 0;
    await sendMessage(page(), 'Write the note');
    const final = await waitFor('the receipt answer', async () => (await page().locator('[data-testid="agent-final-answer"]').allInnerTexts())[0] ?? null);
    expect(final).toContain('已创建普通可编辑文本节点“Sur \ufffd rogate”');
    expect(await page().locator('[data-testid="agent-timeline"]').innerText()).not.toContain(text.toolFailed);
    expect(platform().chatCalls).toHaveLength(1);
    await savedAsShown(page(), projectId);
    const record = await storedRecord(page(), projectId);
    const storedNodes = JSON.parse(record!.nodesJson) as { data: { displayName: string; revisions: { markdown: string }[] } }[];
    expect(storedNodes.map((n) => [n.data.displayName, n.data.revisions[0]!.markdown])).toEqual([['Sur \ufffd rogate', 'The stop \ufffd at night']]);
    await screenshot(page(), `agent-lone-surrogate-${language}`);
  });

  // After a broken stream the one-shot answer past the host's cap showed only "responsibility-failed".
  it('names the cap when the one-shot answer after a broken stream passes it', async () => {
    await page().goto(`${origin()}/`);
    await newProject(page(), `One-shot cap ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const broken: Reply = (res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write(delta({ content: 'The answer begins' }));
      setImmediate(() => res.destroy());
    };
    const runaway: Reply = (res) => {
      res.on('error', () => undefined);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: 'A'.repeat(9 * 1024 * 1024) }, finish_reason: 'stop' }] }));
    };
    platform().replies = [broken, runaway];
    platform().chatCalls.length = 0;
    await sendMessage(page(), 'Write it all down');
    const shown = await diagnosticsShown(page());
    expect(shown).toContain(text.tooLarge);
    expect(shown).toContain('model-output-too-large');
    expect(platform().chatCalls).toEqual([{ stream: true }, { stream: false }]);
    expect(await canvasNodes(page())).toEqual([]);
    await screenshot(page(), `agent-one-shot-cap-${language}`);
  });

  it('writes a note on an empty canvas where the user sees it, beside the open panel', async () => {
    await page().goto(`${origin()}/`);
    await newProject(page(), `Note in view ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    platform().replies = [toolCall('call-seen', 'create_editable_text_note', { title: language === 'zh' ? '雨夜' : 'Rainy night', content: '公交站' })];
    await sendMessage(page(), 'Write a note');
    const noteId = await waitFor('the note', async () => (await canvasNodes(page()))[0]?.id);
    const note = page().locator(`.react-flow__node[data-id="${noteId}"]`);
    await note.waitFor();
    await waitFor('the note whole on the canvas the user sees', async (saw) => {
      const [box, canvas, panel] = [await note.boundingBox(), await page().locator('[data-testid="zezaze-canvas"]').boundingBox(), await page().locator('[data-testid="agent-panel"]').boundingBox()];
      saw({ box, canvas, panel });
      if (!box || !canvas || !panel) return null;
      const inside = box.x >= canvas.x && box.y >= canvas.y && box.x + box.width <= canvas.x + canvas.width && box.y + box.height <= canvas.y + canvas.height;
      return inside && box.x >= panel.x + panel.width ? true : null;
    });
    await screenshot(page(), `agent-note-in-view-${language}`);
  });

  it('shows the image model\'s price on its card, drops a stale error line with the next turn, and approves automatically within the caps', async () => {
    await page().goto(`${origin()}/`);
    await newProject(page(), `Image price ${language}`);
    const draftId = await inPage<string>(
      page(),
      `const store = useZezazeStore.getState();
       const id = store.addNode('imageNode', { x: 200, y: 200 });
       store.updateNodeData(id, { prompt: 'a lighthouse at dusk', model: 'nano-banana-2', size: '1K' });
       return id;`,
    );
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const prepare = (callId: string) => [toolCall(callId, 'prepare_image_generation_confirmation', { draftId }), answer('The image waits for your confirmation.')];
    platform().price = 0.8;
    platform().replies = prepare('call-image-1');
    await sendMessage(page(), 'Make the lighthouse image');
    const cost = await waitFor('the card with its price', async () => (await page().locator('[data-testid="confirmation-cost"]').allInnerTexts())[0] ?? null);
    expect(cost).toContain('0.8');
    await page().click(`button:has-text("${text.later}")`);
    await waitFor('the dialog to close', async () => ((await page().locator('[data-testid="ui-modal-backdrop"]').count()) === 0 ? true : null));
    await screenshot(page(), `agent-image-price-${language}`);

    // The price moves before the approval: nothing is submitted, and the error line says so until the next turn.
    platform().price = 0.9;
    platform().submissions.length = 0;
    await page().click(`button:has-text("${text.review}")`);
    await page().click(`button:has-text("${text.approve}")`);
    await page().waitForSelector(`[data-testid="agent-panel-error"] >> text=${text.priceChanged}`);
    expect(platform().submissions).toEqual([]);
    platform().replies = [answer('Noted.')];
    await sendMessage(page(), 'Thanks');
    await waitFor('the error line to go', async () => ((await page().locator('[data-testid="agent-panel-error"]').count()) === 0 ? true : null));

    // With automatic approval up to 1 CNY an action and 5 in all, the next card is approved and submitted by itself.
    await inPage(
      page(),
      `${agentModule}
       const settings = agent.useSettingsStore.getState();
       settings.setAgentMaxSingleGenerationCost(1);
       settings.setAgentMaxCumulativeGenerationCost(5);
       settings.setAgentAutoApprovePaidGeneration(true);`,
    );
    platform().replies = prepare('call-image-2');
    await sendMessage(page(), 'Make it again');
    await waitFor('the automatic submission', () => (platform().submissions.length > 0 ? true : null));
    expect(platform().submissions).toHaveLength(1);
    await waitFor('the card to go', async () => ((await page().locator('[data-testid="agent-confirmation-card"]').count()) === 0 ? true : null));
  });

  it('records a confirmation and a decline, and shows the deletion as soon as it lands', async () => {
    await page().goto(`${origin()}/`);
    const projectId = await newProject(page(), `Decisions ${language}`);
    const notes = await inPage<string[]>(
      page(),
      `${agentModule}
       const hand = new agent.MainBrainReliableHand({ projectId: ${JSON.stringify(projectId)}, threadId: 't-seed' });
       const tool = agent.createReliableHandDirectTools(hand).find((t) => t.definition.name === 'create_editable_text_note');
       const ids = [];
       for (const n of [1, 2]) ids.push((await tool.execute({ title: 'Draft ' + n, content: 'text ' + n }, new AbortController().signal, { callId: 'seed-' + n, turn: 1 })).objectId);
       return ids;`,
    );
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const threadId = await currentThread(page(), projectId);
    const warnings: string[] = [];
    page().on('console', (message) => {
      if (message.text().includes('failed to record confirmation event')) warnings.push(message.text());
    });

    for (const [index, decision] of (['approved', 'declined'] as const).entries()) {
      platform().replies = [toolCall(`call-del-${index}`, 'prepare_zezaze_node_delete_confirmation', { nodeId: notes[index] }), answer('The deletion waits for your confirmation.')];
      await sendMessage(page(), `Remove draft ${index + 1}`);
      await page().waitForSelector(`button:has-text("${text.later}")`);
      await page().click(`button:has-text("${text.later}")`);
      if (decision === 'approved') {
        await page().click(`button:has-text("${text.review}")`);
        await page().click(`button:has-text("${text.approve}")`);
      } else {
        await page().click(`[data-testid="agent-confirmation-card"] button:has-text("${text.decline}")`);
      }
      await waitFor('the card to go', async () => ((await page().locator('[data-testid="agent-confirmation-card"]').count()) === 0 ? true : null));
      if (decision === 'approved') {
        // The outcome shows as soon as it lands, without a reload.
        await page().waitForSelector(`[data-testid="agent-result"] >> text=${text.deleted}`);
        expect((await canvasNodes(page())).map((n) => n.id)).toEqual([notes[1]]);
        expect(await page().locator('[data-testid="agent-panel-error"]').count()).toBe(0);
      }
    }
    expect((await canvasNodes(page())).map((n) => n.id)).toEqual([notes[1]]);
    const records = await inPage<{ sources: { sourceId: string; role: string; content: string }[]; state: string | null }>(
      page(),
      `${agentModule}
       const sources = await agent.threadContextStore.listSources(${JSON.stringify(projectId)}, ${JSON.stringify(threadId)});
       const snapshot = await agent.threadContextStore.loadSnapshot(${JSON.stringify(projectId)}, ${JSON.stringify(threadId)});
       return { sources: sources.filter((s) => s.sourceId.startsWith('confirmation:')).map((s) => ({ sourceId: s.sourceId, role: s.role, content: s.content })),
                state: snapshot?.taskNavigationCard?.confirmation.state ?? null };`,
    );
    expect(records.sources).toEqual([
      { sourceId: expect.stringMatching(/:0:approved$/), role: 'user', content: 'approved' },
      { sourceId: expect.stringMatching(/:0:declined$/), role: 'user', content: 'declined' },
    ]);
    expect(records.state).toBe('declined');
    expect(warnings).toEqual([]);
    await screenshot(page(), `agent-decisions-${language}`);
  });

  it('keeps the newest answer in view unless the user scrolled up', async () => {
    await page().setViewportSize({ width: 1280, height: 640 });
    await page().goto(`${origin()}/`);
    await newProject(page(), `Follow ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    const timeline = page().locator('[data-testid="agent-timeline"]');
    const atEnd = () => timeline.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 24);
    const paragraphs = (n: number) => Array.from({ length: 12 }, (_, i) => `Paragraph ${i + 1} of answer ${n}: the light over the harbour turns from grey to gold as the ferry leaves.`).join('\n\n');
    for (const n of [1, 2, 3]) {
      platform().replies = [answer(paragraphs(n))];
      await sendMessage(page(), `Describe the harbour, take ${n}`);
      await waitFor(`answer ${n} in view`, async (saw) => {
        const answers = await page().locator('[data-testid="agent-final-answer"]').count();
        saw({ answers, atEnd: await atEnd() });
        return answers === n && (await atEnd()) ? true : null;
      });
    }
    expect(await timeline.evaluate((el) => el.scrollHeight > el.clientHeight * 2)).toBe(true);
    await screenshot(page(), `agent-follow-end-${language}`);

    // While the next answer streams, the user scrolls up to read: the view stays where they put it.
    const held = gate();
    platform().replies = [
      async (res) => {
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write(delta({ content: 'The ferry is gone. ' }));
        await held.opened;
        for (let i = 0; i < 30; i++) res.write(delta({ content: `More about the harbour, line ${i}.\n` }));
        res.end(delta({}, { finish_reason: 'stop' }) + 'data: [DONE]\n\n');
      },
    ];
    await sendMessage(page(), 'And after that?');
    await page().waitForSelector('[data-testid="agent-timeline"] >> text=The ferry is gone.');
    await waitFor('the streaming turn in view', async () => ((await atEnd()) ? true : null));
    await timeline.hover();
    await page().mouse.wheel(0, -600);
    // The wheel scrolls smoothly: the place the user reads at is where the view comes to rest.
    let previous = -1;
    const readingAt = await waitFor('the user scrolled up and the view at rest', async (saw) => {
      const top = await timeline.evaluate((el) => el.scrollTop);
      saw(top);
      const rested = top === previous && !(await atEnd());
      previous = top;
      return rested ? top : null;
    });
    held.open();
    await waitFor('the fourth answer', async () => ((await page().locator('[data-testid="agent-final-answer"]').count()) === 4 ? true : null));
    expect(await timeline.evaluate((el) => el.scrollTop)).toBe(readingAt);
    await screenshot(page(), `agent-follow-scrolled-up-${language}`);
    await page().setViewportSize({ width: 1280, height: 800 });
  });

  it('names the deep-thinking and web-search switches in the interface language', async () => {
    await page().goto(`${origin()}/`);
    await newProject(page(), `Switches ${language}`);
    await openPanel(page());
    await page().selectOption('[data-testid="agent-model-select"]', 'quorin/gemini-3.5-flash');
    const label = await waitFor('the web-search switch', async () => (await page().locator('[data-testid="agent-web-search"]').allInnerTexts())[0] ?? null);
    expect(label).toBe(text.webSearch);
    expect(await page().locator('[data-testid="agent-model-picker"]').innerText()).not.toMatch(/chat\.\w/);
  });
});
