// Generation results in production tables: references, candidates per stage,
// repeated results, and several rows of one table in one update.
import { describe, expect, it } from 'vitest';

import {
  markKeyframeFailed,
  markKeyframeGenerating,
  normalizeProductionReferences,
  recordKeyframeCandidates,
  recordStoryboardCandidates,
  recordVideoResultInProduction,
  relinkProductionResults,
  sanitizeReferenceRoles,
  setVideoStageStatus,
  type CanvasNode,
} from './productionRows';

type Production = Record<string, { status: string; taskIds: string[]; actualCost: number | null; error?: string; resultRefs: unknown[]; stages?: Record<string, { status: string; candidateRefs: { nodeId: string }[] }> }>;

const table = (rows = ['r1', 'r2'], productionByRowId: Record<string, unknown> = {}): CanvasNode => ({
  id: 't',
  type: 'storyboardWorkbenchNode',
  data: { activeRevisionId: 'rev', revisions: [{ id: 'rev', rows: rows.map((id) => ({ id, shotRevisionId: `s-${id}` })) }], productionByRowId },
});
const production = (data: Record<string, unknown>) => data.productionByRowId as Production;

describe('references', () => {
  it('keeps node, revision, row and label of object entries only', () => {
    expect(normalizeProductionReferences([{ nodeId: 't', rowId: 'r', assetId: 'a', roles: ['video'] }, { nodeId: '' }, 'bare'])).toEqual([{ nodeId: 't', rowId: 'r' }]);
    expect(sanitizeReferenceRoles(['video', 'nope', 'video', 3])).toEqual(['video']);
  });

  it('skips references to missing rows and to nodes that are no table', () => {
    const nodes = [table(), { id: 'x', type: 'noteNode', data: {} }];
    expect(setVideoStageStatus(nodes, [{ nodeId: 't', rowId: 'gone' }, { nodeId: 'x', rowId: 'r1' }, { nodeId: 't' }], 'generating')).toEqual([]);
  });
});

describe('video results', () => {
  const result = { videoUrl: 'asset:v', agentProductionReferences: [{ nodeId: 't', rowId: 'r1' }], generationExternalTaskId: 'job-1', generationActualCost: 0.8 };

  it('records a result once: the same result, task and cost again change nothing', () => {
    const first = recordVideoResultInProduction([table()], 'v1', result);
    expect(first).toHaveLength(1);
    const row = production(first[0]!.data).r1!;
    expect(row).toMatchObject({ status: 'review', taskIds: ['job-1'], actualCost: 0.8, resultRefs: [{ nodeId: 'v1', label: 'Video candidate', roles: ['video'] }] });
    const nodes = [{ ...table(), data: first[0]!.data }];
    expect(recordVideoResultInProduction(nodes, 'v1', result)).toEqual([]);
  });

  it('writes two rows of one table into one update that holds both', () => {
    const updates = setVideoStageStatus([table()], [{ nodeId: 't', rowId: 'r1' }, { nodeId: 't', rowId: 'r2' }], 'generating');
    expect(updates).toHaveLength(1);
    const rows = production(updates[0]!.data);
    expect([rows.r1!.stages!.video!.status, rows.r2!.stages!.video!.status]).toEqual(['generating', 'generating']);
    const results = recordVideoResultInProduction([table()], 'v1', { ...result, agentProductionReferences: [{ nodeId: 't', rowId: 'r1' }, { nodeId: 't', rowId: 'r2' }] });
    expect(Object.keys(production(results[0]!.data))).toEqual(['r1', 'r2']);
  });
});

describe('storyboard and keyframe candidates', () => {
  it('drops candidates of deleted nodes and of whole-grid results, keeps uploads', () => {
    const existing = { r1: { rowId: 'r1', status: 'draft', taskIds: [], resultRefs: [], relationIds: [], actualCost: null, stages: { storyboard: { status: 'review', candidateRefs: [{ nodeId: 'gone' }, { nodeId: 'up' }, { nodeId: 'grid' }], updatedAt: 1 } } } };
    const nodes: CanvasNode[] = [
      table(['r1'], existing),
      { id: 'up', type: 'uploadNode', data: {} },
      { id: 'grid', type: 'exportImageNode', data: { resultKind: 'storyboardGenOutput', storyboardWorkbenchSourceBinding: { sourceNodeId: 't', rowIds: ['a', 'b', 'c'] } } },
    ];
    const [update] = recordStoryboardCandidates(nodes, 'split', { sourceNodeId: 't', rowIds: ['r1'] });
    expect(production(update!.data).r1!.stages!.storyboard!.candidateRefs.map((c) => c.nodeId)).toEqual(['up', 'split']);
  });

  it('answers one update per table for keyframes of two rows, and a failure keeps its cost only when given', () => {
    const refs = [{ nodeId: 't', rowId: 'r1' }, { nodeId: 't', rowId: 'r2' }];
    const updates = recordKeyframeCandidates([table()], 'k1', refs, { taskId: 'job', actualCost: 1 });
    expect(updates).toHaveLength(1);
    expect(Object.values(production(updates[0]!.data)).map((r) => [r.stages!.keyframe!.status, r.taskIds, r.actualCost])).toEqual([
      ['review', ['job'], 1],
      ['review', ['job'], 1],
    ]);
    const nodes = [{ ...table(), data: updates[0]!.data }];
    const failed = production(markKeyframeFailed(nodes, [refs[0]!], { message: 'boom', actualCost: 0 })[0]!.data).r1!;
    expect([failed.stages!.keyframe!.status, failed.error, failed.actualCost]).toEqual(['needs-rework', 'boom', 0]);
    expect(production(markKeyframeFailed(nodes, [refs[0]!], { message: 'x' })[0]!.data).r1!.actualCost).toBe(1);
    // A new run clears the failure from the record, not just its value.
    const retried = production(markKeyframeGenerating([{ ...table(), data: markKeyframeFailed(nodes, [refs[0]!], { message: 'boom' })[0]!.data }], [refs[0]!], 'job2')[0]!.data).r1!;
    expect([retried.stages!.keyframe!.status, 'error' in retried]).toEqual(['generating', false]);
  });

  // The open workbench reconciles on every canvas change; re-writing a result it
  // already holds used to put an accepted stage back into review.
  it('leaves an accepted stage accepted when a held result is written again, and reopens it for a new one', () => {
    const accepted = (stage: string, candidate: string) => ({
      r1: { rowId: 'r1', status: 'draft', taskIds: ['job'], resultRefs: stage === 'video' ? [{ nodeId: candidate, roles: ['video'] }] : [], relationIds: [], actualCost: null,
        stages: { [stage]: { status: 'accepted', candidateRefs: [{ nodeId: candidate }], acceptedRef: { nodeId: candidate }, updatedAt: 1 } } },
    });
    const binding = { sourceNodeId: 't', rowIds: ['r1'] };
    const ref = [{ nodeId: 't', rowId: 'r1' }];
    const video = { videoUrl: 'asset:v', agentProductionReferences: ref, generationExternalTaskId: 'job' };
    expect(recordStoryboardCandidates([table(['r1'], accepted('storyboard', 'split')), { id: 'split', type: 'exportImageNode', data: {} }], 'split', binding)).toEqual([]);
    expect(recordKeyframeCandidates([table(['r1'], accepted('keyframe', 'k1'))], 'k1', ref, { taskId: 'job' })).toEqual([]);
    expect(recordVideoResultInProduction([table(['r1'], accepted('video', 'v1'))], 'v1', video)).toEqual([]);
    const reopened = recordKeyframeCandidates([table(['r1'], accepted('keyframe', 'k1'))], 'k2', ref);
    expect(production(reopened[0]!.data).r1!.stages!.keyframe!.status).toBe('review');
  });

  it('relinks nothing without the table, and answers the table itself without bound results', () => {
    expect(relinkProductionResults([{ id: 'n', type: 'uploadNode', data: {} }], 't')).toEqual([]);
    const t = table();
    expect(relinkProductionResults([t], 't')).toEqual([{ nodeId: 't', data: t.data }]);
  });
});
