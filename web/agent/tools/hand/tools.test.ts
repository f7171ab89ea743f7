// The reliable hand's tools over the real canvas and project stores (the fake
// host keeps the project and its receipts): a note, a literary script, undo and
// redo, and a deletion prepared as a pending action and then executed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTextDocument } from '../../../production';
import { createNode, resetZezazeStore, setShownView, useProjectStore, useZezazeStore, zezazeGraphsEqual } from '../../../zezaze';
import { installFakeHost } from '../../../zezaze/test/fakeHost';
import { zezazeFactReader } from '../../runtime/facts/factReader';
import type { VNextPendingAction } from '../../runtime/records/recordStores';
import { VNextZezazeActionExecutor } from '../executor/executor';
import { createCanvasConfirmationTools, type ConfirmationToolContext } from './confirmationTools';
import { createReliableHandDirectTools } from './directTools';
import { MainBrainReliableHand } from './canvasHand';

const canvas = () => useZezazeStore.getState();
const graph = () => structuredClone({ nodes: canvas().nodes, edges: canvas().edges });
let projectId: string;
const signal = new AbortController().signal;

beforeEach(async () => {
  resetZezazeStore();
  useProjectStore.setState({ projects: [], currentProjectId: null, currentProject: null });
  installFakeHost();
  projectId = await useProjectStore.getState().createProject('Agent');
});
afterEach(() => vi.unstubAllGlobals());

const toolsOf = () => {
  const hand = new MainBrainReliableHand({ projectId, clock: () => 1_000, threadId: 't' });
  return Object.fromEntries(createReliableHandDirectTools(hand).map((t) => [t.definition.name, t]));
};
const call = (callId: string) => ({ callId, turn: 1 });
const receipts = () => useProjectStore.getState().getCurrentProject()?.operationReceipts ?? [];

describe('direct tools', () => {
  it('creates a note once per call id, answers in the final words, and undo gives the graph back', async () => {
    const tools = toolsOf();
    const before = graph();
    const first = (await tools.create_editable_text_note!.execute({ title: '灵感', content: '雨夜\n' }, signal, call('c1'))) as Record<string, unknown>;
    expect(first).toMatchObject({ operationId: 'c1', title: '灵感', content: '雨夜\n', reversible: true });
    const again = await tools.create_editable_text_note!.execute({ title: '灵感', content: '雨夜\n' }, signal, call('c1'));
    expect(again).toEqual(first);
    expect([canvas().nodes.length, receipts().length]).toEqual([1, 1]);
    expect(receipts()[0]).toMatchObject({ operationType: 'main-brain-editable-text-note-create', status: 'committed', decisionId: 'main-brain:c1' });
    expect(tools.create_editable_text_note!.finalAnswerFromReceipt!(first)).toBe('已创建普通可编辑文本节点“灵感”，正文已经写入并完成保存核对。没有创建图片草稿、没有提交生成，也没有产生费用。');
    const after = graph();
    await expect(tools.undo_latest_zezaze_change!.execute({}, signal, call('c2'))).resolves.toEqual({ operationId: 'c1', status: 'undone' });
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
    await tools.redo_latest_zezaze_change!.execute({}, signal, call('c3'));
    expect(zezazeGraphsEqual(graph(), after)).toBe(true);
  });

  // A long title was cut by the canvas while the tool compared the stored note with the title asked
  // for: the note was written and the model was told it failed, so it wrote it again.
  it('reports the note it wrote under a 200,000-character title as the canvas keeps it', async () => {
    const tools = toolsOf();
    const title = '标'.repeat(200_000);
    const receipt = (await tools.create_editable_text_note!.execute({ title, content: '雨夜' }, signal, call('long'))) as Record<string, unknown>;
    const stored = canvas().nodes[0]!.data.displayName as string;
    expect(stored.length).toBeLessThanOrEqual(200);
    expect(receipt).toMatchObject({ objectId: canvas().nodes[0]!.id, title: stored, reversible: true });
    expect([canvas().nodes.length, receipts().length]).toEqual([1, 1]);
    expect(tools.create_editable_text_note!.finalAnswerFromReceipt!(receipt)).toContain(`“${stored}”`);
  });

  it.each([
    ['an undeclared key', { title: 'a', content: 'b', color: 'red' }, call('c'), 'main-brain-text-note-arguments-invalid:extra-field'],
    ['a list for arguments', [], call('c'), 'main-brain-text-note-arguments-invalid'],
    ['a blank title', { title: ' ', content: 'b' }, call('c'), 'main-brain-write-arguments-invalid:title'],
    ['no call id', { title: 'a', content: 'b' }, { turn: 1 }, 'main-brain-write-missing-native-operation-id'],
  ])('refuses a note with %s before any canvas read', async (_name, args, context, code) => {
    const version = canvas().graphDataVersion;
    await expect(toolsOf().create_editable_text_note!.execute(args as never, signal, context as never)).rejects.toThrow(code);
    expect(canvas().graphDataVersion).toBe(version);
  });

  it('says how many sections a literary script really has', async () => {
    const tools = toolsOf();
    const sections = [
      { title: '开端', content: '雨夜，车站。' },
      { title: '结局', content: '车来了。' },
    ];
    const result = await tools.create_literary_script_document!.execute({ title: '短剧', creationReason: '用户要求', sections }, signal, call('d1'));
    expect(result).toMatchObject({ title: '短剧', content: '## 开端\n雨夜，车站。\n\n## 结局\n车来了。', sectionCount: 2 });
    expect(tools.create_literary_script_document!.finalAnswerFromReceipt!(result)).toBe('已创建可编辑创作文档“短剧”，2 段剧本已写入并完成保存核对。没有创建媒体、没有提交生成，也没有产生费用。');
  });

  // With the side panel open the view follows the canvas 420 px to the right: the origin lies under the panel.
  it('writes a note on an empty canvas where the user sees it', async () => {
    setShownView({ area: () => ({ width: 1000, height: 700, covered: [] }), moveBy: () => undefined });
    canvas().setViewportState({ x: -420, y: 0, zoom: 1 });
    canvas().setZezazeViewportSize({ width: 1000, height: 700 });
    try {
      await toolsOf().create_editable_text_note!.execute({ title: '灵感', content: '雨夜' }, signal, call('seen'));
      const at = canvas().nodes[0]!.position;
      expect(at.x).toBeGreaterThanOrEqual(420 + 12);
      expect(at.x + 240).toBeLessThanOrEqual(1420 - 12);
    } finally {
      setShownView(null);
    }
  });

  it('refuses every call once the project is no longer the open one, and undo with no agent change', async () => {
    const tools = toolsOf();
    await expect(tools.undo_latest_zezaze_change!.execute({}, signal, call('u'))).rejects.toThrow('main-brain-undo-latest-canvas-change-unavailable');
    useProjectStore.setState({ currentProjectId: 'other' });
    await expect(tools.create_editable_text_note!.execute({ title: 'a', content: 'b' }, signal, call('x'))).rejects.toThrow('main-brain-inactive-project');
  });
});

describe('a deletion confirmed by the user', () => {
  it('saves the pending action without deleting, then the executor carries it out after approval', async () => {
    canvas().setZezazeData([{ ...createNode('textNode', { x: 0, y: 0 }, { displayName: '旧稿' }), id: 'n1' }, { ...createNode('groupNode', { x: 900, y: 0 }), id: 'g' }], []);
    const saved: VNextPendingAction[] = [];
    const context: ConfirmationToolContext = {
      projectId,
      threadId: 't',
      turnId: 'turn-1',
      now: () => 42,
      sourceMessage: { id: 'm1', fullText: '删掉旧稿' },
      port: { readNode: async (id) => (await zezazeFactReader.readTargets(projectId, [id]))[0] },
      save: async (action) => void saved.push(action),
    };
    const [deletion] = createCanvasConfirmationTools(context);
    await expect(deletion!.execute({ nodeId: 'g' }, signal, call('k0'))).rejects.toThrow('main-brain-canvas-node-delete-confirmation-group-requires-member-scope');
    const receipt = await deletion!.execute({ nodeId: 'n1' }, signal, call('k1'));
    expect(receipt).toMatchObject({ actionId: 'main-brain-canvas-node-delete-confirmation:k1:0', deleted: false, persisted: true });
    expect(canvas().nodes).toHaveLength(2);
    const pending = saved[0]!;
    expect(Object.keys(pending)).toEqual(['schemaVersion', 'actionId', 'projectId', 'threadId', 'turnId', 'status', 'conclusion', 'actionBoundary', 'originalUserMessage', 'confirmationSummary', 'createdAt']);
    expect(pending.confirmationSummary).toMatchObject({ toolId: 'zezaze.node.delete', targetId: 'n1', quote: { status: 'not-applicable' } });

    const facts = [
      ...(await zezazeFactReader.readTargets(projectId, ['n1'])),
      { id: 'approval', scopeKind: 'event', reference: pending.actionId, value: { actionId: pending.actionId, decision: 'approved' }, observedAt: 43 },
    ];
    const executor = new VNextZezazeActionExecutor();
    const done = await executor.execute({ projectId, threadId: 't', turnId: 'turn-1', factPackets: facts as never }, pending.conclusion as never, signal, pending.actionBoundary as never);
    expect(done.receiptFacts[0]!.value).toMatchObject({ deleted: true, deletedTargetIds: ['n1'] });
    expect(canvas().nodes.map((n) => n.id)).toEqual(['g']);
  });
});

describe('moving one node', () => {
  const box = (id: string, x: number) => ({ ...createNode('textNode', { x, y: 0 }, { displayName: id }), id, measured: { width: 100, height: 100 } });
  const versionOf = async (id: string) => (await zezazeFactReader.readTargets(projectId, [id]))[0]!.version!;
  beforeEach(() => canvas().setZezazeData([box('a', 0), box('b', 400)], []));

  it('moves once per call id, reads the place back, answers and undoes exactly', async () => {
    const tools = toolsOf();
    const before = graph();
    const result = (await tools.move_zezaze_node!.execute({ objectId: 'a', targetVersion: await versionOf('a'), position: { x: 0, y: 300 } }, signal, call('m1'))) as Record<string, unknown>;
    expect(result).toMatchObject({ operationId: 'm1', objectId: 'a', position: { x: 0, y: 300 }, reversible: true });
    expect(canvas().nodes.find((n) => n.id === 'a')!.position).toEqual({ x: 0, y: 300 });
    expect(tools.move_zezaze_node!.finalAnswerFromReceipt!(result)).toBe('已移动目标节点，并已回读确认最终位置；此操作可以撤销。');
    const after = graph();
    await expect(tools.move_zezaze_node!.execute({ objectId: 'a', targetVersion: 'whatever', position: { x: 9, y: 9 } }, signal, call('m1'))).resolves.toEqual(result);
    expect(zezazeGraphsEqual(graph(), after)).toBe(true);
    expect(receipts()).toHaveLength(1);
    expect(receipts()[0]).toMatchObject({ operationType: 'main-brain-canvas-node-move', affectedNodeIds: ['a'] });
    await tools.undo_latest_zezaze_change!.execute({}, signal, call('u'));
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('places a node beside a reference without overlapping it', async () => {
    const placement = { referenceNodeId: 'b', referenceVersion: await versionOf('b'), direction: 'below', minimumGap: { unit: 'pixels', value: 20 } };
    const result = (await toolsOf().move_zezaze_node!.execute({ objectId: 'a', targetVersion: await versionOf('a'), placement }, signal, call('m2'))) as Record<string, unknown>;
    const moved = result.position as { x: number; y: number };
    expect(moved.y).toBeGreaterThanOrEqual(120);
  });

  it.each([
    ['both a position and a placement', async () => ({ objectId: 'a', targetVersion: await versionOf('a'), position: { x: 1, y: 1 }, placement: {} }), 'main-brain-node-move-arguments-invalid:placement'],
    ['neither', async () => ({ objectId: 'a', targetVersion: await versionOf('a') }), 'main-brain-node-move-arguments-invalid:placement'],
    ['an undeclared key', async () => ({ objectId: 'a', targetVersion: 'v', position: { x: 1, y: 1 }, speed: 2 }), 'main-brain-node-move-arguments-invalid:extra-field'],
    ['a blank id', async () => ({ objectId: ' ', targetVersion: 'v', position: { x: 1, y: 1 } }), 'main-brain-write-arguments-invalid:objectId'],
    ['an older version', async () => ({ objectId: 'a', targetVersion: 'zezaze:old', position: { x: 0, y: 300 } }), 'stale-or-missing-node-move-target'],
    ['a place on top of another node', async () => ({ objectId: 'a', targetVersion: await versionOf('a'), position: { x: 390, y: 10 } }), 'node-move-conflict-preview-rejected:collisions=a+b'],
  ])('refuses %s and moves nothing', async (_name, args, code) => {
    const version = canvas().graphDataVersion;
    await expect(toolsOf().move_zezaze_node!.execute(await args(), signal, call('m3'))).rejects.toThrow(new Error(code));
    expect([canvas().graphDataVersion, receipts().length]).toEqual([version, 0]);
  });
});

describe('changing a note', () => {
  const noteData = { ...createTextDocument('旧正文', 1), displayName: '笔记' };
  const read = async () => (await zezazeFactReader.readTargets(projectId, ['n']))[0]!;
  const revision = () => String(canvas().nodes.find((n) => n.id === 'n')!.data.activeRevisionId);
  beforeEach(() => canvas().setZezazeData([{ ...createNode('textNode', { x: 0, y: 0 }, noteData), id: 'n' }], []));

  it('replaces the body once per call id, answers and undoes exactly', async () => {
    const tools = toolsOf();
    const before = graph();
    const result = (await tools.update_editable_text_note!.execute({ objectId: 'n', targetRevisionId: revision(), content: '新正文' }, signal, call('p1'))) as Record<string, unknown>;
    expect(result).toMatchObject({ objectId: 'n', title: '笔记', content: '新正文', version: (await read()).version, reversible: true });
    expect(tools.update_editable_text_note!.finalAnswerFromReceipt!(result)).toBe('已更新普通可编辑文本节点“笔记”的正文，并完成保存核对。标题、位置、关系和其他节点没有修改；没有提交生成，也没有产生费用。');
    await expect(tools.update_editable_text_note!.execute({ objectId: 'n', targetRevisionId: revision(), content: '又一版' }, signal, call('p1'))).resolves.toEqual(result);
    expect(receipts()).toMatchObject([{ operationType: 'main-brain-editable-text-note-update', affectedNodeIds: ['n'] }]);
    await tools.undo_latest_zezaze_change!.execute({}, signal, call('u'));
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('renames without changing the version, and undo restores the title', async () => {
    const tools = toolsOf();
    const before = graph();
    const version = (await read()).version!;
    const result = await tools.rename_editable_text_note!.execute({ objectId: 'n', targetVersion: version, currentTitle: '笔记', title: '灵感' }, signal, call('r1'));
    expect(result).toMatchObject({ title: '灵感', content: '旧正文', version });
    await tools.undo_latest_zezaze_change!.execute({}, signal, call('u'));
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it.each([
    ['an update at an older revision', 'update_editable_text_note', () => ({ objectId: 'n', targetRevisionId: 'older', content: 'x' }), 'main-brain-text-note-update-source-version-drift'],
    ['an update with an undeclared key', 'update_editable_text_note', () => ({ objectId: 'n', targetRevisionId: revision(), content: 'x', title: 't' }), 'main-brain-text-note-update-arguments-invalid:extra-field'],
    ['an update with a blank body', 'update_editable_text_note', () => ({ objectId: 'n', targetRevisionId: revision(), content: ' ' }), 'main-brain-write-arguments-invalid:content'],
    ['a rename from a title the note no longer has', 'rename_editable_text_note', async () => ({ objectId: 'n', targetVersion: (await read()).version, currentTitle: '别的', title: '灵感' }), 'main-brain-text-note-rename-rejected:stale-title'],
    ['a rename at an older version', 'rename_editable_text_note', () => ({ objectId: 'n', targetVersion: 'text:old:1', currentTitle: '笔记', title: '灵感' }), 'main-brain-text-note-rename-source-version-drift'],
    ['a rename past 200 characters', 'rename_editable_text_note', async () => ({ objectId: 'n', targetVersion: (await read()).version, currentTitle: '笔记', title: '长'.repeat(201) }), 'main-brain-text-note-rename-rejected:invalid-input'],
  ])('refuses %s and changes nothing', async (_name, tool, args, code) => {
    const version = canvas().graphDataVersion;
    await expect(toolsOf()[tool]!.execute((await args()) as never, signal, call('x'))).rejects.toThrow(new Error(code));
    expect([canvas().graphDataVersion, receipts().length]).toEqual([version, 0]);
  });

  it('a prompt that already fed a generation run is only changed by a branch revision', async () => {
    const image = { ...createNode('imageNode', { x: 600, y: 0 }, { imageUrl: 'asset:done' }), id: 'img' };
    const slot = { id: 'e-n-img', source: 'n', target: 'img', sourceHandle: 'source', targetHandle: 'target', data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } };
    canvas().setZezazeData([...canvas().nodes, image], [slot as never]);
    await expect(toolsOf().update_editable_text_note!.execute({ objectId: 'n', targetRevisionId: revision(), content: '新' }, signal, call('b1'))).rejects.toThrow(
      new Error('main-brain-text-note-update-rejected:bound-prompt-requires-branch-revision'),
    );
    expect(receipts()).toHaveLength(0);
  });
});
