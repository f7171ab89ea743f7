import { describe, expect, it } from 'vitest';

import { installGenerationCanvas } from '../test/canvasFixture';
import { landStoryboardSplit, splitStoryboardResult, storyboardGuideState, type SplitTool } from './split';

const binding = { sourceNodeId: 'table', sourceRevisionId: 'rev', rowIds: ['r1', 'r2'], createdAt: 1 };

describe('storyboard split guide', () => {
  it.each([
    ['a bound grid with an image', { storyboardGridRows: 1, storyboardGridCols: 2 }, 'split'],
    ['the grid known only from its metadata', { generationStoryboardMetadata: { gridRows: 1, gridCols: 2 } }, 'split'],
    ['one already split', { storyboardGridRows: 1, storyboardGridCols: 2, storyboardSplitNodeId: 's' }, 'review'],
    ['an unknown grid', { storyboardGridRows: 0 }, undefined],
  ])('is offered for %s', (_, data, state) => {
    expect(storyboardGuideState({ resultKind: 'storyboardGenOutput', imageUrl: 'asset:g', storyboardWorkbenchSourceBinding: binding, ...data })).toBe(state);
  });

  it('splits into one candidate per bound row, records it on its row and remembers the split node', async () => {
    const store = installGenerationCanvas();
    store.getState().setZezazeData(
      [
        {
          id: 'table',
          type: 'storyboardWorkbenchNode',
          position: { x: -900, y: 0 },
          data: { activeRevisionId: 'rev', revisions: [{ id: 'rev', rows: [{ id: 'r1' }, { id: 'r2' }] }], productionByRowId: {} },
        },
      ],
      [],
    );
    const gridId = store.getState().addNode('exportImageNode', { x: 0, y: 0 }, { resultKind: 'storyboardGenOutput', imageUrl: 'asset:grid', storyboardWorkbenchSourceBinding: binding, storyboardGridRows: 1, storyboardGridCols: 2 });
    const asked: unknown[] = [];
    const tool: SplitTool = async (source, options) => {
      asked.push({ source, ...options });
      return { rows: 1, cols: 2, frameAspectRatio: '8:9', storyboardFrames: ['asset:f1', 'asset:f2'].map((imageUrl, order) => ({ id: `f${order}`, imageUrl, previewImageUrl: imageUrl, order })) };
    };
    const splitId = await splitStoryboardResult(gridId, tool);

    expect(asked).toEqual([{ source: 'asset:grid', rows: 1, cols: 2, lineThicknessPercent: 0.5 }]);
    const nodes = store.getState().nodes;
    const candidates = nodes.filter((n) => n.data.resultKind === 'storyboardSplitExport');
    expect(candidates.map((n) => [n.data.imageUrl, n.data.displayName, (n.data.storyboardWorkbenchSourceBinding as { rowIds: string[] }).rowIds])).toEqual([
      ['asset:f1', 'Shot 1 storyboard grid', ['r1']],
      ['asset:f2', 'Shot 2 storyboard grid', ['r2']],
    ]);
    const table = nodes.find((n) => n.id === 'table')!.data.productionByRowId as Record<string, { stages: { storyboard: { status: string; candidateRefs: { nodeId: string }[] } } }>;
    expect(table.r2!.stages.storyboard).toMatchObject({ status: 'review', candidateRefs: [{ nodeId: candidates[1]!.id }] });
    expect(nodes.find((n) => n.id === gridId)!.data.storyboardSplitNodeId).toBe(splitId);
    expect(store.getState().edges.filter((e) => e.source === splitId)).toHaveLength(2);
  });

  it('lands candidates from frames bound by the tool dialog: shot by frame index else order, ratio and preview fallbacks, unbound frames skipped', async () => {
    const store = installGenerationCanvas();
    store.getState().setZezazeData(
      [{ id: 't', type: 'storyboardWorkbenchNode', position: { x: -900, y: 0 }, data: { activeRevisionId: 'rev', revisions: [{ id: 'rev', rows: [{ id: 'r1' }, { id: 'r2' }] }] } }],
      [],
    );
    const source = store.getState().addNode('uploadNode', { x: 0, y: 0 }, { imageUrl: 'asset:grid' });
    const bound = (row: string) => ({ sourceWorkbenchNodeId: 't', sourceWorkbenchRevisionId: 'rev', sourceWorkbenchRowId: row });
    const frames = [
      { id: 'f0', imageUrl: 'asset:f0', order: 0, ...bound('r1'), sourceStoryboardFrameIndex: 4, aspectRatio: '3:4', previewImageUrl: 'asset:p0' },
      { id: 'f1', imageUrl: 'asset:f1', order: 1 },
      { id: 'f2', imageUrl: 'asset:f2', order: 2, ...bound('r2') },
    ];
    const before = Date.now();
    const splitId = await landStoryboardSplit(source, { storyboardFrames: frames, rows: 1, cols: 3, frameAspectRatio: '16:9' });

    const nodes = store.getState().nodes;
    const candidates = nodes.filter((n) => n.data.resultKind === 'storyboardSplitExport');
    expect(candidates.map((n) => [n.data.imageUrl, n.data.displayName, n.data.aspectRatio, n.data.previewImageUrl ?? null])).toEqual([
      ['asset:f0', 'Shot 5 storyboard grid', '3:4', 'asset:p0'],
      ['asset:f2', 'Shot 3 storyboard grid', '16:9', null],
    ]);
    const frameBinding = candidates[1]!.data.storyboardWorkbenchSourceBinding as { rowIds: string[]; createdAt: number };
    expect(frameBinding.rowIds).toEqual(['r2']);
    expect(frameBinding.createdAt).toBeGreaterThanOrEqual(before);
    expect(candidates[1]!.data.agentProductionReferences).toEqual([{ nodeId: 't', revisionId: 'rev', rowId: 'r2', roles: ['storyboard'] }]);
    expect(store.getState().edges.map((e) => [e.source, e.target])).toEqual([[source, splitId], ...candidates.map((c) => [splitId, c.id])]);
    const rows = nodes.find((n) => n.id === 't')!.data.productionByRowId as Record<string, { stages: { storyboard: { status: string; candidateRefs: { nodeId: string }[] } } }>;
    expect(rows.r1!.stages.storyboard).toMatchObject({ status: 'review', candidateRefs: [{ nodeId: candidates[0]!.id }] });
  });
});
