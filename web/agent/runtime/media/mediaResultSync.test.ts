// The media result sync over the real canvas store and a host that keeps
// receipts write-once: observations, terminal receipts, the image completion
// and its retries, video results, and passes that overlap.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useConsumptionStore } from '../../../library';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import {
  ImageResultMonitor,
  imageResultPort,
  kHistoryNotRecorded,
  MediaResultMonitor,
  mediaResultPort,
  MediaTaskSyncReconciler,
  type ImageResultCompletion,
} from './mediaResultSync';
import { CoordinationExecutor, type CoordinationExecutorParts } from '../coordination/coordinationExecutor';
import { startExternalMediaPoll } from './externalMediaPoll';
import { ExternalReceiptStore } from '../records/recordStores';
import { installTestHost, type TestHost } from '../../../test/host';

const store = () => useZezazeStore.getState();
const make = (type: NodeTypeString, id: string, data: Record<string, unknown>, x = 0): ZezazeNode => ({ ...createNode(type, { x, y: 0 }, data), id });
const generating = (taskId: string, extra: Record<string, unknown> = {}) => ({
  isGenerating: true,
  generationJobId: 'job',
  generationExternalTaskId: taskId,
  generationStartedAt: 1_000,
  agentVNextGeneration: { actionId: 'c1:0', threadId: 't', providerTaskId: taskId, providerId: 'quorin', ...extra },
});
const data = (id: string) => store().nodes.find((n) => n.id === id)!.data as Record<string, any>;

let host: TestHost;
let jobs: Map<string, Record<string, unknown>>;
let saved: Map<string, string>;
let clock: number;
let completion: ImageResultCompletion & { persisted: number; historyAnswers: boolean[] };

function installHost() {
  host = installTestHost({ insideHost: false });
  vi.stubGlobal('__VZ_HOST__', { mode: 'browser' });
  jobs = new Map();
  saved = new Map();
  const job = ({ jobId }: Record<string, unknown>) => ({ job_id: jobId, ...(jobs.get(String(jobId)) ?? { status: 'not_found' }) });
  for (const cmd of ['get_generate_image_job', 'get_generate_video_job', 'get_generate_music_job', 'get_generate_tts_job']) host.on(cmd, job);
  host.on('save_agent_external_receipt_vnext', ({ payload }: any) => {
    const receipt = JSON.parse(payload.receiptJson);
    const stored = saved.get(receipt.receiptId);
    if (stored !== undefined && stored !== payload.receiptJson) throw new Error('[AGENT_PERSISTENCE_CONFLICT] receipt id is bound to other content');
    saved.set(receipt.receiptId, payload.receiptJson);
    return null;
  });
  host.on('list_agent_external_receipts_vnext', () => [...saved.values()].map((receiptJson) => ({ receiptJson })));
  host.on('list_delivered_agent_external_receipts_vnext', () => []);
}

function monitors() {
  const receipts = new ExternalReceiptStore();
  const image = new ImageResultMonitor(imageResultPort, receipts, () => clock, completion);
  const media = new MediaResultMonitor(mediaResultPort, receipts, () => clock);
  return { image, media, reconciler: new MediaTaskSyncReconciler(image, media) };
}

beforeEach(() => {
  vi.stubGlobal('__VZ_HOST__', { mode: 'browser' });
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p' });
  installHost();
  clock = 5_000;
  completion = {
    persisted: 0,
    historyAnswers: [],
    async persist() {
      completion.persisted += 1;
      return { imageUrl: 'asset:kept', previewImageUrl: 'asset:kept-preview', aspectRatio: '1:1' };
    },
    async recordHistory() {
      return completion.historyAnswers.shift() ?? true;
    },
  };
});

describe('running tasks', () => {
  it('writes an observation once while the state stays, and again when it changes', async () => {
    store().setZezazeData([make('exportImageNode', 'img', generating('k1'))], []);
    const { image } = monitors();
    jobs.set('k1', { status: 'queued' });
    expect(await image.reconcile('p', 't')).toEqual({ pending: 1, finalized: 0 });
    expect(data('img').agentVNextSyncObservation).toMatchObject({ state: 'queued', observedAt: 5_000 });
    jobs.set('k1', { status: 'running' });
    clock = 6_000;
    await image.reconcile('p', 't');
    clock = 7_000;
    await image.reconcile('p', 't');
    expect(data('img').agentVNextSyncObservation).toMatchObject({ state: 'running', observedAt: 6_000 });
  });

  it('ignores a node whose task is not submitted yet, and fails on another project', async () => {
    store().setZezazeData([make('exportImageNode', 'img', generating(''))], []);
    const { image, reconciler } = monitors();
    expect(await image.reconcile('p', 't')).toEqual({ pending: 0, finalized: 0 });
    await expect(reconciler.reconcile('other', 't')).rejects.toThrow('inactive-project');
  });
});

describe('terminal images', () => {
  it('keeps the result as an asset with one receipt, one history entry and one consumption record', async () => {
    store().setZezazeData([make('exportImageNode', 'img', { ...generating('k2'), generationModelId: 'img-model', generationPrompt: 'a rainy bus stop' })], []);
    jobs.set('k2', { status: 'succeeded', result: ' https://cdn/x.png ', cost: 0.2 });
    const { reconciler } = monitors();
    const answer = await reconciler.reconcile('p', 't');
    expect(answer.image).toEqual({ pending: 0, finalized: 1 });
    const node = data('img');
    expect([node.imageUrl, node.isGenerating, node.generationActualCost]).toEqual(['asset:kept', false, 0.2]);
    expect(node.agentVNextGeneration).toMatchObject({ receiptPersisted: true, mediaPersisted: true, historyRecorded: true });
    expect(node.agentVNextExternalReceipt).toMatchObject({ receiptId: 'external:image:k2:final', status: 'succeeded', media: { kind: 'image', url: 'https://cdn/x.png' } });
    expect([...saved.keys()]).toEqual(['external:image:k2:final']);
    const records = useConsumptionStore.getState().records.filter((r) => r.externalTaskId === 'k2');
    expect(records.map((r) => [r.cost, r.source, r.taskThreadId])).toEqual([[0.2, 'agent', 't']]);
    expect(await reconciler.reconcile('p', 't')).toEqual({ image: { pending: 0, finalized: 0 }, media: { pending: 0, finalized: 0 } });
  });

  it('keeps the history step open when the history answers nothing, and retries only that step', async () => {
    store().setZezazeData([make('exportImageNode', 'img', generating('k3'))], []);
    jobs.set('k3', { status: 'succeeded', result: 'https://cdn/y.png' });
    completion.historyAnswers = [false];
    const { image } = monitors();
    await image.reconcile('p', 't');
    expect(data('img').generationError).toBe(kHistoryNotRecorded);
    expect(data('img').agentVNextGeneration).toMatchObject({ mediaPersisted: true, historyRecorded: false, receiptPersisted: true });
    await image.reconcile('p', 't');
    expect(data('img').agentVNextGeneration.historyRecorded).toBe(true);
    expect(data('img').generationError).toBeNull();
    expect(completion.persisted).toBe(1);
  });

  it.each([
    ['a success without a URL', { status: 'succeeded', result: '  ' }, 'The provider marked the task complete but returned no usable image.'],
    ['a task the provider lost', { status: 'not_found' }, 'The provider no longer reports this image task.'],
  ])('records %s as uncertain, with no completion', async (_name, job, issue) => {
    store().setZezazeData([make('exportImageNode', 'img', generating('k4'))], []);
    jobs.set('k4', job);
    await monitors().image.reconcile('p', 't');
    expect(data('img').agentVNextExternalReceipt).toMatchObject({ status: 'uncertain', issue });
    expect(completion.persisted).toBe(0);
  });
});

describe('overlapping passes', () => {
  it('two reconciles at once leave one receipt and a node that is done', async () => {
    store().setZezazeData([make('exportImageNode', 'img', generating('k5'))], []);
    jobs.set('k5', { status: 'succeeded', result: 'https://cdn/z.png' });
    const { reconciler } = monitors();
    const saves = vi.fn();
    host.on('save_agent_external_receipt_vnext', ({ payload }: any) => {
      saves(payload);
      const receipt = JSON.parse(payload.receiptJson);
      if (saved.has(receipt.receiptId) && saved.get(receipt.receiptId) !== payload.receiptJson) throw new Error('[AGENT_PERSISTENCE_CONFLICT] taken');
      saved.set(receipt.receiptId, payload.receiptJson);
      return null;
    });
    clock = 5_000;
    const first = reconciler.reconcile('p', 't');
    clock = 5_001;
    const second = reconciler.reconcile('p', 't');
    const [a, b] = await Promise.all([first, second]);
    expect([a.image.finalized, b.image.finalized]).toEqual([1, 0]);
    expect(saves).toHaveBeenCalledTimes(1);
    expect(data('img').agentVNextGeneration.receiptPersisted).toBe(true);
  });

  it('adopts the receipt another window stored first instead of failing every later pass', async () => {
    store().setZezazeData([make('exportImageNode', 'img', generating('k6'))], []);
    jobs.set('k6', { status: 'failed', error: 'quota' });
    const earlier = {
      schemaVersion: 1,
      receiptId: 'external:image:k6:final',
      projectId: 'p',
      threadId: 't',
      actionId: 'c1:0',
      targetId: 'img',
      providerTaskId: 'k6',
      providerId: 'quorin',
      status: 'failed',
      issue: 'quota',
      observedAt: 4_000,
    };
    saved.set(earlier.receiptId, JSON.stringify(earlier));
    const { image } = monitors();
    await image.reconcile('p', 't');
    expect(data('img').agentVNextExternalReceipt.observedAt).toBe(4_000);
    expect(data('img').agentVNextGeneration.receiptPersisted).toBe(true);
    expect(await image.reconcile('p', 't')).toEqual({ pending: 0, finalized: 0 });
  });
});

describe('the panel poll', () => {
  it('turns a finished task into one receipt and delivers it into the thread', async () => {
    store().setZezazeData([make('exportImageNode', 'img', generating('k9'))], []);
    jobs.set('k9', { status: 'running' });
    const { reconciler } = monitors();
    const marked: string[] = [];
    const deliveredInto: string[] = [];
    const receipts = new ExternalReceiptStore();
    const parts = {
      mainBrain: { deliverExternalReceipt: async (input: { turnId: string; receipt: { receiptId: string } }) => void deliveredInto.push(`${input.turnId}:${input.receipt.receiptId}`) },
      pendingActions: { load: async () => ({ turnId: 'turn-1' }) },
      externalReceipts: {
        listUndelivered: async (projectId: string, threadId: string) => (await receipts.listUndelivered(projectId, threadId)).filter((r) => !marked.includes(r.receiptId)),
        markDelivered: async (_p: string, _t: string, receiptId: string) => (marked.push(receiptId), true),
      },
      externalMediaSync: reconciler,
    } as unknown as CoordinationExecutorParts;
    vi.useFakeTimers();
    try {
      const delivered: number[] = [];
      const stop = startExternalMediaPoll({ sync: new CoordinationExecutor(parts), scope: { projectId: 'p', threadId: 't' }, isBusy: () => false, onDelivered: (n) => delivered.push(n) });
      await vi.advanceTimersByTimeAsync(0);
      expect(data('img').agentVNextSyncObservation).toMatchObject({ state: 'running' });
      jobs.set('k9', { status: 'succeeded', result: 'https://cdn/z.png' });
      await vi.advanceTimersByTimeAsync(3_000);
      await vi.advanceTimersByTimeAsync(3_000);
      stop();
      expect(delivered).toEqual([1]);
      expect(deliveredInto).toEqual(['turn-1:external:image:k9:final']);
      expect([...saved.keys()]).toEqual(['external:image:k9:final']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('video, music and speech', () => {
  const videoDraft = (extra: Record<string, unknown> = {}) => make('videoGenNode', 'v', { ...generating('kv', { mediaKind: 'video' }), prompt: 'rain', ...extra });

  it('creates a connected result node carrying the URL and targets the receipt at it', async () => {
    store().setZezazeData([videoDraft()], []);
    jobs.set('kv', { status: 'succeeded', result: 'https://cdn/v.mp4' });
    expect((await monitors().media.reconcile('p', 't')).finalized).toBe(1);
    const result = store().nodes.find((n) => n.type === 'exportVideoNode')!;
    expect(result.data.videoUrl).toBe('https://cdn/v.mp4');
    expect(store().edges.some((e) => e.source === 'v' && e.target === result.id)).toBe(true);
    expect(data('v').agentVNextExternalReceipt).toMatchObject({ receiptId: 'external:video:kv:final', targetId: result.id, mediaKind: 'video' });
    expect(data('v').agentVNextGeneration.receiptPersisted).toBe(true);
  });

  it('saves the receipt against a draft the user re-ran, without touching the canvas', async () => {
    store().setZezazeData([videoDraft({ generationExternalTaskId: 'newer' })], []);
    jobs.set('kv', { status: 'succeeded', result: 'https://cdn/v.mp4' });
    const before = store().nodes;
    await monitors().media.reconcile('p', 't');
    expect(store().nodes).toBe(before);
    expect(JSON.parse(saved.get('external:video:kv:final')!)).toMatchObject({ targetId: 'v', status: 'succeeded' });
  });

  it('fails the pass when the connected result holds another URL', async () => {
    const result = make('exportVideoNode', 'r', { videoUrl: 'https://cdn/other.mp4', agentVNextGeneration: { actionId: 'c1:0', threadId: 't', providerTaskId: 'kv', mediaKind: 'video' } }, 600);
    store().setZezazeData([videoDraft(), result], [{ id: 'e-v-r', source: 'v', target: 'r' }]);
    jobs.set('kv', { status: 'succeeded', result: 'https://cdn/v.mp4' });
    await expect(monitors().media.reconcile('p', 't')).rejects.toThrow('existing-media-result-does-not-match-provider-receipt');
    expect(saved.size).toBe(0);
  });
});
