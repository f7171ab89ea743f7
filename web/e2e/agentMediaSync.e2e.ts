// An agent's paid image coming back, in both languages, against a served host
// and the loopback platform: the test does the executor's part (submits the job
// and marks the result placeholder with the agent's generation), then the
// page's media sync follows the task to its end. The node gets the image as an
// asset with its registry row and file, one history row, one consumption
// record and exactly one receipt, also when two passes run at once; the
// panel's poll delivers the receipt.
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { canvasReady, pngBytes } from './support/canvas';
import { startHost, type HostRun } from './support/host';
import { startKeyring, type KeyringRun } from './support/keyring';
import { startPlatform, type PlatformRun } from './support/platform';

let host: HostRun;
let platform: PlatformRun;
let keyring: KeyringRun;

beforeAll(async () => {
  platform = await startPlatform();
  keyring = await startKeyring();
  host = await startHost({ env: { ...keyring.env, VZ_PLATFORM_API_ORIGIN: platform.origin } });
}, 120_000);

afterAll(async () => {
  await host?.stop();
  await keyring?.stop();
  await platform?.close();
});

interface NodeState {
  data: Record<string, any>;
}

describe.each(['zh', 'en'] as const)('an agent image task in %s', (language) => {
  let browser: BrowserRun;
  let projectId: string;
  const page = () => browser.page;
  const threadId = `t-media-${language}`;
  const prompt = `an agent lighthouse ${language}`;
  /** Runs a script with the canvas stores (`canvas`) and the agent runtime (`agent`) in scope. */
  const run = <T>(script: string, arg?: unknown) =>
    page().evaluate(
      `(async (arg) => { const canvas = await import('/assets/automation.js'); const agent = await import('/assets/agentAutomation.js'); ${script} })(${JSON.stringify(arg ?? null)})`,
    ) as Promise<T>;
  const node = (id: string) => run<NodeState>(`const n = canvas.useZezazeStore.getState().nodes.find((x) => x.id === arg); return { data: JSON.parse(JSON.stringify(n.data)) };`, id);
  const reconcile = () => run<unknown>(`return agent.mediaTaskSyncReconciler.reconcile(${JSON.stringify(projectId)}, ${JSON.stringify(threadId)});`);

  beforeAll(async () => {
    browser = await openBrowser({ languages: language === 'zh' ? 'zh-CN' : 'en-US' });
    await browser.context.addInitScript((lang) => {
      if (localStorage.getItem('settings-storage')) return;
      localStorage.setItem('i18nextLng', lang);
      localStorage.setItem(
        'settings-storage',
        JSON.stringify({ state: { onboardingCompleted: true, apiKeys: { quorin: [{ id: 'k1', name: 'main', key: 'loopback-key' }] }, activeApiKeyId: { quorin: 'k1' } }, version: 0 }),
      );
    }, language);
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', `Agent media ${language}`);
    await page().keyboard.press('Enter');
    projectId = await canvasReady(page());
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
  });

  it('follows the task to one receipt, an asset, a history row and a consumption record, and delivers it', async () => {
    // The executor's part: the submission and the placeholder that carries the agent's generation.
    await run(
      `await agent.invoke('set_api_key', { provider: 'quorin', apiKey: 'loopback-key' });
       const thread = { schemaVersion: 1, id: arg.t, projectId: arg.p, createdAt: 1, updatedAt: 1, title: 'media', model: 'quorin/chat', deepThinking: false, webSearchAllowed: false };
       await agent.invoke('save_agent_turn_thread_vnext', { payload: { projectId: arg.p, threadJson: JSON.stringify(thread), expectedRevision: null } });`,
      { p: projectId, t: threadId },
    );
    const jobId = await run<string>(`return agent.invoke('submit_generate_image_job', { request: { prompt: arg, model: 'nano-banana-2', size: '', aspect_ratio: '' } });`, prompt);
    const nodeId = await run<string>(
      `const store = canvas.useZezazeStore.getState();
       const id = store.addNode('exportImageNode', { x: 300, y: 200 });
       store.updateNodeData(id, { isGenerating: true, generationStartedAt: Date.now(), generationExternalTaskId: arg.jobId, generationPrompt: arg.prompt,
         generationModelId: 'quorin/nano-banana-2', agentVNextGeneration: { actionId: 'c-media:0', threadId: arg.threadId, providerTaskId: arg.jobId, providerId: 'quorin' } });
       return id;`,
      { jobId, prompt, threadId },
    );
    const taskId = platform.issued.at(-1)!;

    await reconcile();
    expect((await node(nodeId)).data.agentVNextSyncObservation).toMatchObject({ state: 'running', providerTaskId: jobId });

    platform.files.set(`agent-${language}.png`, Buffer.from(await pngBytes(page(), '#2255cc')));
    platform.tasks.set(taskId, { is_final: true, state: 'success', result_url: `${platform.origin}/files/agent-${language}.png`, cost: 0.4 });
    // The panel's poll and the executor at once.
    await run(`await Promise.all([agent.mediaTaskSyncReconciler.reconcile(arg.p, arg.t), agent.mediaTaskSyncReconciler.reconcile(arg.p, arg.t)]);`, { p: projectId, t: threadId });

    const done = (await node(nodeId)).data;
    expect(done.isGenerating).toBe(false);
    expect(String(done.imageUrl)).toMatch(/^asset:/);
    expect(done.agentVNextGeneration).toMatchObject({ receiptPersisted: true, mediaPersisted: true, historyRecorded: true });
    expect(done.agentVNextExternalReceipt).toMatchObject({ receiptId: `external:image:${jobId}:final`, status: 'succeeded' });

    const stored = await run<{ receiptJson: string }[]>(`return agent.invoke('list_agent_external_receipts_vnext', { projectId: arg.p, threadId: arg.t });`, { p: projectId, t: threadId });
    expect(stored.map((r) => JSON.parse(r.receiptJson).receiptId)).toEqual([`external:image:${jobId}:final`]);
    const path = await run<string>(`return agent.invoke('resolve_asset_path', { assetId: arg, repairMissing: false });`, String(done.imageUrl).slice('asset:'.length));
    expect(existsSync(path.startsWith('/') ? path : join(host.home, path))).toBe(true);
    const history = await run<unknown>(`return agent.invoke('list_generation_history', {});`);
    expect(JSON.stringify(history)).toContain(prompt);
    const consumption = await run<{ source: string; cost: number | null }[]>(
      `const { useConsumptionStore } = await import('/assets/libraryAutomation.js');
       return useConsumptionStore.getState().records.filter((r) => r.externalTaskId === arg).map((r) => ({ source: r.source, cost: r.cost }));`,
      jobId,
    );
    expect(consumption).toEqual([{ source: 'agent', cost: 0.4 }]);

    // The panel's poll delivers the receipt into the thread once.
    const delivered = await run<{ counts: number[]; into: string[]; left: number }>(
      `const into = [];
       const executor = new agent.CoordinationExecutor({
         mainBrain: { deliverExternalReceipt: async (input) => { into.push(input.receipt.receiptId); } },
         pendingActions: { load: async () => null },
         externalReceipts: agent.externalReceiptStore,
       });
       const counts = [];
       await new Promise((done) => {
         const stop = agent.startExternalMediaPoll({ sync: executor, scope: { projectId: arg.p, threadId: arg.t }, isBusy: () => false, intervalMs: 100,
           onDelivered: (n) => { counts.push(n); stop(); done(); } });
       });
       const left = (await agent.externalReceiptStore.listUndelivered(arg.p, arg.t)).length;
       return { counts, into, left };`,
      { p: projectId, t: threadId },
    );
    expect(delivered).toEqual({ counts: [1], into: [`external:image:${jobId}:final`], left: 0 });
  });
});
