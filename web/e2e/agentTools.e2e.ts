// The agent's hand against the served host, with tool calls scripted through
// the page's automation entry (no model): a note is created and receipted, a
// deletion is prepared as a pending action the host keeps, and once approved
// the executor deletes the node. After a reload the receipt and the resolved
// action are still there.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { skipOnboarding } from './support/app';
import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { canvasNodes, canvasReady, inPage, savedAsShown } from './support/canvas';
import { startHost, type HostRun } from './support/host';

let host: HostRun;
let browser: BrowserRun;

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  await skipOnboarding(host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const page = () => browser.page;
const agent = `const agent = await import('/assets/agentAutomation.js');`;

describe('agent tools in the served page', () => {
  it('creates a note, runs an approved deletion, and keeps both records across a reload', async () => {
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', 'Agent hand');
    await page().keyboard.press('Enter');
    const projectId = await canvasReady(page());

    const created = await inPage<{ objectId: string; reversible: boolean }>(
      page(),
      `${agent}
       const hand = new agent.MainBrainReliableHand({ projectId: ${JSON.stringify(projectId)}, threadId: 't-e2e' });
       const tool = agent.createReliableHandDirectTools(hand).find((t) => t.definition.name === 'create_editable_text_note');
       return tool.execute({ title: '旧稿', content: '雨夜的公交站' }, new AbortController().signal, { callId: 'call-note-1', turn: 1 });`,
    );
    expect(created.reversible).toBe(true);
    expect((await canvasNodes(page())).map((n) => n.id)).toEqual([created.objectId]);

    const prepared = await inPage<{ actionId: string; stored: string | null }>(
      page(),
      `${agent}
       const projectId = ${JSON.stringify(projectId)};
       const thread = { schemaVersion: 1, id: 't-e2e', projectId, createdAt: 1, updatedAt: 1, title: '对话', model: 'quorin/chat', deepThinking: false, webSearchAllowed: false };
       await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId, threadJson: JSON.stringify(thread), expectedRevision: null } });
       const context = {
         projectId, threadId: 't-e2e', turnId: 'turn-1', now: () => Date.now(),
         sourceMessage: { id: 'm-1', fullText: '删掉旧稿' },
         port: { readNode: async (id) => (await agent.zezazeFactReader.readTargets(projectId, [id]))[0] },
         save: (action) => agent.pendingActionStore.save(action),
       };
       const tool = agent.createCanvasConfirmationTools(context).find((t) => t.definition.name === 'prepare_zezaze_node_delete_confirmation');
       const receipt = await tool.execute({ nodeId: ${JSON.stringify(created.objectId)} }, new AbortController().signal, { callId: 'call-delete-1', turn: 1 });
       const stored = await agent.pendingActionStore.load(projectId, 't-e2e', receipt.actionId);
       return { actionId: receipt.actionId, stored: stored?.status ?? null };`,
    );
    expect(prepared.stored).toBe('awaiting-confirmation');
    expect(await canvasNodes(page())).toHaveLength(1);

    const executed = await inPage<{ deleted: unknown }>(
      page(),
      `${agent}
       const projectId = ${JSON.stringify(projectId)};
       const pending = await agent.pendingActionStore.resolve(projectId, 't-e2e', ${JSON.stringify(prepared.actionId)}, 'approved', Date.now());
       const facts = [
         ...(await agent.zezazeFactReader.readTargets(projectId, [${JSON.stringify(created.objectId)}])),
         { id: 'approval', scopeKind: 'event', reference: pending.actionId, value: { actionId: pending.actionId, decision: 'approved' }, observedAt: Date.now() },
       ];
       const result = await new agent.VNextZezazeActionExecutor().execute(
         { projectId, threadId: 't-e2e', turnId: 'turn-1', factPackets: facts }, pending.conclusion, new AbortController().signal, pending.actionBoundary);
       return { deleted: result.receiptFacts[0].value.deleted };`,
    );
    expect(executed.deleted).toBe(true);
    expect(await canvasNodes(page())).toHaveLength(0);
    await savedAsShown(page(), projectId);

    await page().reload();
    await page().click('[data-testid="home-my-projects"]');
    await page().click('[data-testid="project-card"] >> text=Agent hand');
    await canvasReady(page());
    const after = await inPage<{ receipts: string[]; status: string | null; nodes: number }>(
      page(),
      `${agent}
       const project = useProjectStore.getState().getCurrentProject();
       const action = await agent.pendingActionStore.load(project.id, 't-e2e', ${JSON.stringify(prepared.actionId)});
       return { receipts: (project.operationReceipts ?? []).map((r) => r.operationId), status: action?.status ?? null, nodes: useZezazeStore.getState().nodes.length };`,
    );
    expect(after).toEqual({ receipts: ['call-note-1'], status: 'approved', nodes: 0 });
  });
});
