// Splitting a finished storyboard grid and applying an accepted still, over the
// real canvas and project stores (the fake host keeps the project and its
// receipts); only the media tool processor is a fake. Each writes one change
// per call id, undoes exactly and refuses with exact codes.
import { beforeEach, describe, expect, it } from 'vitest';

import { activeOf, createProductionRow, createProductionTable, getRowStage, prepareStoryboardWorkbenchCreation, type ProductionTable } from '../../../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, zezazeGraphsEqual, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { installFakeHost } from '../../../zezaze/test/fakeHost';
import { createReliableHandDirectTools } from './directTools';
import { MainBrainReliableHand } from './canvasHand';

type Data = Record<string, unknown>;
const canvas = () => useZezazeStore.getState();
const graph = () => structuredClone({ nodes: canvas().nodes, edges: canvas().edges });
const receipts = () => (useProjectStore.getState().getCurrentProject()?.operationReceipts ?? []) as Data[];
const node = (id: string) => canvas().nodes.find((n) => n.id === id)!;
const table = () => node('w').data as unknown as ProductionTable;
const rows = () => activeOf(table())!.rows;
const revisionId = () => String(node('w').data.activeRevisionId);
const setData = (id: string, patch: Data) => canvas().setZezazeData(canvas().nodes.map((n) => (n.id === id ? { ...n, data: { ...n.data, ...patch } } : n)), canvas().edges);

type Fault = (nodes: ZezazeNode[], edges: ZezazeEdge[]) => [ZezazeNode[], ZezazeEdge[]];
let fault: Fault | undefined;
/** Every atomic change lands through `fault` while it is set: the read-back then finds what it left out. */
const faultyWrites = (next: Fault | undefined) => void (fault = next);

let hand: MainBrainReliableHand;
let tools: Record<string, { execute: (a: never, s: AbortSignal, c: never) => Promise<unknown>; finalAnswerFromReceipt?: (r: unknown) => unknown }>;
let splits: { source: string; options: Data }[];
let frameCount: number | undefined;

const run = (tool: string, args: unknown, callId = 'c1', signal = new AbortController().signal) => tools[tool]!.execute(args as never, signal, { callId, turn: 1 } as never) as Promise<Data>;
const version = (id: string) => hand.readZezazeNode(hand.projectId, id)!.version;

beforeEach(async () => {
  resetZezazeStore();
  useProjectStore.setState({ projects: [], currentProjectId: null, currentProject: null });
  installFakeHost();
  const projectId = await useProjectStore.getState().createProject('Grid');
  const workbench = createProductionTable(1);
  workbench.revisions[0]!.rows = [1, 2, 3, 4].map((i) => ({ ...createProductionRow(i), scene: `场景${i}`, imagePrompt: `still ${i}`, videoPrompt: `move ${i}`, durationSeconds: 5 }));
  let n = 0;
  const prepared = prepareStoryboardWorkbenchCreation([], [], { ...createNode('storyboardWorkbenchNode', { x: 0, y: 0 }, { ...workbench, creativeProjectKind: 'storyboard' }), id: 'w' }, { createBridgeId: () => `b${++n}` });
  if (prepared.status !== 'prepared') throw new Error(prepared.reason);
  const revision = String(prepared.nodes.find((x) => x.id === 'w')!.data.activeRevisionId);
  const rowIds = activeOf(prepared.nodes.find((x) => x.id === 'w')!.data as unknown as ProductionTable)!.rows.map((r) => r.id);
  const grid: ZezazeNode = {
    ...createNode('exportImageNode', { x: 900, y: 0 }, {
      imageUrl: 'asset:grid',
      resultKind: 'storyboardGenOutput',
      storyboardGridRows: 2,
      storyboardGridCols: 2,
      storyboardWorkbenchSourceBinding: { sourceNodeId: 'w', sourceRevisionId: revision, rowIds },
    }),
    id: 'grid',
  };
  canvas().setZezazeData([...prepared.nodes, grid], prepared.edges);
  fault = undefined;
  const apply = canvas().applyAtomicZezazeChange;
  useZezazeStore.setState({ applyAtomicZezazeChange: (nodes, edges, operationId) => (fault ? apply(...fault(nodes, edges), operationId) : apply(nodes, edges, operationId)) });
  splits = [];
  frameCount = undefined;
  const processor = {
    process: async (toolType: string, source: string, options: Data) => {
      if (toolType !== 'split-storyboard') throw new Error(`unexpected tool ${toolType}`);
      splits.push({ source, options });
      const count = frameCount ?? Number(options.rows) * Number(options.cols);
      return { storyboardFrames: Array.from({ length: count }, (_, i) => ({ imageUrl: `asset:frame-${i}`, aspectRatio: '16:9' })), rows: options.rows, cols: options.cols, frameAspectRatio: '16:9' } as never;
    },
  };
  hand = new MainBrainReliableHand({ projectId, clock: () => 5_000, threadId: 't', portParts: { tools: processor } });
  tools = Object.fromEntries(createReliableHandDirectTools(hand).map((t) => [t.definition.name, t as never]));
});

describe('split_storyboard_grid_result', () => {
  it('keeps the grid, adds one candidate per shot written back for review, once per call id, and undoes exactly', async () => {
    const before = graph();
    const result = await run('split_storyboard_grid_result', { resultId: 'grid', targetVersion: version('grid') });
    expect(splits).toEqual([{ source: 'asset:grid', options: { rows: 2, cols: 2, lineThicknessPercent: 0.5 } }]);
    const candidates = result.candidateNodeIds as string[];
    expect(result).toMatchObject({ operationId: 'c1', sourceResultId: 'grid', rowIds: rows().map((r) => r.id), reversible: true });
    expect(candidates).toHaveLength(4);
    expect(node('grid').data).toMatchObject({ imageUrl: 'asset:grid', storyboardSplitNodeId: result.splitNodeId });
    expect(node(String(result.splitNodeId)).type).toBe('storyboardNode');
    expect(candidates.map((id) => node(id).data.displayName)).toEqual(['镜头 1 分镜候选', '镜头 2 分镜候选', '镜头 3 分镜候选', '镜头 4 分镜候选']);
    for (const [i, row] of rows().entries()) {
      const stage = getRowStage(table(), row, 'storyboard');
      expect([stage.status, stage.acceptedRef, stage.candidateRefs.map((c) => c.nodeId)]).toEqual(['review', undefined, [candidates[i]]]);
      expect(canvas().edges.some((e) => e.source === result.splitNodeId && e.target === candidates[i])).toBe(true);
    }
    expect(canvas().edges.some((e) => e.source === 'grid' && e.target === result.splitNodeId)).toBe(true);
    expect(tools.split_storyboard_grid_result!.finalAnswerFromReceipt!(result)).toBe(
      '已保留完整宫格，并切出 4 个可审看镜头候选，逐一回写到对应镜头。当前没有生成媒体、没有提交外部任务，也没有自动采纳候选。',
    );
    expect(receipts()).toEqual([expect.objectContaining({ operationId: 'c1', operationType: 'main-brain-storyboard-grid-result-split', affectedNodeIds: expect.arrayContaining(['grid', 'w', ...candidates]) })]);

    const after = graph();
    await expect(run('split_storyboard_grid_result', { resultId: 'grid', targetVersion: 'whatever' })).resolves.toEqual(result);
    expect([zezazeGraphsEqual(graph(), after), splits.length, receipts().length]).toEqual([true, 1, 1]);

    await run('undo_latest_zezaze_change', {}, 'u1');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it.each([
    ['a third key', () => ({ resultId: 'grid', targetVersion: version('grid'), rows: 2 }), 'main-brain-storyboard-grid-split-arguments-invalid'],
    ['a missing key', () => ({ resultId: 'grid' }), 'main-brain-storyboard-grid-split-arguments-invalid'],
    ['an older version', () => ({ resultId: 'grid', targetVersion: 'zezaze:old' }), 'main-brain-storyboard-grid-split-stale-result'],
    ['a node that is no image result', () => ({ resultId: 'w', targetVersion: version('w') }), 'main-brain-storyboard-grid-split-stale-result'],
    ['a grid already split', () => (setData('grid', { storyboardSplitNodeId: 'earlier' }), { resultId: 'grid', targetVersion: version('grid') }), 'main-brain-storyboard-grid-split-ineligible-result'],
    ['a pending grid', () => (canvas().updateNodeData('grid', { isGenerating: true }), { resultId: 'grid', targetVersion: version('grid') }), 'main-brain-storyboard-grid-split-ineligible-result'],
    [
      'a long-image binding',
      () => (setData('grid', { storyboardWorkbenchSourceBinding: { ...(node('grid').data.storyboardWorkbenchSourceBinding as Data), artifactKind: 'long-poster' } }), { resultId: 'grid', targetVersion: version('grid') }),
      'main-brain-storyboard-grid-split-ineligible-result',
    ],
    ['a grid whose rows do not fill it', () => (setData('grid', { storyboardGridCols: 3 }), { resultId: 'grid', targetVersion: version('grid') }), 'main-brain-storyboard-grid-split-ineligible-result'],
    ['a split that gives too few frames', () => ((frameCount = 3), { resultId: 'grid', targetVersion: version('grid') }), 'main-brain-storyboard-grid-split-processing-failed'],
  ])('refuses %s and writes nothing', async (_name, args, code) => {
    const given = args();
    const before = graph();
    await expect(run('split_storyboard_grid_result', given)).rejects.toThrow(new Error(code));
    expect([zezazeGraphsEqual(graph(), before), receipts().length]).toEqual([true, 0]);
  });

  it('a turn cancelled before the split writes nothing', async () => {
    const controller = new AbortController();
    controller.abort();
    const before = graph();
    await expect(run('split_storyboard_grid_result', { resultId: 'grid', targetVersion: version('grid') }, 'c1', controller.signal)).rejects.toThrow();
    expect([zezazeGraphsEqual(graph(), before), splits.length]).toEqual([true, 0]);
  });

  it('names every failed read-back check together and leaves the change undoable', async () => {
    const before = graph();
    faultyWrites((nodes, edges) => [nodes, edges.filter((e) => e.source !== 'grid')]);
    await expect(run('split_storyboard_grid_result', { resultId: 'grid', targetVersion: version('grid') })).rejects.toThrow(
      new Error('main-brain-storyboard-grid-split-post-write-verification-failed:source-edge'),
    );
    faultyWrites(undefined);
    expect(receipts()).toHaveLength(0);
    await run('undo_latest_zezaze_change', {}, 'u1');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });
});

describe('apply_storyboard_static_frame_use', () => {
  let still: string;
  let video: string;
  const keep = (image: string, disposition = 'keep') => ({ id: `d-${disposition}`, nodeId: still, sourceVersionId: `media:image:${image}`, disposition, reason: 'chosen', createdAt: 1 });

  beforeEach(async () => {
    const shot = { workbenchId: 'w', targetRevisionId: revisionId(), rowId: rows()[0]!.id, title: '镜头一' };
    still = String((await run('create_storyboard_static_frame_draft', { ...shot, modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '16:9' }, 's1')).objectId);
    video = String((await run('create_storyboard_video_draft', shot, 'v1')).objectId);
    setData(still, { imageUrl: 'asset:still', reviewDecisions: [keep('asset:still')] });
  });

  const use = (extra: Data = {}) => ({ resultId: still, resultVersion: version(still), use: 'video-first-frame', targetVideoId: video, targetVideoVersion: version(video), ...extra });

  it.each([
    ['standalone', {}, undefined],
    ['video-first-frame', { imageUrl: 'asset:still', previewImageUrl: 'asset:still', firstFrameImageUrl: 'asset:still', imageMode: 'first_frame' }, 'image-to-video-first-frame'],
    ['video-last-frame', { lastFrameImageUrl: 'asset:still', imageMode: 'first_last_frame' }, 'image-to-video-last-frame'],
    ['video-reference', { referenceImageUrl: 'asset:still', imageMode: 'first_frame' }, 'image-to-video-reference'],
  ])('adopts the still as %s, writes once per call id and undoes exactly', async (how, videoData, role) => {
    const before = graph();
    const args = how === 'standalone' ? { resultId: still, resultVersion: version(still), use: how } : use({ use: how });
    const result = await run('apply_storyboard_static_frame_use', args);
    expect(result).toEqual({ operationId: 'c1', resultId: still, workbenchId: 'w', rowId: rows()[0]!.id, use: how, ...(role ? { targetVideoId: video } : {}), reversible: true });
    const stage = getRowStage(table(), rows()[0]!, 'keyframe');
    expect([stage.status, stage.acceptedRef?.nodeId, stage.acceptedRef?.label]).toEqual(['accepted', still, 'Accepted keyframe']);
    expect(node(still).data.workflowMaterialDisposition).toBe('adopted');
    expect(node(video).data).toMatchObject(videoData);
    expect(canvas().edges.some((e) => e.source === still && e.target === video && e.data?.relations?.some((r) => r.role === role))).toBe(role !== undefined);
    expect(tools.apply_storyboard_static_frame_use!.finalAnswerFromReceipt!(result)).toBe('已把已正式采纳的静帧按指定用途写入画布，并完成工作台和目标视频草稿的回读核验；没有生成或提交任何媒体。');

    const after = graph();
    await expect(run('apply_storyboard_static_frame_use', args)).resolves.toEqual(result);
    expect(zezazeGraphsEqual(graph(), after)).toBe(true);

    await run('undo_latest_zezaze_change', {}, 'u1');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it.each([
    ['an undeclared key', () => use({ reason: 'x' }), 'main-brain-storyboard-static-frame-use-arguments-invalid'],
    ['another use', () => use({ use: 'poster' }), 'main-brain-storyboard-static-frame-use-arguments-invalid:use'],
    ['a video named for a standalone use', () => use({ use: 'standalone' }), 'main-brain-storyboard-static-frame-use-video-target-invalid'],
    ['a video use without the video version', () => ({ ...use(), targetVideoVersion: undefined }), 'main-brain-storyboard-static-frame-use-video-target-invalid'],
    ['an older still', () => use({ resultVersion: 'zezaze:old' }), 'main-brain-storyboard-static-frame-use-stale-result'],
    ['a still never accepted', () => (setData(still, { reviewDecisions: [] }), use()), 'main-brain-storyboard-static-frame-use-ineligible-result'],
    ['a still whose latest review rejects it', () => (setData(still, { reviewDecisions: [keep('asset:still'), keep('asset:still', 'reject')] }), use()), 'main-brain-storyboard-static-frame-use-ineligible-result'],
    ['a still accepted for another image', () => (setData(still, { reviewDecisions: [keep('asset:other')] }), use()), 'main-brain-storyboard-static-frame-use-ineligible-result'],
    [
      'a still bound to a row the workbench lacks',
      () => (setData(still, { keyframeWorkbenchSourceBinding: { ...(node(still).data.keyframeWorkbenchSourceBinding as Data), rowId: 'gone' } }), use()),
      'main-brain-storyboard-static-frame-use-binding-invalid',
    ],
    ['an older video', () => use({ targetVideoVersion: 'zezaze:old' }), 'main-brain-storyboard-static-frame-use-stale-video'],
    [
      'a video of another shot',
      () => (setData(video, { videoWorkbenchSourceBinding: { ...(node(video).data.videoWorkbenchSourceBinding as Data), rowId: rows()[1]!.id } }), use()),
      'main-brain-storyboard-static-frame-use-cross-shot-video',
    ],
    ['a first frame already holding another image', () => (setData(video, { firstFrameImageUrl: 'asset:other' }), use()), 'main-brain-storyboard-static-frame-use-conflicting-video-input'],
  ])('refuses %s and writes nothing', async (_name, args, code) => {
    const given = args();
    const before = graph();
    await expect(run('apply_storyboard_static_frame_use', given)).rejects.toThrow(new Error(code));
    expect([zezazeGraphsEqual(graph(), before), receipts().length]).toEqual([true, 2]);
  });

  it('a read-back that misses the adoption fails, records nothing and leaves the change undoable', async () => {
    const before = graph();
    faultyWrites((nodes, edges) => [nodes.map((n) => (n.id === still ? { ...n, data: { ...n.data, workflowMaterialDisposition: undefined } } : n)), edges]);
    await expect(run('apply_storyboard_static_frame_use', use())).rejects.toThrow(new Error('main-brain-storyboard-static-frame-use-post-write-verification-failed'));
    faultyWrites(undefined);
    expect(receipts()).toHaveLength(2);
    await run('undo_latest_zezaze_change', {}, 'u1');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });
});
