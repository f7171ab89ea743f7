// An agent's paid image coming back, in both languages, against a served host
// and the loopback platform: the test does the executor's part (submits the job
// and marks the result placeholder with the agent's generation), then the
// page's media sync follows the task to its end. The node gets the image as an
// asset with its registry row and file, one history row, one consumption
// record and exactly one receipt, also when two passes run at once; the
// agent panel's poll delivers the receipt and settles the grant's usage. A video
// task gets a connected result node, and a crop through the action port is
// titled in the interface's language.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, seedPlatformSettings, type BrowserRun } from './support/browser';
import { canvasReady, pngBytes } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { clearPageItems } from './support/pageStorage';
import { startKeyring, type KeyringRun } from './support/keyring';
import { startPlatform, type PlatformRun } from './support/platform';

let host: HostRun;
let platform: PlatformRun;
let keyring: KeyringRun;

beforeAll(async () => {
  platform = await startPlatform();
  keyring = await startKeyring();
  host = await startHost({ env: { ...keyring.env, VZ_PLATFORM_API_ORIGIN: platform.origin } });
});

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
      `(async (arg) => { const canvas = await import('/assets/automation.js'); const agent = await import('/assets/agentAutomation.js');
        const authorization = () => new agent.GenerationAuthorization({ grants: agent.authorizationGrantStore, usages: agent.authorizationUsageStore, receipts: agent.externalReceiptStore, readTargetVersion: async () => undefined });
        ${script} })(${JSON.stringify(arg ?? null)})`,
    ) as Promise<T>;
  const node = (id: string) => run<NodeState>(`const n = canvas.useZezazeStore.getState().nodes.find((x) => x.id === arg); return { data: JSON.parse(JSON.stringify(n.data)) };`, id);
  const reconcile = () => run<unknown>(`return agent.mediaTaskSyncReconciler.reconcile(${JSON.stringify(projectId)}, ${JSON.stringify(threadId)});`);
  let imageNodeId = '';

  beforeAll(async () => {
    // Each language starts as a new browser did: the host keeps nothing of the other.
    await clearPageItems(host);
    await seedPlatformSettings(host, language);
    browser = await openBrowser({ languages: language === 'zh' ? 'zh-CN' : 'en-US' });
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', `Agent media ${language}`);
    await page().keyboard.press('Enter');
    projectId = await canvasReady(page());
  });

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
         generationModelId: 'quorin/nano-banana-2', agentVNextGeneration: { actionId: 'c-media-${language}:0', threadId: arg.threadId, providerTaskId: arg.jobId, providerId: 'quorin' } });
       return id;`,
      { jobId, prompt, threadId },
    );
    const taskId = platform.issued.at(-1)!;
    imageNodeId = nodeId;
    // The grant the user confirmed and the usage its submission recorded.
    await run(
      `await agent.authorizationGrantStore.save({ schemaVersion: 1, grantId: 'authorization:c-media-${language}:0', projectId: arg.p, threadId: arg.t, source: 'user-confirmed', scope: 'single',
         policyFingerprint: 'policy-e2e', currency: 'CNY', maxSingleEstimatedCost: 1, maxCumulativeEstimatedCost: 1, maxRetries: 0, alwaysConfirmToolIds: [],
         actionIds: ['c-media-${language}:0'], targetVersions: [], issuedAt: 1 });
       const grants = await agent.authorizationGrantStore.list(arg.p, arg.t);
       const recorded = await authorization(arg).recordExternalSubmissionAuthorizationUsage({ grant: grants[0], threadId: arg.t, observedAt: Date.now(), estimatedTotalCost: 0.5,
         result: { receiptFacts: [{ value: { kind: 'external-submission', status: 'succeeded', submitted: true, providerTaskId: arg.jobId, actionId: 'c-media-${language}:0' } }] } });
       if (recorded !== 1) throw new Error('usage not recorded');`,
      { p: projectId, t: threadId, jobId },
    );

    // The platform says queued, then running: the host reports both as running, so the node's
    // observation is written on the first pass and left alone on the next ones.
    platform.tasks.set(taskId, { is_final: false, state: 'queued' });
    await reconcile();
    const first = (await node(nodeId)).data.agentVNextSyncObservation;
    expect(first).toMatchObject({ state: 'running', providerTaskId: jobId, actionId: `c-media-${language}:0`, threadId });
    platform.tasks.set(taskId, { is_final: false, state: 'running' });
    await reconcile();
    await reconcile();
    expect((await node(nodeId)).data.agentVNextSyncObservation).toEqual(first);
    expect((await node(nodeId)).data.isGenerating).toBe(true);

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

    // The poll of the agent panel, open on this thread, delivers the receipt into the thread once
    // and settles the grant's usage.
    await page().click('[data-testid="rail-zezazeAgent"]');
    await page().waitForSelector('[data-testid="agent-panel"] [data-testid="agent-model-picker"]');
    const receiptId = `external:image:${jobId}:final`;
    const delivered = await waitFor('the receipt delivered by the panel\'s poll', () =>
      run<{ left: number; concluded: string[]; usages: unknown[] } | null>(
        `const left = (await agent.externalReceiptStore.listUndelivered(arg.p, arg.t)).length;
         const events = await agent.turnEventLedger.list(arg.p, arg.t);
         const concluded = events.filter((e) => e.kind === 'brain-concluded').flatMap((e) => (e.receipts ?? []).map((r) => r.verificationReceipt?.receiptId));
         const usages = (await agent.authorizationUsageStore.list(arg.p, arg.t)).map((u) => ({ providerTaskId: u.providerTaskId, state: u.state, estimatedCost: u.estimatedCost, actualCost: u.actualCost }));
         return left === 0 && usages[0]?.state === 'settled' ? { left, concluded, usages } : null;`,
        { p: projectId, t: threadId },
      ),
    );
    expect(delivered.usages).toEqual([{ providerTaskId: jobId, state: 'settled', estimatedCost: 0.5, actualCost: 0.4 }]);
    expect(delivered.concluded).toEqual([receiptId]);
    const events = await run<{ kind: string; sourceMessageId?: string }[]>(`return (await agent.turnEventLedger.list(arg.p, arg.t)).map((e) => ({ kind: e.kind, sourceMessageId: e.sourceMessageId }));`, { p: projectId, t: threadId });
    expect(events.map((e) => e.kind)).toEqual(['turn-started', 'brain-concluded', 'turn-ended']);
    expect(events[0]!.sourceMessageId).toBe(`external-receipt:${receiptId}`);
  });

  it('connects a finished agent video as a result node of its draft, with one receipt', async () => {
    const clip = join(host.tmp, `agent-clip-${language}.mp4`);
    const made = spawnSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=1', '-c:v', 'mpeg4', clip]);
    expect(made.status).toBe(0);
    const videoPrompt = `an agent tide ${language}`;
    const jobId = await run<string>(`return agent.invoke('submit_generate_video_job', { request: { prompt: arg, model: 'grok-video-3', size: '720P', aspect_ratio: '16:9', duration: '5', extra_params: {} } });`, videoPrompt);
    const draftId = await run<string>(
      `const store = canvas.useZezazeStore.getState();
       const id = store.addNode('videoGenNode', { x: 300, y: 700 });
       store.updateNodeData(id, { prompt: arg.prompt, isGenerating: true, generationStartedAt: Date.now(), generationExternalTaskId: arg.jobId,
         agentVNextGeneration: { actionId: 'c-video:0', threadId: arg.threadId, providerTaskId: arg.jobId, providerId: 'quorin', mediaKind: 'video' } });
       return id;`,
      { jobId, prompt: videoPrompt, threadId },
    );
    platform.files.set(`agent-clip-${language}.mp4`, readFileSync(clip));
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/agent-clip-${language}.mp4`, cost: 0.5 });
    await run(`await Promise.all([agent.mediaTaskSyncReconciler.reconcile(arg.p, arg.t), agent.mediaTaskSyncReconciler.reconcile(arg.p, arg.t)]);`, { p: projectId, t: threadId });

    const graph = await run<{ draft: Record<string, any>; results: { type: string; data: Record<string, any> }[] }>(
      `const s = canvas.useZezazeStore.getState();
       const targets = s.edges.filter((e) => e.source === arg).map((e) => e.target);
       return { draft: JSON.parse(JSON.stringify(s.nodes.find((n) => n.id === arg).data)),
         results: s.nodes.filter((n) => targets.includes(n.id)).map((n) => ({ type: n.type, data: JSON.parse(JSON.stringify(n.data)) })) };`,
      draftId,
    );
    expect(graph.results).toHaveLength(1);
    const [result] = graph.results;
    expect(result!.type).toBe('exportVideoNode');
    expect(result!.data).toMatchObject({ videoUrl: `${platform.origin}/files/agent-clip-${language}.mp4`, generationActualCost: 0.5, isGenerating: false });
    expect(graph.draft).toMatchObject({ isGenerating: false, agentVNextGeneration: { receiptPersisted: true } });
    expect(graph.draft.agentVNextExternalReceipt).toMatchObject({ receiptId: `external:video:${jobId}:final`, status: 'succeeded', mediaKind: 'video' });
    const stored = await run<{ receiptJson: string }[]>(`return agent.invoke('list_agent_external_receipts_vnext', { projectId: arg.p, threadId: arg.t });`, { p: projectId, t: threadId });
    expect(stored.map((r) => JSON.parse(r.receiptJson).receiptId).filter((id: string) => id.includes(jobId))).toEqual([`external:video:${jobId}:final`]);
  });

  it('titles a crop made through the action port in the interface language, connected to its source', async () => {
    const cropped = await run<{ title: string; imageUrl: string; linked: boolean }>(
      `const port = agent.createZezazeActionPort();
       const id = await port.runZezazeTool(arg.p, arg.source, 'crop', { cropX: 0, cropY: 0, cropWidth: 32, cropHeight: 32 }, 'op-crop');
       const s = canvas.useZezazeStore.getState();
       const made = s.nodes.find((n) => n.id === id);
       return { title: made.data.displayName, imageUrl: made.data.imageUrl, linked: s.edges.some((e) => e.source === arg.source && e.target === id) };`,
      { p: projectId, source: imageNodeId },
    );
    expect(cropped.title).toBe(language === 'zh' ? '裁剪结果' : 'Crop Result');
    expect(cropped.imageUrl).toMatch(/^asset:/);
    expect(cropped.linked).toBe(true);
  });
});
