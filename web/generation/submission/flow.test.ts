import { afterEach, describe, expect, it, vi } from 'vitest';

import type { SubmissionReceipt } from '../runners';
import { installGenerationCanvas } from '../test/canvasFixture';
import { failResultNode, landLateJob, submitWithinDeadline } from './flow';
import { collectGenerationReferences } from './references';

const receipt = (taskId: string): SubmissionReceipt => ({ taskId, runnerId: 'music', providerId: 'quorin', modelDisplayName: 'Suno', submittedAt: 5_000 });

function deferred() {
  let resolve!: (r: SubmissionReceipt) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<SubmissionReceipt>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

describe('submission deadline', () => {
  afterEach(() => vi.useRealTimers());

  // A time-out used to drop the job; the platform could still accept and bill it.
  it('fails at the deadline and still lands a late job id in the result node, which is polled again', async () => {
    vi.useFakeTimers();
    const store = installGenerationCanvas();
    const source = store.getState().addNode('musicGenNode', { x: 0, y: 0 });
    const result = store.getState().addConnectedNode(source, 'exportMusicNode', undefined, { isGenerating: true })!;
    const late = deferred();
    const landed = submitWithinDeadline(late.promise, 130_000, 'timed out', (r) => landLateJob(result, source, r));
    const timedOut = expect(landed).rejects.toThrow('timed out');
    await vi.advanceTimersByTimeAsync(130_000);
    await timedOut;
    failResultNode(result, 'timed out');
    const version = store.getState().generationDataVersion;

    late.resolve(receipt('music-7,music-8'));
    await vi.runAllTimersAsync();
    const data = store.getState().nodes.find((n) => n.id === result)!.data;
    expect(data).toMatchObject({ isGenerating: true, generationJobId: 'music-7,music-8', generationError: null, generationStartedAt: 5_000 });
    expect(store.getState().generationDataVersion).toBeGreaterThan(version);
    expect(store.getState().nodes.find((n) => n.id === source)!.data.generationRunReceipt).toMatchObject({ status: 'running', taskId: 'music-7,music-8', resultNodeId: result });
  });

  it.each([
    ['a late refusal', (d: ReturnType<typeof deferred>) => d.reject(new Error('refused')), false],
    ['a late id after the result node was deleted', (d: ReturnType<typeof deferred>) => d.resolve(receipt('late')), true],
  ])('changes nothing on %s', async (_, settle, deleteFirst) => {
    vi.useFakeTimers();
    const store = installGenerationCanvas();
    const source = store.getState().addNode('ttsGenNode', { x: 0, y: 0 });
    const result = store.getState().addConnectedNode(source, 'exportTtsNode', undefined, { isGenerating: true })!;
    const late = deferred();
    const landed = submitWithinDeadline(late.promise, 60_000, 'timed out', (r) => landLateJob(result, source, r));
    const timedOut = expect(landed).rejects.toThrow('timed out');
    await vi.advanceTimersByTimeAsync(60_000);
    await timedOut;
    failResultNode(result, 'timed out');
    if (deleteFirst) store.getState().deleteNode(result);
    const before = JSON.stringify(store.getState().nodes);
    settle(late);
    await vi.runAllTimersAsync();
    expect(JSON.stringify(store.getState().nodes)).toBe(before);
  });

  it('answers before the deadline as the submission does', async () => {
    await expect(submitWithinDeadline(Promise.resolve(receipt('job')), 1_000, 'late', () => undefined)).resolves.toMatchObject({ taskId: 'job' });
    await expect(submitWithinDeadline(Promise.reject(new Error('no')), 1_000, 'late', () => undefined)).rejects.toThrow('no');
  });
});

describe('production references of a submission', () => {
  it('keeps the node own row references, adds upstream documents and assets once, and merges known roles and labels', () => {
    const store = installGenerationCanvas();
    const s = store.getState();
    const doc = s.addNode('creativeScriptNode', { x: 0, y: 0 }, { displayName: 'Script' });
    const upload = s.addNode('uploadNode', { x: 0, y: 300 }, {
      displayName: 'Hero',
      imageUrl: 'asset:11111111-1111-4111-8111-111111111111',
      previewImageUrl: 'asset:11111111-1111-4111-8111-111111111111',
    });
    const bare = s.addNode('uploadNode', { x: 0, y: 600 });
    const target = s.addNode('imageNode', { x: 600, y: 0 }, {
      agentProductionReferences: [
        { nodeId: 'table', rowId: 'row-1', roles: ['keyframe'] },
        { nodeId: 'old', label: 'dropped: no row, no keyframe role' },
        { nodeId: upload, roles: ['character'], label: 'Lead' },
      ],
    });
    for (const from of [doc, upload, bare]) store.getState().addEdge(from, target);
    const revision = store.getState().nodes.find((n) => n.id === doc)!.data.activeRevisionId as string;

    const { references, referenceNodeIds } = collectGenerationReferences(target, store.getState().nodes, store.getState().edges);
    expect(references).toEqual([
      { nodeId: 'table', rowId: 'row-1', roles: ['keyframe'] },
      { nodeId: doc, revisionId: revision, label: 'Script' },
      { nodeId: upload, assetId: '11111111-1111-4111-8111-111111111111', label: 'Hero', roles: ['character'] },
      { nodeId: bare, label: expect.any(String) },
    ]);
    expect(referenceNodeIds).toEqual([doc, upload, bare]);
  });
});
