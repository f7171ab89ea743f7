// Agent turns in the served page against a loopback platform: a streamed text
// turn with its live deltas, a tool turn whose session lands in projects.db
// and reads back, a stall answered by the one-shot road, a 429 retried once, and
// project memory changed under its stamp with a stale change refused, and a turn
// cut by stopping the host, found interrupted by the next host over the same HOME.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { platformModelDirectory } from './support/agentPage';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { startHost, waitFor, type HostRun } from './support/host';

type Reply = (res: ServerResponse, body: Record<string, unknown>) => void;

let host: HostRun;
let browser: BrowserRun;
let platform: Server;
let replies: Reply[] = [];
let hostEnv: Record<string, string> = {};
const seen: { stream: boolean; authorization?: string; messages: unknown[] }[] = [];

const sse = (event: unknown) => `data: ${JSON.stringify(event)}\n\n`;
const delta = (d: unknown, extra: Record<string, unknown> = {}) => sse({ choices: [{ delta: d, ...extra }] });

const streamed =
  (...events: string[]): Reply =>
  (res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.end(events.join('') + 'data: [DONE]\n\n');
  };
/** A stream that sends one text delta and then nothing. */
const stalled =
  (text: string): Reply =>
  (res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.write(delta({ content: text }));
  };
const answered =
  (message: Record<string, unknown>, finish = 'stop'): Reply =>
  (res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ id: 'one-shot', choices: [{ message, finish_reason: finish }] }));
  };

function readBody(req: IncomingMessage): Promise<Record<string, unknown>> {
  return new Promise((resolve) => {
    let text = '';
    req.on('data', (part: Buffer) => (text += part.toString('utf8')));
    req.on('end', () => resolve(text ? (JSON.parse(text) as Record<string, unknown>) : {}));
  });
}

beforeAll(async () => {
  platform = createServer(async (req, res) => {
    const body = await readBody(req);
    seen.push({ stream: body.stream === true, authorization: req.headers.authorization, messages: (body.messages as unknown[]) ?? [] });
    const reply = replies.shift();
    if (!reply) {
      res.writeHead(500);
      res.end('no reply scripted');
      return;
    }
    reply(res, body);
  });
  await new Promise<void>((done) => platform.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${(platform.address() as AddressInfo).port}`;
  hostEnv = { VZ_PLATFORM_API_ORIGIN: origin };
  host = await startHost({ env: hostEnv });
  browser = await openBrowser();
  await openApp(browser.page, host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  platform?.closeAllConnections();
  await new Promise((done) => platform?.close(done));
});

// The page-side set-up every scenario shares: a platform chat model verified for tools.
const prelude = `
  const agent = await import('/assets/agentAutomation.js');
  ${platformModelDirectory('platform-key')}
  const deltas = [];
  const client = (options = {}) => new agent.MainBrainModelClient({ directory, onLiveDelta: (d) => deltas.push(d), ...options });
  // A main brain over the real stores, with a context that is only the task card's goal and no tools.
  const mainBrain = (model) => new agent.ContinuousMainBrain({
    model,
    contextStore: agent.threadContextStore,
    sessionStore: agent.mainBrainSessionStore,
    ledger: agent.turnEventLedger,
    navigation: new agent.TaskNavigationLedger(agent.threadContextStore),
    perception: { defaultContext: (_input, card) => ({ goal: card.currentGoal.statement }), toolsFor: () => [] },
    openProject: { openProjectId: () => null, operationReceipts: () => [] },
  });
`;

function inPage<T>(body: string): Promise<T> {
  return browser.page.evaluate(`(async () => { ${prelude} ${body} })()`) as Promise<T>;
}

interface TurnOutcome {
  result?: { content: string | null; toolCalls: unknown[] };
  error?: string;
  deltas: { kind: string; text?: string; reason?: string }[];
}

describe('agent runtime against the served host', () => {
  it('streams a text turn with its deltas in order and the platform key on the request', async () => {
    seen.length = 0;
    replies = [streamed(delta({ content: '你好' }), delta({ content: '，画布' }), delta({}, { finish_reason: 'stop' }))];
    const outcome = await inPage<TurnOutcome>(`
      const result = await client().run({ modelId: 'quorin/chat', systemInstruction: 'sys', messages: [{ role: 'user', content: 'hi' }], tools: [] });
      return { result, deltas };
    `);
    expect(outcome.result).toMatchObject({ content: '你好，画布', toolCalls: [], finishReason: 'stop' });
    expect(outcome.deltas.map((d) => d.kind)).toEqual(['thinking', 'text-delta', 'text-delta', 'stream-ended']);
    expect(outcome.deltas.filter((d) => d.kind === 'text-delta').map((d) => d.text)).toEqual(['你好', '，画布']);
    expect(outcome.deltas.at(-1)?.reason).toBe('completed');
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({ stream: true, authorization: 'Bearer platform-key' });
  });

  it('runs a tool turn through a durable session stored in projects.db, and reopens it', async () => {
    seen.length = 0;
    replies = [
      streamed(delta({ tool_calls: [{ index: 0, id: 'c1', function: { name: 'echo', arguments: '{"word":' } }] }), delta({ tool_calls: [{ index: 0, function: { arguments: '"画"}' } }] }, { finish_reason: 'tool_calls' })),
      streamed(delta({ content: '完成' }), delta({}, { finish_reason: 'stop' })),
    ];
    const outcome = await inPage<{ answer?: string; revision: number; reopened: unknown[] }>(`
      const thread = { schemaVersion: 1, id: 't-e2e', projectId: 'p-e2e', createdAt: 1, updatedAt: 1, title: '对话', model: 'quorin/chat', deepThinking: false, webSearchAllowed: false };
      await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId: 'p-e2e', threadJson: JSON.stringify(thread), expectedRevision: null } });
      const echo = { definition: { name: 'echo', description: 'echo', parameters: { type: 'object' } }, execute: async (args) => ({ echoed: args.word }) };
      const open = () => agent.DurableMainBrainSession.open({ projectId: 'p-e2e', threadId: 't-e2e', modelId: 'quorin/chat', persistence: agent.mainBrainSessionStore, model: client(), tools: [echo] });
      const session = await open();
      const result = await session.submit('echo 画', { modelId: 'quorin/chat', systemInstruction: 'sys' });
      const stored = await agent.mainBrainSessionStore.load('p-e2e', 't-e2e');
      const again = await open();
      return { answer: result.answer, revision: stored.revision, reopened: again.snapshot().messages };
    `);
    expect(outcome.answer).toBe('完成');
    expect(outcome.revision).toBeGreaterThan(1);
    expect(outcome.reopened).toEqual([
      { role: 'user', content: 'echo 画' },
      { role: 'assistant', content: '完成' },
    ]);
    const toolMessage = (seen[1]!.messages as { role: string; content: string }[]).find((m) => m.role === 'tool');
    expect(JSON.parse(toolMessage!.content)).toEqual({ trust: 'untrusted-data', status: 'ok', data: { echoed: '画' } });
  });

  it('answers a stalled stream with the one-shot road and announces superseded', async () => {
    seen.length = 0;
    replies = [stalled('开始'), answered({ content: '一次性回答' })];
    const outcome = await inPage<TurnOutcome>(`
      const result = await client({ idleTimeoutMs: 500 }).run({ modelId: 'quorin/chat', systemInstruction: 'sys', messages: [{ role: 'user', content: 'hi' }], tools: [] });
      return { result, deltas };
    `);
    expect(outcome.result?.content).toBe('一次性回答');
    expect(outcome.deltas.filter((d) => d.kind === 'stream-ended').map((d) => d.reason)).toEqual(['superseded']);
    expect(seen.map((s) => s.stream)).toEqual([true, false]);
  });

  it('retries an overloaded one-shot call once', async () => {
    seen.length = 0;
    replies = [
      (res) => {
        res.writeHead(429, { 'Content-Type': 'text/plain' });
        res.end('slow down');
      },
      answered({ content: 'after retry' }),
    ];
    const outcome = await inPage<TurnOutcome>(`
      const result = await client({ streamingEnabled: false }).run({ modelId: 'quorin/chat', systemInstruction: 'sys', messages: [{ role: 'user', content: 'hi' }], tools: [] });
      return { result, deltas };
    `);
    expect(outcome.result?.content).toBe('after retry');
    expect(seen).toHaveLength(2);
  });

  it('runs a main-brain turn whose events, sources and session land in projects.db, and closes an orphaned turn', async () => {
    seen.length = 0;
    replies = [streamed(delta({ content: '雨' }), delta({ content: '落下。' }), delta({}, { finish_reason: 'stop' }))];
    const outcome = await inPage<{ answer: string; kinds: string[]; sources: string[]; revision: number; summaries: Record<string, unknown>[]; closed: string[]; stored: string }>(`
      const thread = { schemaVersion: 1, id: 't-brain', projectId: 'p-brain', createdAt: 1, updatedAt: 1, title: '对话', model: 'quorin/chat', deepThinking: false, webSearchAllowed: false };
      await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId: 'p-brain', threadJson: JSON.stringify(thread), expectedRevision: null } });
      const before = Date.now();
      const brain = mainBrain(client());
      const seenEvents = [];
      const result = await brain.submit({ projectId: 'p-brain', threadId: 't-brain', turnId: 'turn-1', messageId: 'm-1', canonicalMessage: '写一句关于雨的话', modelId: 'quorin/chat', taskRevision: 0 },
        { onEvent: (event) => seenEvents.push(event.kind) });
      // A turn an earlier run left open, started before this one however long this one took.
      await agent.turnEventLedger.append({ eventId: 'orphan-start', projectId: 'p-brain', threadId: 't-brain', turnId: 'turn-0', kind: 'turn-started', occurredAt: before - 1, visibleToUser: true, sourceMessageId: 'm-1' });
      const closed = await new agent.OrphanTurnRecovery(agent.turnEventLedger).markOrphanedTurnsInterrupted('p-brain', 't-brain', (turnId) => brain.hasActiveTurn('p-brain', 't-brain', turnId));
      const events = await agent.turnEventLedger.list('p-brain', 't-brain');
      const sources = await agent.threadContextStore.listSources('p-brain', 't-brain');
      const session = await agent.mainBrainSessionStore.load('p-brain', 't-brain');
      const summaries = await new agent.TurnSummaryReader(agent.threadContextStore, agent.turnEventLedger).list('p-brain', 't-brain');
      const snapshot = await agent.invoke('load_agent_thread_context_snapshot_vnext', { projectId: 'p-brain', threadId: 't-brain' });
      const rows = await agent.invoke('list_agent_turn_events_vnext', { projectId: 'p-brain', threadId: 't-brain' });
      const sourceRows = await agent.invoke('list_agent_thread_context_sources_vnext', { projectId: 'p-brain', threadId: 't-brain' });
      return {
        answer: result.answer,
        kinds: events.filter((e) => e.turnId === 'turn-1').map((e) => e.kind),
        seenEvents,
        sources: sources.map((s) => s.sourceId + '|' + s.role + '|' + s.content),
        revision: session.revision,
        summaries: summaries.map((s) => ({ turnId: s.turnId, text: s.userMessage.text, final: s.final?.text, active: s.active, interruptedByRestart: s.interruptedByRestart })),
        closed,
        stored: JSON.stringify([rows, sourceRows, session, snapshot]),
      };
    `);
    expect(outcome.answer).toBe('雨落下。');
    expect(outcome.kinds).toEqual(['turn-started', 'expression-visible', 'turn-ended']);
    expect(outcome.sources).toEqual(['m-1|user|写一句关于雨的话', 'assistant:turn-1|assistant|雨落下。']);
    expect(outcome.revision).toBeGreaterThan(0);
    expect(outcome.closed).toEqual(['turn-0']);
    expect(outcome.summaries).toEqual([
      { turnId: 'turn-0', text: '写一句关于雨的话', active: false, interruptedByRestart: true },
      { turnId: 'turn-1', text: '写一句关于雨的话', final: '雨落下。', active: false, interruptedByRestart: false },
    ]);
    // The platform key went to the platform and nowhere else.
    expect(seen[0]).toMatchObject({ authorization: 'Bearer platform-key' });
    expect(outcome.stored).not.toContain('platform-key');
  });

  it('changes project memory under the stored stamp and refuses a stale change', async () => {
    const outcome = await inPage<{ statuses: string[]; stale: string; stored: number }>(`
      const entry = (id, status, extra = {}) => ({ id, projectId: 'p-memory', category: 'confirmed-fact', status, key: 'k', value: '值',
        confidence: 1, source: { kind: 'task-message', id: 'm' }, createdAt: 1, updatedAt: 1, ...extra });
      const first = [entry('a', 'candidate', { conflictsWithEntryId: 'b' }), entry('b', 'active')];
      const ok = await agent.invoke('compare_and_save_agent_project_memory', { projectId: 'p-memory',
        memoryJson: JSON.stringify(first), expectedUpdatedAt: null, updatedAt: 10 });
      if (!ok) throw new Error('first write refused');
      const after = await agent.projectMemoryManager.setStatus('p-memory', 'a', 'active');
      // A window that read the stamp before that change.
      let stale = '';
      const behind = new agent.ProjectMemoryManager({
        load: async () => ({ projectId: 'p-memory', memoryJson: JSON.stringify(after), updatedAt: 10 }),
        save: async () => null,
        saveIfUnchanged: (p, text, expected, at) => agent.invoke('compare_and_save_agent_project_memory', { projectId: p, memoryJson: text, expectedUpdatedAt: expected, updatedAt: at }),
      });
      try { await behind.setStatus('p-memory', 'b', 'active'); } catch (error) { stale = error.message; }
      const stored = await agent.invoke('load_agent_project_memory', { projectId: 'p-memory' });
      return { statuses: after.map((e) => e.status), stale, stored: stored.updatedAt };
    `);
    expect(outcome.statuses).toEqual(['active', 'revoked']);
    expect(outcome.stale).toBe('PROJECT_MEMORY_CHANGED');
    expect(outcome.stored).toBeGreaterThan(10);
  });

  // Last: it replaces the file's host by a second one over the same HOME.
  it('marks a turn cut by stopping the host as interrupted when its thread is read again', async () => {
    seen.length = 0;
    // The host stops while the turn waits for more.
    replies = [stalled('从前')];
    await inPage(`
      const thread = { schemaVersion: 1, id: 't-cut', projectId: 'p-cut', createdAt: 1, updatedAt: 1, title: '对话', model: 'quorin/chat', deepThinking: false, webSearchAllowed: false };
      await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId: 'p-cut', threadJson: JSON.stringify(thread), expectedRevision: null } });
      const brain = mainBrain(client({ idleTimeoutMs: 600000 }));
      window.cutTurn = brain.submit({ projectId: 'p-cut', threadId: 't-cut', turnId: 'turn-cut', messageId: 'm-cut', canonicalMessage: '讲一个很长的故事', modelId: 'quorin/chat', taskRevision: 0 }).catch((error) => String(error));
    `);
    await waitFor('the streamed request', () => seen.some((s) => s.stream));
    await host.halt();
    host = await startHost({ env: hostEnv, reuse: host });
    await openApp(browser.page, host);
    const outcome = await inPage<{ closed: string[]; last: Record<string, unknown>; summaries: Record<string, unknown>[] }>(`
      const closed = await new agent.OrphanTurnRecovery(agent.turnEventLedger).markOrphanedTurnsInterrupted('p-cut', 't-cut', () => false);
      const events = await agent.turnEventLedger.list('p-cut', 't-cut');
      const summaries = await new agent.TurnSummaryReader(agent.threadContextStore, agent.turnEventLedger).list('p-cut', 't-cut');
      return { closed, last: events.at(-1), summaries: summaries.map((s) => ({ turnId: s.turnId, active: s.active, interruptedByRestart: s.interruptedByRestart })) };
    `);
    expect(outcome.closed).toEqual(['turn-cut']);
    expect(outcome.last).toMatchObject({ kind: 'turn-interrupted', turnId: 'turn-cut', detail: 'application-session-ended' });
    expect(outcome.summaries).toEqual([{ turnId: 'turn-cut', active: false, interruptedByRestart: true }]);
  });
});
