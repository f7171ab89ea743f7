// The companion bridge structure (inspection, preparations, repair), commits of
// workbench rows with their bridges, and the drafts a row makes.
import { describe, expect, it } from 'vitest';

import '../zezaze';

import type { ZezazeEdge, ZezazeNode } from '../zezaze';
import { createProductionRow, createProductionTable, updateProductionDraft, activeOf, approveProductionTable, setRowStage, type ProductionRow, type ProductionTable } from '../documents';
import { buildStoryboardGridFrames, gridShape, planShotScriptRows } from '../documents';
import {
  inspectStoryboardWorkbenchStructure,
  prepareStoryboardWorkbenchCreation,
  prepareStoryboardWorkbenchUpdate,
  repairStoryboardWorkbenchOwnership,
  type Preparation,
} from './shotBridges';
import {
  keyframeDraftPrompt,
  nextProductionStep,
  planWorkbenchCommit,
  productionStatusChoices,
  renumberRows,
  summarizeFailures,
  videoDraftDuration,
  videoDraftPrompt,
  workbenchGenerationFailures,
} from './workbench';

type Data = Record<string, unknown>;
const row = (n: number, extra: Partial<ProductionRow> = {}): ProductionRow => ({ ...createProductionRow(n), id: `r${n}`, scene: `scene ${n}`, ...extra });
const table = (rows: ProductionRow[]) => updateProductionDraft(createProductionTable(1), { rows }, 1);
const workbench = (rows: ProductionRow[], kind?: string): ZezazeNode => ({
  id: 'wb',
  type: 'storyboardWorkbenchNode',
  position: { x: 100, y: 50 },
  data: { ...(table(rows) as unknown as Data), ...(kind ? { creativeProjectKind: kind } : {}) },
});
let ids = 0;
const options = { createBridgeId: () => `b${++ids}` };
const prepared = (p: Preparation) => {
  if (p.status !== 'prepared') throw new Error(`rejected: ${p.reason}`);
  return p;
};
/** A healthy "storyboard" canvas of three rows. */
function created() {
  ids = 0;
  return prepared(prepareStoryboardWorkbenchCreation([], [], workbench([row(1), row(2), row(3)], 'storyboard'), options));
}
const tableOf = (nodes: ZezazeNode[]) => nodes.find((n) => n.id === 'wb')!.data as unknown as ProductionTable;
const withRows = (nodes: ZezazeNode[], rows: ProductionRow[]) => updateProductionDraft(tableOf(nodes), { rows }, 2) as unknown as Data;
const bridges = (nodes: ZezazeNode[]) => nodes.filter((n) => n.type === 'shotBridgeNode');

describe('companion bridges', () => {
  it('are created one per row with ownership edges and a healthy report', () => {
    const { nodes, edges, health } = created();
    expect(bridges(nodes).map((b) => [b.position, b.data.shotRowId, b.data.displayName])).toEqual([
      [{ x: 580, y: 50 }, 'r1', '镜头 1'],
      [{ x: 580, y: 270 }, 'r2', '镜头 2'],
      [{ x: 580, y: 490 }, 'r3', '镜头 3'],
    ]);
    expect(edges.map((e) => e.id)).toEqual(['edge-wb-b1-workbench-shot-to-bridge', 'edge-wb-b2-workbench-shot-to-bridge', 'edge-wb-b3-workbench-shot-to-bridge']);
    expect(edges[1]!.data!.relations![0]).toMatchObject({ sourceScopeIds: ['r2'], targetScopeIds: ['r2'], operationId: 'system-companion-bridge-wb-r2', createdAt: 0 });
    expect(health.healthy).toBe(true);
  });

  const downstream = (nodes: ZezazeNode[], edges: ZezazeEdge[]) => {
    const image: ZezazeNode = {
      id: 'img',
      type: 'imageNode',
      position: { x: 0, y: 0 },
      data: {
        displayName: 'shot 3 draft 镜头3',
        keyframeWorkbenchSourceBinding: { sourceNodeId: 'wb', rowId: 'r3' },
        agentProductionReferences: [{ nodeId: 'wb', rowId: 'r3', label: 'Shot 3' }],
      },
    };
    return { nodes: [...nodes, image], edges: [...edges, { id: 'x', source: 'b2', target: 'img' }, { id: 'y', source: 'img', target: 'b2' }] };
  };

  type Case = [string, (c: { nodes: ZezazeNode[]; edges: ZezazeEdge[] }) => Preparation, (p: Preparation) => void];
  const cases: Case[] = [
    [
      'removing the middle row drops its bridge and edges, refreshes the others and renumbers drafts',
      (c) => {
        const g = downstream(c.nodes, c.edges);
        const rows = activeOf(tableOf(g.nodes))!.rows;
        return prepareStoryboardWorkbenchUpdate(g.nodes, g.edges, 'wb', withRows(g.nodes, renumberRows([rows[0]!, rows[2]!], 2)), options);
      },
      (p) => {
        const { nodes, edges } = prepared(p);
        const revision = activeOf(tableOf(nodes))!.id;
        expect(bridges(nodes).map((b) => [b.id, b.data.shotNumber, b.data.boundWorkbenchRevisionId === revision])).toEqual([
          ['b1', '1', true],
          ['b3', '2', true],
        ]);
        expect(edges.some((e) => e.source === 'b2' || e.target === 'b2')).toBe(false);
        const image = nodes.find((n) => n.id === 'img')!;
        expect(image.data.displayName).toBe('Shot 2 draft 镜头 2');
        expect(image.data.agentProductionReferences).toEqual([{ nodeId: 'wb', rowId: 'r3', label: '2' }]);
      },
    ],
    [
      'inserting a row adds exactly one bridge at its index',
      (c) => {
        const rows = activeOf(tableOf(c.nodes))!.rows;
        return prepareStoryboardWorkbenchUpdate(c.nodes, c.edges, 'wb', withRows(c.nodes, [rows[0]!, row(9), rows[1]!, rows[2]!]), options);
      },
      (p) => {
        const made = bridges(prepared(p).nodes);
        expect(made).toHaveLength(4);
        expect(made.find((b) => b.data.shotRowId === 'r9')!.position).toEqual({ x: 580, y: 270 });
        expect(made.find((b) => b.id === 'b3')!.position).toEqual({ x: 580, y: 490 });
      },
    ],
    [
      'a lost ownership scope is repaired',
      (c) => repairStoryboardWorkbenchOwnership(c.nodes, c.edges.map((e, i) => (i === 0 ? { ...e, data: { relations: [{ ...e.data!.relations![0]!, sourceScopeIds: [] }] } } : e)), 'wb'),
      (p) => expect(prepared(p).health.missingOwnershipBridgeIds).toEqual([]),
    ],
    [
      'a stale bridge is not repaired',
      (c) =>
        repairStoryboardWorkbenchOwnership(
          c.nodes.map((n) => (n.id === 'b1' ? { ...n, data: { ...n.data, boundWorkbenchRevisionId: 'old' } } : n)),
          c.edges.slice(1),
          'wb',
        ),
      (p) => expect(p).toEqual({ status: 'rejected', reason: 'structure-unhealthy' }),
    ],
    [
      'a second bridge for one row blocks every update',
      (c) => {
        const twin = { ...bridges(c.nodes)[0]!, id: 'twin' };
        const report = inspectStoryboardWorkbenchStructure([...c.nodes, twin], c.edges, 'wb');
        expect(report.duplicateRowIds).toEqual(['r1']);
        return prepareStoryboardWorkbenchUpdate([...c.nodes, twin], c.edges, 'wb', withRows(c.nodes, activeOf(tableOf(c.nodes))!.rows), options);
      },
      (p) => expect(p).toEqual({ status: 'rejected', reason: 'structure-unhealthy' }),
    ],
    [
      'a storyboard-grid bridge is not a companion',
      (c) => {
        const grid: ZezazeNode = { id: 'g', type: 'shotBridgeNode', position: { x: 0, y: 0 }, data: { workbenchNodeId: 'wb', shotRowId: 'r1', isStoryboardBridge: true } };
        return repairStoryboardWorkbenchOwnership([...c.nodes, grid], c.edges, 'wb');
      },
      (p) => expect(prepared(p).health.healthy).toBe(true),
    ],
    [
      'an update to no rows is invalid and a missing workbench is not found',
      (c) => {
        expect(prepareStoryboardWorkbenchUpdate(c.nodes, c.edges, 'nope', {}, options)).toEqual({ status: 'rejected', reason: 'workbench-not-found' });
        return prepareStoryboardWorkbenchUpdate(c.nodes, c.edges, 'wb', withRows(c.nodes, []), options);
      },
      (p) => expect(p).toEqual({ status: 'rejected', reason: 'invalid-next-data' }),
    ],
  ];
  it.each(cases)('%s', (_name, run, check) => {
    const c = created();
    check(run({ nodes: c.nodes, edges: c.edges }));
  });
});

describe('committing rows', () => {
  it('renumbers moved rows with new shot revisions and refreshes both bridges in one change', () => {
    const { nodes, edges } = created();
    const [r1, r2, r3] = activeOf(tableOf(nodes))!.rows;
    const change = planWorkbenchCommit(nodes, edges, 'wb', [r1!, r3!, r2!], { now: 5 });
    if (change.status !== 'prepared') throw new Error(change.reason);
    expect(change.operationId).toMatch(/^update-storyboard-workbench-wb-/);
    const rows = activeOf(tableOf(change.nodes))!.rows;
    expect(rows.map((r) => [r.id, r.shotNumber])).toEqual([['r1', '1'], ['r3', '2'], ['r2', '3']]);
    expect(rows[1]!.shotRevisionId).not.toBe(r3!.shotRevisionId);
    expect(rows[0]!.shotRevisionId).toBe(r1!.shotRevisionId);
    expect(rows[1]!.fieldMetadata.shotNumber).toEqual({ isUserProtected: false, updatedAt: 5 });
    expect(bridges(change.nodes).map((b) => [b.data.shotRowId, b.data.shotNumber])).toEqual([['r1', '1'], ['r2', '3'], ['r3', '2']]);
  });

  it('of an approved plan forks a draft and leaves the approved revision as it was', () => {
    const approved = approveProductionTable(table([row(1), row(2)]), 3);
    const node: ZezazeNode = { ...workbench([]), data: approved as unknown as Data };
    const change = planWorkbenchCommit([node], [], 'wb', [row(1, { scene: 'new' }), row(2)]);
    if (change.status !== 'prepared') throw new Error(change.reason);
    const next = tableOf(change.nodes);
    expect(next.revisions.map((r) => r.status)).toEqual(['approved', 'draft']);
    expect(next.revisions[0]!.rows[0]!.scene).toBe('scene 1');
  });

  it('of a workbench without kind carries removed, added and renumbered bridges in the same lists', () => {
    const node = workbench([row(1), row(2), row(3)]);
    const bridge = (id: string, rowId: string, shotNumber: string): ZezazeNode => ({
      id,
      type: 'shotBridgeNode',
      position: { x: 900, y: 0 },
      data: { workbenchNodeId: 'wb', shotRowId: rowId, shotNumber },
    });
    const nodes = [node, bridge('b1', 'r1', '1'), bridge('b2', 'r2', '2'), bridge('b3', 'r3', '3')];
    const edges: ZezazeEdge[] = [{ id: 'e2', source: 'wb', target: 'b2' }];
    const [r1, , r3] = activeOf(tableOf(nodes))!.rows;
    const change = planWorkbenchCommit(nodes, edges, 'wb', [r1!, r3!, row(4)]);
    if (change.status !== 'prepared') throw new Error(change.reason);
    expect(change.operationId).toMatch(/^update-workbench-wb-/);
    expect(bridges(change.nodes).map((b) => [b.data.shotRowId, b.data.shotNumber])).toEqual([['r1', '1'], ['r3', '2'], ['r4', '3']]);
    expect(change.edges.map((e) => [e.source, e.data?.relations?.[0]?.role])).toEqual([['wb', 'workbench-shot-to-bridge']]);
  });
  it('puts a new shot bridge on the nearest free place when a node stands in the bridge column', () => {
    const image: ZezazeNode = { id: 'img', type: 'imageNode', position: { x: 900, y: 100 }, measured: { width: 480, height: 360 }, data: {} };
    const change = planWorkbenchCommit([workbench([]), image], [], 'wb', [row(1)]);
    if (change.status !== 'prepared') throw new Error(change.reason);
    const [bridge] = bridges(change.nodes);
    const at = bridge!.position;
    // A bridge is 240 x 160 until measured; clear of the image node by the 40 margin.
    expect(at.x + 240 + 40 <= 900 || at.x >= 900 + 480 + 40 || at.y + 160 + 40 <= 100 || at.y >= 100 + 360 + 40).toBe(true);
  });
});

describe('drafts from rows', () => {
  it('compose English still lines and Chinese video and grid lines from the filled fields', () => {
    const r = row(1, { scene: 'Roof', camera: 'pan', visualDescription: 'rain', dialogue: '', soundDirection: 'thunder' });
    expect(keyframeDraftPrompt(r)).toEqual({ explicit: '', prompt: 'Scene: Roof\nCamera: pan\nVisual: rain' });
    expect(keyframeDraftPrompt({ ...r, imagePrompt: ' own ' })).toEqual({ explicit: 'own', prompt: 'own' });
    expect(videoDraftPrompt(r).prompt).toBe('场景：Roof\n镜头：pan\n画面：rain\n声音：thunder');
    const grid = buildStoryboardGridFrames({ frames: [] }, 'wb', { id: 'v1', rows: [r, row(2, { scene: '' })] }, 'replace', 4, ['r2', 'r1']);
    expect(grid).toMatchObject({ gridRows: 1, gridCols: 1, workbenchSourceBinding: { sourceNodeId: 'wb', sourceRevisionId: 'v1', rowIds: ['r1'], createdAt: 4 } });
    expect((grid.frames as Data[])[0]).toMatchObject({ description: '场景：Roof\n镜头：pan\n画面：rain\n声音：thunder', referenceIndex: null });
  });

  it.each([
    [1, 1, 1],
    [2, 1, 2],
    [3, 2, 2],
    [5, 2, 3],
    [7, 3, 3],
    [9, 3, 3],
  ])('lay out %i frames as %i x %i', (count, gridRows, gridCols) => {
    expect(gridShape(count)).toEqual({ gridRows, gridCols });
  });

  it('keep nine of ten chosen rows', () => {
    const rows = Array.from({ length: 10 }, (_, i) => row(i + 1));
    const grid = buildStoryboardGridFrames({}, 'wb', { id: 'v', rows }, 'replace', 0, rows.map((r) => r.id));
    expect((grid.frames as Data[]).length).toBe(9);
  });

  it.each([
    [7, [5, 10], 5, 5],
    [0, [5, 6], 5, 6],
    [10, [5, 10], 5, 10],
  ])('ask a %is row on a model of %j seconds (default %i) for %i', (seconds, durations, fallback, expected) => {
    expect(videoDraftDuration({ durationSeconds: seconds }, { supportedDurations: durations.map((value) => ({ value })), defaultDuration: fallback })).toBe(expected);
  });

  it('plan three-second rows from a shot script with its notices', () => {
    const plan = planShotScriptRows({
      shots: [
        { shotId: 's1', displayNumber: ' 1A ', scene: '街道', visualIntent: ' 雨夜 ', action: 'run' },
        { shotId: 's2', displayNumber: '', scene: '', action: '', visualIntent: '' },
      ],
    });
    expect(plan.rows.map((r) => [r.shotNumber, r.visualDescription, r.imagePrompt, r.videoPrompt, r.sourceShotId])).toEqual([
      ['1A', '雨夜', '场景：街道\n画面：雨夜', '场景：街道\n镜头内容：雨夜\n建议时长：3 秒', 's1'],
      ['2', '', '画面：', '镜头内容：\n建议时长：3 秒', 's2'],
    ]);
    expect(plan.totalDurationSeconds).toBe(6);
    expect(plan.notices).toEqual(['1 个镜头还缺少动作或画面意图。']);
    expect(planShotScriptRows({ shots: [] }).notices).toEqual(['镜头内容还没有镜头，请先添加镜头。']);
  });
});

describe('production progress', () => {
  const failing = (id: string, type: string, data: Data): ZezazeNode => ({ id, type, position: { x: 0, y: 0 }, data: { generationError: 'quota', ...data } });
  const bind = (extra: Data = {}) => ({ sourceNodeId: 'wb', sourceRevisionId: 'rev', ...extra });

  it('finds the failed drafts and results of one workbench revision', () => {
    const nodes = [
      failing('still', 'imageNode', { keyframeWorkbenchSourceBinding: bind({ rowId: 'r1' }) }),
      failing('clip', 'videoGenNode', { videoWorkbenchSourceBinding: bind({ rowId: 'r2' }) }),
      failing('grid', 'storyboardGenNode', { workbenchSourceBinding: bind({ rowIds: ['r1', 'r3'] }) }),
      failing('result', 'exportVideoNode', { agentProductionReferences: [{ nodeId: 'wb', revisionId: 'rev', rowId: 'r3' }] }),
      failing('older', 'imageNode', { keyframeWorkbenchSourceBinding: bind({ rowId: 'r1', sourceRevisionId: 'old' }) }),
      failing('other', 'imageNode', { keyframeWorkbenchSourceBinding: bind({ rowId: 'r1', sourceNodeId: 'wb2' }) }),
      failing('blank', 'imageNode', { generationError: '  ', keyframeWorkbenchSourceBinding: bind({ rowId: 'r1' }) }),
    ];
    const failures = workbenchGenerationFailures(nodes, 'wb', 'rev');
    expect(failures.map((f) => [f.nodeId, f.stage, f.rowIds])).toEqual([
      ['still', 'keyframe', ['r1']],
      ['clip', 'video', ['r2']],
      ['grid', 'storyboard', ['r1', 'r3']],
      ['result', 'video', ['r3']],
    ]);
    expect(summarizeFailures(failures)).toEqual({ stages: ['storyboard', 'keyframe', 'video'], shotCount: 3 });
  });

  it('offers a still after an accepted grid and a video after an accepted still, nothing else', () => {
    const r = row(1);
    const base = table([r]);
    const accepted = { status: 'accepted' as const, acceptedRef: { nodeId: 'x' } };
    const cases: [string, ProductionTable, string | undefined][] = [
      ['nothing made', base, undefined],
      ['grid accepted', setRowStage(base, r, 'storyboard', accepted), 'keyframe'],
      ['grid accepted, still candidates waiting', setRowStage(setRowStage(base, r, 'storyboard', accepted), r, 'keyframe', { status: 'review', candidateRefs: [{ nodeId: 'c' }] }), undefined],
      ['still accepted', setRowStage(base, r, 'keyframe', accepted), 'video'],
      ['still accepted, a video candidate', setRowStage(setRowStage(base, r, 'keyframe', accepted), r, 'video', { status: 'review', candidateRefs: [{ nodeId: 'v' }] }), undefined],
    ];
    for (const [name, t, expected] of cases) expect(nextProductionStep(t, r), name).toBe(expected);
    expect(productionStatusChoices('review')).not.toContain('accepted');
    expect(productionStatusChoices('accepted')).toContain('accepted');
  });
});
