// Split frames bound to workbench rows land as candidates of those rows.
import { beforeEach, describe, expect, it } from 'vitest';

import { createNode, resetZezazeStore, useZezazeStore, type ZezazeNode } from '../zezaze';
import { landStoryboardFrameCandidates } from './splitCandidates';

const store = () => useZezazeStore.getState();
const node = (type: Parameters<typeof createNode>[0], id: string, data: Record<string, unknown>, x = 0): ZezazeNode => ({
  ...createNode(type, { x, y: 0 }, data),
  id,
});

beforeEach(() => {
  resetZezazeStore();
});

describe('storyboard frame candidates after a split', () => {
  it('makes one joined candidate per bound frame and records it on its row', () => {
    const table = node('storyboardWorkbenchNode', 't', { activeRevisionId: 'rev', revisions: [{ id: 'rev', rows: [{ id: 'r1' }, { id: 'r2' }] }] });
    const frame = (i: number, row?: string) => ({
      id: `f${i}`,
      imageUrl: `asset:frame-${i}`,
      order: i,
      ...(row ? { sourceWorkbenchNodeId: 't', sourceWorkbenchRevisionId: 'rev', sourceWorkbenchRowId: row } : {}),
    });
    const split = node('storyboardNode', 'split', { frames: [frame(0, 'r1'), frame(1), frame(2, 'r2')], frameAspectRatio: '16:9' }, 800);
    store().setZezazeData([table, split], []);

    const made = landStoryboardFrameCandidates('split', (shot) => `Shot ${shot} storyboard grid`);

    expect(made).toHaveLength(2);
    const nodes = store().nodes;
    const [first, second] = made.map((id) => nodes.find((n) => n.id === id)!);
    expect(first!.type).toBe('exportImageNode');
    expect(first!.data).toMatchObject({
      imageUrl: 'asset:frame-0',
      resultKind: 'storyboardSplitExport',
      storyboardWorkbenchSourceBinding: { sourceNodeId: 't', sourceRevisionId: 'rev', rowIds: ['r1'] },
      agentProductionReferences: [{ nodeId: 't', revisionId: 'rev', rowId: 'r1', roles: ['storyboard'] }],
    });
    expect(second!.data.imageUrl).toBe('asset:frame-2');
    expect(JSON.stringify(second!.data)).toContain('Shot 3 storyboard grid');
    expect(store().edges.filter((e) => e.source === 'split').map((e) => e.target).sort()).toEqual([...made].sort());
    const rows = nodes.find((n) => n.id === 't')!.data.productionByRowId as Record<string, { stages: Record<string, { status: string; candidateRefs: { nodeId: string }[] }> }>;
    expect(rows.r1!.stages.storyboard!).toMatchObject({ status: 'review', candidateRefs: [{ nodeId: made[0] }] });
    expect(rows.r2!.stages.storyboard!.candidateRefs.map((c) => c.nodeId)).toEqual([made[1]]);
  });
});
