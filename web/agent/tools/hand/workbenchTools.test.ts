// The storyboard workbench tools over the real canvas and project stores: a new
// workbench with one bridge per shot, each shot change as a new revision with
// its bridges in step, stale revisions refused on a repeat, the refusals by
// their codes, and undo giving the graph back exactly.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { activeOf, createProductionRow, createProductionTable, inspectStoryboardWorkbenchStructure, prepareStoryboardWorkbenchCreation, type ProductionTable } from '../../../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, zezazeGraphsEqual } from '../../../zezaze';
import { installFakeHost } from '../../../zezaze/test/fakeHost';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { createReliableHandDirectTools } from './directTools';
import { MainBrainReliableHand } from './canvasHand';

type Data = Record<string, unknown>;
const canvas = () => useZezazeStore.getState();
const graph = () => structuredClone({ nodes: canvas().nodes, edges: canvas().edges });
const signal = new AbortController().signal;
const table = (id = 'w') => canvas().nodes.find((n) => n.id === id)!;
const revisionId = (id = 'w') => String(table(id).data.activeRevisionId);
const rows = (id = 'w') => activeOf(table(id).data as unknown as ProductionTable)!.rows;
const bridges = (id = 'w') => canvas().nodes.filter((n) => n.type === 'shotBridgeNode' && n.data.workbenchNodeId === id && !n.data.isStoryboardBridge);
const healthy = (id = 'w') => inspectStoryboardWorkbenchStructure(canvas().nodes, canvas().edges, id).healthy;
const content = (scene: string, extra: Data = {}) => ({ scene, durationSeconds: 3, shotSize: '中景', camera: '固定', visualDescription: `${scene}的画面`, dialogue: '', soundDirection: '', imagePrompt: scene, videoPrompt: scene, ...extra });

let tools: Record<string, AgentTool>;
let hand: MainBrainReliableHand;
beforeEach(async () => {
  resetZezazeStore();
  useProjectStore.setState({ projects: [], currentProjectId: null, currentProject: null });
  installFakeHost();
  const projectId = await useProjectStore.getState().createProject('Storyboard');
  const data = createProductionTable(1);
  data.revisions[0]!.rows = ['雨夜', '车站', '清晨'].map((scene, i) => ({ ...createProductionRow(i + 1), ...content(scene) }));
  let n = 0;
  const prepared = prepareStoryboardWorkbenchCreation([], [], { ...createNode('storyboardWorkbenchNode', { x: 0, y: 0 }, { ...data, creativeProjectKind: 'storyboard', displayName: '分镜' }), id: 'w' }, { createBridgeId: () => `b${++n}` });
  if (prepared.status !== 'prepared') throw new Error(prepared.reason);
  canvas().setZezazeData([...prepared.nodes, { ...createNode('storyboardWorkbenchNode', { x: 0, y: 2000 }, { ...createProductionTable(1), creativeProjectKind: 'presentation' }), id: 'deck' }], prepared.edges);
  hand = new MainBrainReliableHand({ projectId, clock: () => 5_000, threadId: 't' });
  tools = Object.fromEntries(createReliableHandDirectTools(hand).map((t) => [t.definition.name, t]));
});
afterEach(() => vi.restoreAllMocks());

const run = (tool: string, args: unknown, callId = 'c1') => tools[tool]!.execute(args as never, signal, { callId, turn: 1 }) as Promise<Data>;
const at = (extra: Data) => ({ workbenchId: 'w', targetRevisionId: revisionId(), ...extra });

/** A change, the structure healthy afterwards, a repeat with the old revision refused, and undo back to the start. */
async function changesOnce(tool: string, args: Data, mutationKind: string) {
  const before = graph();
  const result = await run(tool, args);
  expect(result).toMatchObject({ version: revisionId(), storyboardWorkbenchMutation: { mutationKind, workbenchId: 'w', structureHealthy: true } });
  expect(healthy()).toBe(true);
  await expect(run(tool, args, 'c2')).rejects.toThrow();
  await run('undo_latest_zezaze_change', {}, 'undo');
  expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  return result;
}

describe('shot changes', () => {
  it('updates one shot and rebinds its bridge to the new revision', async () => {
    const rowId = rows()[1]!.id;
    await changesOnce('update_storyboard_shot', at({ rowId, changes: { scene: '站台' } }), 'update-shot');
  });

  it('appends after the highest number and echoes every written shot', async () => {
    const result = await changesOnce('append_storyboard_shot', at({ rows: [content('黄昏'), content('夜归')] }), 'insert-shot');
    expect([result.shotNumbers, result.shots]).toEqual([
      ['4', '5'],
      [
        { shotNumber: '4', scene: '黄昏' },
        { shotNumber: '5', scene: '夜归' },
      ],
    ]);
  });

  it('inserts after an anchor and renumbers every shot in order', async () => {
    const anchor = rows()[0]!.id;
    await run('insert_storyboard_shot_after', at({ afterRowId: anchor, rows: [content('插入')] }));
    expect(rows().map((r) => [r.shotNumber, r.scene])).toEqual([
      ['1', '雨夜'],
      ['2', '插入'],
      ['3', '车站'],
      ['4', '清晨'],
    ]);
    expect(bridges().map((b) => b.data.displayName).sort()).toEqual(['镜头 1', '镜头 2', '镜头 3', '镜头 4']);
  });

  it('replaces every shot, numbering from 1, with no bridge left on a replaced row', async () => {
    const old = rows().map((r) => r.id);
    const result = await changesOnce('replace_storyboard_shots', at({ rows: [content('一'), content('二')] }), 'replace-shots');
    expect((result.shots as Data[]).map((s) => s.shotNumber)).toEqual(['1', '2']);
    expect((result.rowIds as string[]).some((id) => old.includes(id))).toBe(false);
  });

  it('reorders and every bridge shows its new number', async () => {
    const [a, b, c] = rows().map((r) => r.id);
    await changesOnce('reorder_storyboard_shots', at({ orderedRowIds: [c, a, b] }), 'reorder-shots');
    await run('reorder_storyboard_shots', at({ orderedRowIds: [c, a, b] }), 'c3');
    const numberOf = (rowId: string) => bridges().find((x) => x.data.shotRowId === rowId)!.data.displayName;
    expect([c, a, b].map((id) => numberOf(id!))).toEqual(['镜头 1', '镜头 2', '镜头 3']);
  });

  it.each([
    ['an unknown change field', 'update_storyboard_shot', () => at({ rowId: rows()[0]!.id, changes: { colour: 'red' } }), 'main-brain-storyboard-shot-update-arguments-invalid'],
    ['a stale revision', 'update_storyboard_shot', () => ({ ...at({ rowId: rows()[0]!.id, changes: { scene: 'x' } }), targetRevisionId: 'old' }), 'main-brain-storyboard-shot-update-rejected:stale-target-version'],
    ['a presentation workbench', 'update_storyboard_shot', () => ({ workbenchId: 'deck', targetRevisionId: 'r', rowId: 'x', changes: { scene: 'x' } }), 'main-brain-storyboard-shot-update-target-invalid'],
    ['a missing workbench', 'append_storyboard_shot', () => ({ workbenchId: 'none', targetRevisionId: 'r', rows: [content('x')] }), 'main-brain-storyboard-workbench-not-found'],
    ['an appended duplicate', 'append_storyboard_shot', () => at({ rows: [content('雨夜')] }), 'main-brain-storyboard-shot-append-rejected:duplicate-shot-content'],
    ['a row with a stray key', 'append_storyboard_shot', () => at({ rows: [{ ...content('x'), shotNumber: '9' }] }), 'main-brain-storyboard-shot-append-arguments-invalid'],
    ['two new rows differing only in number', 'insert_storyboard_shot_after', () => at({ afterRowId: rows()[0]!.id, rows: [content('同'), content('同')] }), 'main-brain-storyboard-shot-insert-duplicate-content'],
    ['an unknown anchor', 'insert_storyboard_shot_after', () => at({ afterRowId: 'nope', rows: [content('x')] }), 'main-brain-storyboard-shot-insert-position-invalid'],
    ['a negative duration', 'insert_storyboard_shot_after', () => at({ afterRowId: rows()[0]!.id, rows: [content('x', { durationSeconds: -1 })] }), 'main-brain-storyboard-shot-insert-row-invalid'],
    ['an order missing a row', 'reorder_storyboard_shots', () => at({ orderedRowIds: rows().slice(0, 2).map((r) => r.id) }), 'main-brain-storyboard-shot-reorder-order-invalid'],
    ['a blank row id', 'reorder_storyboard_shots', () => at({ orderedRowIds: ['a', ' '] }), 'main-brain-write-arguments-invalid:orderedRowIds'],
  ])('refuses %s and writes nothing', async (_name, tool, args, code) => {
    const before = graph();
    await expect(run(tool, args())).rejects.toThrow(code);
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('refuses appending past 60 shots', async () => {
    const many = Array.from({ length: 58 }, (_, i) => content(`场景${i}`));
    await expect(run('append_storyboard_shot', at({ rows: many }))).rejects.toThrow('main-brain-storyboard-shot-append-rejected:exceeds-max-shot-count');
  });
});

describe('creating a workbench', () => {
  const shots = [{ shotNumber: '1', ...content('开场') }, { shotNumber: '2', ...content('结尾') }];

  it('creates one bridge per shot beside it, once per call id, and undoes', async () => {
    const before = graph();
    const args = { expectedZezazeVersion: hand.zezazeVersion(), title: '新分镜', rows: shots };
    const result = await run('create_storyboard_workbench', args);
    expect(result).toMatchObject({ kind: 'composition-workbench', title: '新分镜', reversible: true, storyboardWorkbenchMutation: { mutationKind: 'create-workbench', structureHealthy: true } });
    const id = result.objectId as string;
    const placed = bridges(id).map((b) => b.position.x - table(id).position.x);
    expect([bridges(id).length, placed]).toEqual([2, [480, 480]]);
    await expect(run('create_storyboard_workbench', args)).resolves.toEqual(result);
    await run('undo_latest_zezaze_change', {}, 'undo');
    expect(zezazeGraphsEqual(graph(), before)).toBe(true);
  });

  it('refuses a moved canvas and a stray key', async () => {
    await expect(run('create_storyboard_workbench', { expectedZezazeVersion: 'zezaze:-1', title: 't', rows: shots })).rejects.toThrow('main-brain-write-source-version-drift');
    await expect(run('create_storyboard_workbench', { expectedZezazeVersion: 'v', title: 't', rows: shots, x: 1 })).rejects.toThrow('main-brain-storyboard-workbench-arguments-invalid:extra-field');
  });
});
