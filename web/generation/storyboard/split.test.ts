import { describe, expect, it } from 'vitest';

import { installGenerationCanvas } from '../test/canvasFixture';
import { splitStoryboardResult, storyboardGuideState, type SplitTool } from './split';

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
});
