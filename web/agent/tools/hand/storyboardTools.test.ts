// The storyboard draft tools over the real canvas and project stores (the fake
// host keeps the project and its receipts): each draft is bound to its bridge,
// written once per call id, undone as a whole, and refused with exact codes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { activeOf, createProductionRow, createProductionTable, prepareStoryboardWorkbenchCreation, setRowStage, type ProductionTable } from '../../../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, zezazeGraphsEqual, type ZezazeNode } from '../../../zezaze';
import { installFakeHost } from '../../../zezaze/test/fakeHost';
import { createReliableHandDirectTools } from './directTools';
import { MainBrainReliableHand } from './canvasHand';
import { draftVideoDuration } from './storyboardDrafts';

type Data = Record<string, unknown>;
const canvas = () => useZezazeStore.getState();
const graph = () => structuredClone({ nodes: canvas().nodes, edges: canvas().edges });
const signal = new AbortController().signal;
const receipts = () => (useProjectStore.getState().getCurrentProject()?.operationReceipts ?? []) as Data[];
const workbench = () => canvas().nodes.find((n) => n.id === 'w')!;
const revisionId = () => String(workbench().data.activeRevisionId);
const rows = () => activeOf(workbench().data as unknown as ProductionTable)!.rows;
const bridgeOf = (rowId: string) => canvas().nodes.find((n) => n.type === 'shotBridgeNode' && n.data.shotRowId === rowId && !n.data.isStoryboardBridge)!;

let tools: Record<string, { execute: (a: never, s: AbortSignal, c: never) => Promise<unknown>; finalAnswerFromReceipt?: (r: unknown) => unknown }>;

beforeEach(async () => {
  resetZezazeStore();
  useProjectStore.setState({ projects: [], currentProjectId: null, currentProject: null });
  installFakeHost();
  const projectId = await useProjectStore.getState().createProject('Storyboard');
  const table = createProductionTable(1);
  table.revisions[0]!.rows = [
    { ...createProductionRow(1), scene: '雨夜', imagePrompt: 'rain at night', videoPrompt: 'she walks', durationSeconds: 7 },
    { ...createProductionRow(2), scene: '车站', imagePrompt: '', videoPrompt: 'the bus leaves', durationSeconds: 12 },
    { ...createProductionRow(3), scene: '清晨', imagePrompt: 'dawn', videoPrompt: '' },
  ];
  let n = 0;
  const prepared = prepareStoryboardWorkbenchCreation([], [], { ...createNode('storyboardWorkbenchNode', { x: 0, y: 0 }, { ...table, creativeProjectKind: 'storyboard' }), id: 'w' }, { createBridgeId: () => `b${++n}` });
  if (prepared.status !== 'prepared') throw new Error(prepared.reason);
  canvas().setZezazeData(prepared.nodes, prepared.edges);
  const hand = new MainBrainReliableHand({ projectId, clock: () => 5_000, threadId: 't' });
  tools = Object.fromEntries(createReliableHandDirectTools(hand).map((t) => [t.definition.name, t as never]));
});
afterEach(() => vi.restoreAllMocks());

const run = (tool: string, args: unknown, callId = 'c1') => tools[tool]!.execute(args as never, signal, { callId, turn: 1 } as never) as Promise<Data>;
const shot = (index: number, extra: Data = {}) => ({ workbenchId: 'w', targetRevisionId: revisionId(), rowId: rows()[index]!.id, title: '镜头草稿', ...extra });
const still = (index: number, extra: Data = {}) => shot(index, { modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '16:9', ...extra });

describe('storyboard drafts', () => {
  const cases = [
    {
      tool: 'create_storyboard_static_frame_draft',
      args: () => still(0),
      type: 'imageNode',
      role: 'shot-bridge-to-image-prompt',
      answer: '已创建该镜头的高质量静帧草稿，并已直接绑定镜头桥接节点；提示词由桥接节点提供。尚未生成图片，也没有提交外部任务。',
      expect: () => ({ bridgeId: 'b1', prompt: 'rain at night' }),
    },
    {
      tool: 'create_storyboard_video_draft',
      args: () => shot(0),
      type: 'videoGenNode',
      role: 'shot-bridge-to-video-prompt',
      answer: '已创建该镜头的直接视频草稿，并已直接绑定镜头桥接节点；提示词由桥接节点提供。尚未生成视频，也没有提交外部任务。',
      expect: () => ({ bridgeId: 'b1', prompt: 'she walks', durationSeconds: 10 }),
    },
    {
      tool: 'create_storyboard_grid_draft',
      args: () => ({ workbenchId: 'w', targetRevisionId: revisionId(), rowIds: [rows()[2]!.id, rows()[0]!.id], title: '宫格' }),
      type: 'storyboardGenNode',
      role: 'shot-bridge-to-storyboard-prompt',
      answer: '已创建所选镜头的分镜宫格草稿，并已通过宫格桥接节点绑定工作台镜头；尚未生成图片，也没有提交外部任务。',
      expect: () => ({ rowIds: [rows()[2]!.id, rows()[0]!.id] }),
    },
  ];

  it.each(cases)('$tool binds one draft, writes once per call id and undoes exactly', async (c) => {
    const before = graph();
    const result = await run(c.tool, c.args());
    expect(result).toMatchObject({ ...c.expect(), operationId: 'c1', reversible: true });
    const draft = canvas().nodes.find((n) => n.id === result.objectId)!;
    expect(draft.type).toBe(c.type);
    const bridgeId = String(result.bridgeId);
    expect(canvas().edges.some((e) => e.source === bridgeId && e.target === draft.id && e.data?.relations?.some((r) => r.role === c.role))).toBe(true);
    expect(tools[c.tool]!.finalAnswerFromReceipt!(result)).toBe(c.answer);
    expect(receipts()).toHaveLength(1);
    expect(receipts()[0]).toMatchObject({ operationId: 'c1', status: 'committed', affectedNodeIds: expect.arrayContaining([draft.id]) });

    const after = graph();
    await expect(run(c.tool, c.args())).resolves.toEqual(result);
    expect(zezazeGraphsEqual(graph(), after)).toBe(true);
    expect(receipts()).toHaveLength(1);

    await run('undo_latest_zezaze_change', {}, 'u1');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('the grid bridge spans its rows and keeps the workbench structure healthy', async () => {
    const result = await run('create_storyboard_grid_draft', { workbenchId: 'w', targetRevisionId: revisionId(), rowIds: [rows()[0]!.id, rows()[1]!.id], title: '宫格' });
    const bridge = canvas().nodes.find((n) => n.id === result.bridgeId)!;
    expect(bridge.data).toMatchObject({ isStoryboardBridge: true, shotRowIds: [rows()[0]!.id, rows()[1]!.id], shotRowId: rows()[0]!.id, shotNumber: '2', scene: '', imagePrompt: '' });
    const grid = canvas().nodes.find((n) => n.id === result.objectId)!;
    expect(grid.data).toMatchObject({ displayName: '宫格', workbenchSourceBinding: { sourceNodeId: 'w', sourceRevisionId: revisionId(), bridgeNodeId: bridge.id } });
    expect((grid.data.frames as unknown[]).length).toBe(2);
    expect(canvas().edges.find((e) => e.id === `e-w-${bridge.id}-workbench-shot-to-bridge`)?.data?.relations?.[0]?.sourceScopeIds).toEqual([rows()[0]!.id, rows()[1]!.id]);
    const deletion = new MainBrainReliableHand({ projectId: useProjectStore.getState().currentProjectId! }).readStoryboardWorkbenchDeletionTargets('w');
    expect(deletion?.targets.map((t) => t.targetId)).toEqual(['w', 'b1', 'b2', 'b3']);
  });

  it('a video draft takes the accepted still as its first frame and the model duration that covers the shot', async () => {
    const row = rows()[1]!;
    const image: ZezazeNode = { ...createNode('exportImageNode', { x: 0, y: 900 }, { imageUrl: 'asset:still-1' }), id: 'still' };
    const table = setRowStage(workbench().data as unknown as ProductionTable, row, 'keyframe', { status: 'accepted', acceptedRef: { nodeId: 'still', label: 'Accepted keyframe', roles: ['keyframe'] } as never });
    canvas().setZezazeData([...canvas().nodes.map((n) => (n.id === 'w' ? { ...n, data: table as never } : n)), image], canvas().edges);
    const result = await run('create_storyboard_video_draft', shot(1));
    const draft = canvas().nodes.find((n) => n.id === result.objectId)!;
    expect(result.durationSeconds).toBe(6);
    expect(draft.data).toMatchObject({ imageMode: 'first_frame', firstFrameImageUrl: 'asset:still-1', imageUrl: 'asset:still-1', model: 'quorin/grok-video-3', size: '720P', videoWorkbenchSourceBinding: { rowId: row.id, bridgeNodeId: bridgeOf(row.id).id } });
    expect([draftVideoDuration(0, [6, 10], 6), draftVideoDuration(6, [6, 10], 6), draftVideoDuration(6.5, [6, 10], 6), draftVideoDuration(11, [6, 10], 6)]).toEqual([6, 6, 10, 6]);
  });

  it.each([
    ['a still with an undeclared key', 'create_storyboard_static_frame_draft', () => still(0, { seed: 1 }), 'main-brain-storyboard-static-frame-arguments-invalid'],
    ['a still without a title', 'create_storyboard_static_frame_draft', () => still(0, { title: ' ' }), 'main-brain-write-arguments-invalid:title'],
    ['a still of a missing workbench', 'create_storyboard_static_frame_draft', () => still(0, { workbenchId: 'nope' }), 'main-brain-storyboard-workbench-not-found'],
    ['a still at an older revision', 'create_storyboard_static_frame_draft', () => still(0, { targetRevisionId: 'older' }), 'main-brain-storyboard-static-frame-target-invalid'],
    ['a still of a shot without an image prompt', 'create_storyboard_static_frame_draft', () => still(1), 'main-brain-storyboard-static-frame-source-missing'],
    ['a still with an unregistered model', 'create_storyboard_static_frame_draft', () => still(0, { modelId: 'nobody/none' }), 'main-brain-storyboard-static-frame-rejected:unregistered-model'],
    ['a still with a size the model lacks', 'create_storyboard_static_frame_draft', () => still(0, { size: '9K' }), 'main-brain-storyboard-static-frame-rejected:invalid-size'],
    ['a video with an undeclared key', 'create_storyboard_video_draft', () => shot(0, { modelId: 'x' }), 'main-brain-storyboard-video-draft-arguments-invalid'],
    ['a video of a shot without a video prompt', 'create_storyboard_video_draft', () => shot(2), 'main-brain-storyboard-video-draft-source-missing'],
    ['a video of a row the workbench lacks', 'create_storyboard_video_draft', () => shot(0, { rowId: 'gone' }), 'main-brain-storyboard-video-draft-target-invalid'],
    ['a grid with no rows', 'create_storyboard_grid_draft', () => ({ workbenchId: 'w', targetRevisionId: revisionId(), rowIds: [], title: 'g' }), 'main-brain-storyboard-grid-draft-row-ids-invalid'],
    ['a grid with a row twice', 'create_storyboard_grid_draft', () => ({ workbenchId: 'w', targetRevisionId: revisionId(), rowIds: [rows()[0]!.id, ` ${rows()[0]!.id}`], title: 'g' }), 'main-brain-storyboard-grid-draft-row-ids-invalid'],
    ['a grid of ten rows', 'create_storyboard_grid_draft', () => ({ workbenchId: 'w', targetRevisionId: revisionId(), rowIds: Array.from({ length: 10 }, (_, i) => `r${i}`), title: 'g' }), 'main-brain-storyboard-grid-draft-row-ids-invalid'],
    ['a grid naming an unknown row', 'create_storyboard_grid_draft', () => ({ workbenchId: 'w', targetRevisionId: revisionId(), rowIds: ['gone'], title: 'g' }), 'main-brain-storyboard-grid-draft-target-invalid'],
    ['a grid with an undeclared key', 'create_storyboard_grid_draft', () => ({ workbenchId: 'w', targetRevisionId: revisionId(), rowIds: ['x'], title: 'g', cols: 3 }), 'main-brain-storyboard-grid-draft-arguments-invalid'],
  ])('refuses %s and writes nothing', async (_name, tool, args, code) => {
    const version = canvas().graphDataVersion;
    await expect(run(tool, args())).rejects.toThrow(new Error(code));
    expect([canvas().graphDataVersion, receipts().length]).toEqual([version, 0]);
  });

  it('a draft without a call id is refused before any read', async () => {
    await expect(tools.create_storyboard_video_draft!.execute(shot(0) as never, signal, { turn: 1 } as never)).rejects.toThrow(new Error('main-brain-write-missing-native-operation-id'));
  });

  it('a read-back that misses the bridge edge fails, records no receipt and leaves the change undoable', async () => {
    const before = graph();
    const apply = canvas().applyAtomicZezazeChange;
    vi.spyOn(canvas(), 'applyAtomicZezazeChange').mockImplementation((nodes, edges, operationId) => apply(nodes, edges.filter((e) => !e.id.endsWith('-shot-source')), operationId));
    await expect(run('create_storyboard_static_frame_draft', still(0))).rejects.toThrow(new Error('main-brain-storyboard-static-frame-post-write-verification-failed'));
    expect(receipts()).toHaveLength(0);
    expect(canvas().agentZezazeChange).toMatchObject({ operationId: 'c1', status: 'applied' });
    vi.restoreAllMocks();
    await run('undo_latest_zezaze_change', {}, 'u1');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });
});
