import { afterEach, describe, expect, it, vi } from 'vitest';

import { runtimeSessionId, subscribeErrorDialog, type ErrorDialogRequest } from '../../shell/errors';
import { clearAssetResolverCache } from '../../media';
import { generationRunners } from '../runners';
import { installTestHost, type TestHost } from '../../test/host';
import { useConsumptionStore } from '../../library';
import { buildGenerationRunReceipt, pollIntervalMs, runPollingLoop, sleepOnPollGrid, type PollingCanvas } from './generationPolling';
import { fileNamePrefix, type GraphEdge, type GraphNode } from './resultPersistence';

afterEach(() => clearAssetResolverCache());

/** An in-memory canvas with the store's update semantics (undefined removes nothing, it sets); `changes` counts the store actions. */
function canvasOf(nodes: GraphNode[], edges: GraphEdge[] = []) {
  const writes: { nodeId: string; patch: Record<string, unknown>; options?: unknown }[] = [];
  const canvas: PollingCanvas & { nodes: GraphNode[]; writes: typeof writes; changes: number } = {
    nodes,
    writes,
    changes: 0,
    getNodes: () => canvas.nodes,
    getEdges: () => edges,
    updateNodesData: (patches, options) => {
      canvas.changes++;
      for (const [nodeId, patch] of Object.entries(patches)) writes.push({ nodeId, patch, options });
      canvas.nodes = canvas.nodes.map((n) => (patches[n.id] ? { ...n, data: { ...n.data, ...patches[n.id] } } : n));
    },
  };
  return canvas;
}

function storageHost(host: TestHost) {
  let n = 0;
  return host
    .on('persist_media_source', () => `asset:00000000-0000-4000-8000-00000000000${++n}`)
    .on('resolve_asset_path', ({ assetId }) => `/storage/tts/${String(assetId)}.mp3`)
    .on('get_file_metadata', () => ({ size: 4321 }))
    .on('get_effective_storage_root', () => '/storage')
    .on('record_generation', () => ({ id: 'gh-1' }))
    .on('get_runtime_system_info', () => ({ osName: 'Linux', osVersion: '6', osBuild: '1', arch: 'x64' }))
    .on('plugin:app|version', () => '1.0.0');
}

const generating = (type: string, data: Record<string, unknown>): GraphNode => ({
  id: 'result',
  type,
  data: { isGenerating: true, generationStartedAt: Date.now() - 2000, generationProviderId: 'quorin', generationModelDisplayName: 'M', ...data },
});

const counted = () => JSON.parse(window.localStorage.getItem('generation-consumption-idempotency-v1') ?? '[]') as string[];

describe('generation poll loop', () => {
  it('keeps a speech result as an asset, records it with size and type, and writes the receipt', async () => {
    const host = storageHost(installTestHost({ mode: 'window' }))
      .on('set_api_key', () => null)
      .on('get_generate_tts_job', () => ({ job_id: 'j1', status: 'succeeded', result: 'https://cdn/x.mp3', cost: '0.02', channel_group: ' 官转 ', refunded: false }));
    const producer: GraphNode = { id: 'gen', type: 'ttsGenNode', data: {} };
    const canvas = canvasOf([producer, generating('exportTtsNode', { generationJobId: 'j1', generationSourceNodeId: 'gen', generationPrompt: 'hello' })]);
    let sleeps = 0;
    await runPollingLoop('result', { canvas, runners: generationRunners, activeApiKey: () => 'sk', sleep: async () => void sleeps++ });
    expect(sleeps).toBe(0);
    const result = canvas.nodes.find((n) => n.id === 'result')!.data;
    expect(result).toMatchObject({
      isGenerating: false,
      generationJobId: null,
      audioUrl: 'asset:00000000-0000-4000-8000-000000000001',
      generationActualCost: 0.02,
      generationCostStatus: 'actual',
      generationChannelGroup: '官转',
      generationRefunded: false,
    });
    expect(host.callsOf('persist_media_source')[0]!).toMatchObject({ source: 'https://cdn/x.mp3', mediaType: 'tts', copyToStorage: true, category: 'generated' });
    expect(host.callsOf('record_generation')[0]!).toMatchObject({ mediaType: 'tts', fileSize: 4321, mimeType: 'audio/mpeg', generationPrompt: 'hello', generationCost: 0.02 });
    expect(canvas.nodes.find((n) => n.id === 'gen')!.data.generationRunReceipt).toMatchObject({ status: 'succeeded', taskId: 'j1', resultNodeId: 'result' });
    expect(counted()).toEqual(['j1:1']);
  });

  it('gives the node, its history row and its usage record one measured processing time', async () => {
    const host = storageHost(installTestHost({ mode: 'window' })).on('get_generate_tts_job', () => ({ job_id: 'j9', status: 'succeeded', result: 'https://cdn/y.mp3', cost: 0.02 }));
    const canvas = canvasOf([generating('exportTtsNode', { generationJobId: 'j9', generationStartedAt: 1_000_000 })]);
    // Every reading of the clock is 7 ms later than the one before.
    let clock = 1_006_000;
    vi.spyOn(Date, 'now').mockImplementation(() => (clock += 7));
    try {
      await runPollingLoop('result', { canvas, runners: generationRunners, activeApiKey: () => undefined, sleep: async () => undefined });
    } finally {
      vi.restoreAllMocks();
    }
    const measured = canvas.nodes[0]!.data.generationDurationMs;
    expect(measured).toBeGreaterThan(6000);
    expect(host.callsOf('record_generation')[0]!.generationDurationMs).toBe(measured);
    expect(useConsumptionStore.getState().records.find((r) => r.externalTaskId === 'j9')?.processingDurationMs).toBe(measured);
  });

  it('waits for every music id, then keeps the song and counts both tasks', async () => {
    const statuses: Record<string, string[]> = { a: ['succeeded', 'succeeded'], b: ['running', 'failed'] };
    const host = storageHost(installTestHost({ mode: 'window' })).on('get_generate_music_job', ({ jobId }) => {
      const id = String(jobId);
      const status = statuses[id]!.length > 1 ? statuses[id]!.shift()! : statuses[id]![0]!;
      return { job_id: id, status, result: status === 'succeeded' ? `https://cdn/${id}.mp3` : null, cost: 0.1, error: status === 'failed' ? 'boom' : null };
    });
    const canvas = canvasOf([generating('exportMusicNode', { generationJobId: 'a, b,', audioUrls: [] })]);
    let sleeps = 0;
    await runPollingLoop('result', { canvas, runners: generationRunners, activeApiKey: () => undefined, sleep: async () => void sleeps++ });
    expect(sleeps).toBe(1);
    expect(host.callsOf('get_generate_music_job').map((c) => c.jobId)).toEqual(['a', 'b', 'a', 'b']);
    const data = canvas.nodes[0]!.data;
    expect(data).toMatchObject({ isGenerating: false, audioUrls: ['asset:00000000-0000-4000-8000-000000000001'], generationActualCost: 0.2 });
    expect(host.callsOf('persist_media_source')).toHaveLength(1);
    expect(counted()).toEqual(['a:1', 'b:1']);
    expect((data.generationProviderTasks as { status: string }[]).map((t) => t.status)).toEqual(['succeeded', 'failed']);
  });

  it('ends a "succeeded" job without a result as a failure, silently when resumed after a restart', async () => {
    installTestHost({ mode: 'window' }).on('get_generate_video_job', () => ({ status: 'succeeded', result: '  ' }));
    const dialogs: ErrorDialogRequest[] = [];
    const stop = subscribeErrorDialog((r) => dialogs.push(r));
    const canvas = canvasOf([generating('exportVideoNode', { generationJobId: 'v1', generationClientSessionId: 'runtime-1-older' })]);
    await runPollingLoop('result', { canvas, runners: generationRunners, activeApiKey: () => undefined, sleep: async () => undefined });
    expect(canvas.nodes[0]!.data).toMatchObject({ isGenerating: false, generationError: 'generation failed', generationJobId: null, generationCostStatus: 'unavailable' });
    expect(dialogs).toEqual([]);

    const own = canvasOf([generating('exportVideoNode', { generationJobId: 'v2', generationClientSessionId: runtimeSessionId })]);
    installTestHost({ mode: 'window' })
      .on('get_generate_video_job', () => ({ status: 'failed', error: 'content rejected by policy' }))
      .on('get_runtime_system_info', () => ({ osName: 'Linux', osVersion: '6', osBuild: '1', arch: 'x64' }))
      .on('plugin:app|version', () => '1.0.0');
    await runPollingLoop('result', { canvas: own, runners: generationRunners, activeApiKey: () => undefined, sleep: async () => undefined });
    stop();
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]!.copyText).toMatch(/^# Generation Error Report\n\n- Error: /);
  });

  it('sends the key once while it stays the same, the new one after a change, and again after a failed send', async () => {
    let rounds = 0;
    let refuseKey = false;
    const host = installTestHost({ mode: 'window' })
      .on('set_api_key', () => {
        if (refuseKey) throw 'keyring busy';
      })
      .on('get_generate_image_job', () => ({ status: ++rounds < 7 ? 'running' : 'failed', error: 'stop' }));
    const canvas = canvasOf([generating('exportImageNode', { generationJobId: 'i1' })]);
    const keyOfRound = ['sk-a', 'sk-a', 'sk-b', 'sk-b', 'sk-b', 'sk-b', 'sk-b'];
    let key = 0;
    const activeApiKey = () => {
      const k = keyOfRound[key++]!;
      refuseKey = key === 3;
      return k;
    };
    await runPollingLoop('result', { canvas, runners: generationRunners, activeApiKey, sleep: async () => undefined });
    expect(rounds).toBe(7);
    expect(host.callsOf('set_api_key').map((c) => c.apiKey)).toEqual(['sk-a', 'sk-b', 'sk-b']);
  });

  it('stops without writing when the node is removed while its job runs, and swallows poll errors', async () => {
    let polls = 0;
    installTestHost({ mode: 'window' }).on('get_generate_image_job', () => {
      polls += 1;
      if (polls === 1) throw 'network down';
      return { status: 'running' };
    });
    const canvas = canvasOf([generating('exportImageNode', { generationJobId: 'i1' })]);
    await runPollingLoop('result', {
      canvas,
      runners: generationRunners,
      activeApiKey: () => undefined,
      sleep: async () => {
        if (polls >= 2) canvas.nodes = [];
      },
    });
    expect(polls).toBe(2);
    expect(canvas.writes).toEqual([]);
  });
});

describe('production rows of results', () => {
  const table = (): GraphNode => ({ id: 't', type: 'storyboardWorkbenchNode', data: { activeRevisionId: 'rev', revisions: [{ id: 'rev', rows: [{ id: 'r1' }] }] } });
  const references = [{ nodeId: 't', rowId: 'r1' }];
  const rowOf = (canvas: ReturnType<typeof canvasOf>) =>
    (canvas.nodes.find((n) => n.id === 't')!.data.productionByRowId as Record<string, { taskIds: string[]; error?: string; stages: Record<string, { status: string; candidateRefs: { nodeId: string; label: string }[] }> }>).r1!;

  it.each([
    ['exportImageNode', 'get_generate_image_job', { status: 'succeeded', result: 'https://cdn/k.png', cost: 0.3 }, 'keyframe', 'review', 'Keyframe candidate'],
    ['exportImageNode', 'get_generate_image_job', { status: 'failed', error: 'render broke' }, 'keyframe', 'needs-rework', undefined],
    ['exportVideoNode', 'get_generate_video_job', { status: 'succeeded', result: 'https://cdn/v.mp4', cost: 1 }, 'video', 'review', 'Video candidate'],
  ])('moves the row of a %s (%s answers %j) to its stage', async (type, command, snapshot, stage, status, label) => {
    storageHost(installTestHost({ mode: 'window' }))
      .on(command, () => snapshot)
      .on('prepare_node_image_source', () => ({ imagePath: 'asset:00000000-0000-4000-8000-0000000000aa', previewImagePath: 'asset:00000000-0000-4000-8000-0000000000aa', aspectRatio: '1:1' }));
    const canvas = canvasOf([table(), generating(type, { generationJobId: 'j', generationExternalTaskId: 'task-7', agentProductionReferences: references })]);
    await runPollingLoop('result', { canvas, runners: generationRunners, activeApiKey: () => undefined, sleep: async () => undefined });
    const row = rowOf(canvas);
    expect(row.stages[stage]!.status).toBe(status);
    expect(row.taskIds).toContain('task-7');
    if (label) expect(row.stages[stage]!.candidateRefs).toEqual([expect.objectContaining({ nodeId: 'result', label })]);
    else expect(row.error).toBe('render broke');
    expect(canvas.writes.filter((w) => w.nodeId === 't').map((w) => w.options)).toEqual([{ history: 'skip' }]);
    // The result, its row and its producer's receipt land as one change of the canvas.
    expect(canvas.changes).toBe(1);
  });

  it('leaves the keyframe rows of a storyboard generation result alone', async () => {
    storageHost(installTestHost({ mode: 'window' }))
      .on('get_generate_image_job', () => ({ status: 'succeeded', result: 'https://cdn/s.png' }))
      .on('prepare_node_image_source', () => ({ imagePath: 'asset:00000000-0000-4000-8000-0000000000ab', previewImagePath: 'asset:00000000-0000-4000-8000-0000000000ab', aspectRatio: '1:1' }));
    const canvas = canvasOf([table(), generating('exportImageNode', { generationJobId: 'j', generationSourceType: 'storyboardGen', agentProductionReferences: references })]);
    await runPollingLoop('result', { canvas, runners: generationRunners, activeApiKey: () => undefined, sleep: async () => undefined });
    expect(canvas.nodes.find((n) => n.id === 'result')!.data.isGenerating).toBe(false);
    expect(canvas.writes.some((w) => w.nodeId === 't')).toBe(false);
  });
});

describe('result bookkeeping', () => {
  it('cuts the file-name prefix by code points after dropping forbidden characters', () => {
    expect(fileNamePrefix(' a/b:c\u0001d? ')).toBe('abcd');
    const long = `${'x'.repeat(49)}😀tail`;
    expect(fileNamePrefix(long)).toBe(`${'x'.repeat(49)}😀`);
  });

  it('finds the producing node by id, else by the first generation edge', () => {
    const nodes: GraphNode[] = [
      { id: 'up', type: 'uploadNode', data: {} },
      { id: 'gen', type: 'videoGenNode', data: {} },
      { id: 'r', type: 'exportVideoNode', data: {} },
    ];
    const edges = [
      { source: 'up', target: 'r' },
      { source: 'gen', target: 'r' },
    ];
    expect(buildGenerationRunReceipt(nodes, edges, 'r', { status: 'succeeded', startedAt: 1 })).toEqual({
      nodeId: 'gen',
      data: { generationRunReceipt: { status: 'succeeded', startedAt: 1, resultNodeId: 'r' } },
    });
    expect(buildGenerationRunReceipt(nodes, [edges[0]!], 'r', { status: 'failed', startedAt: 1 })).toBeUndefined();
  });
});

describe('poll wake grid', () => {
  it('wakes loops due in the same slot with one timer, never early and at most one step late', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(10_010);
    const slept: number[] = [];
    // Asked at 10,010, 10,060, 10,150 and 10,209: the first three are due in the slot at 11,600.
    for (const step of [0, 50, 90, 59]) {
      vi.advanceTimersByTime(step);
      const asked = Date.now();
      void sleepOnPollGrid(pollIntervalMs).then(() => slept.push(Date.now() - asked));
    }
    expect(vi.getTimerCount()).toBe(2);
    await vi.advanceTimersByTimeAsync(2_000);
    vi.useRealTimers();
    expect(slept).toHaveLength(4);
    for (const ms of slept) {
      expect(ms).toBeGreaterThanOrEqual(pollIntervalMs);
      expect(ms).toBeLessThanOrEqual(pollIntervalMs + 200);
    }
  });
});
