// Following a newer script: the source status, the check of every row and of
// the shot list, and the new draft with and without structure.
import { describe, expect, it } from 'vitest';

import { activeOf, createProductionTable, updateProductionDraft, type CreativeRevision, type ProductionTable, type ScriptShot } from '../documents';
import { planShotScriptRows } from '../documents';
import { applyWorkbenchScriptUpdate, checkWorkbenchScriptUpdate, keepCurrentScriptPlan, scriptSourceStatus } from './scriptUpdates';

const shot = (id: string, visualIntent: string): ScriptShot => ({
  shotId: id,
  displayNumber: '',
  scene: `scene ${id}`,
  narrativeSource: '',
  action: '',
  dialogue: '',
  emotion: '',
  visualIntent,
});
const script = (id: string, shots: ScriptShot[]): CreativeRevision => ({
  id,
  title: 'Script',
  status: 'approved',
  sections: [],
  shots,
  references: [],
  sourceBindings: [],
  createdAt: 0,
  updatedAt: 0,
});
const older = script('v1', [shot('s1', 'dawn'), shot('s2', 'noon'), shot('s3', 'dusk')]);
const newer = script('v2', [shot('s1', 'dawn rain'), shot('s2', 'noon'), shot('s4', 'night')]);

/** A workbench planned from v1, its first row's visual description protected by the user. */
function planned(): ProductionTable {
  const rows = planShotScriptRows(older).rows;
  rows[0] = { ...rows[0]!, visualDescription: 'my dawn', fieldMetadata: { visualDescription: { isUserProtected: true, updatedAt: 1 } } };
  const binding = { id: 'b', sourceNodeId: 'doc', sourceRevisionId: 'v1', sourceMode: 'approved' as const, createdAt: 1 };
  return updateProductionDraft(createProductionTable(1), { rows, scriptSourceBindings: [binding] }, 1);
}

describe('script source status', () => {
  const binding = { sourceNodeId: 'doc', sourceRevisionId: 'v1', sourceMode: 'approved' as const };
  it.each([
    ['formal', { approvedRevisionId: 'v1', activeRevisionId: 'v1' }, []],
    ['draft', { approvedRevisionId: null, activeRevisionId: 'v9' }, []],
    ['outdated', { approvedRevisionId: 'v2', activeRevisionId: 'v2' }, []],
    ['kept-current', { approvedRevisionId: 'v2', activeRevisionId: 'v2' }, [{ sourceNodeId: 'doc', sourceRevisionId: 'v2', decision: 'keep-current' as const, createdAt: 0 }]],
    ['outdated', { approvedRevisionId: 'v3', activeRevisionId: 'v3' }, [{ sourceNodeId: 'doc', sourceRevisionId: 'v2', decision: 'keep-current' as const, createdAt: 0 }]],
  ])('reads %s', (status, document, decisions) => {
    expect(scriptSourceStatus(binding, document, decisions)).toBe(status);
  });

  it('keeps one keep-current decision per source', () => {
    const once = keepCurrentScriptPlan(planned(), 'doc', 'v2', 1);
    expect(keepCurrentScriptPlan(once, 'doc', 'v3', 2).sourceReviewDecisions).toEqual([
      { sourceNodeId: 'doc', sourceRevisionId: 'v3', decision: 'keep-current', createdAt: 2 },
    ]);
  });
});

describe('script update check and apply', () => {
  it('sorts rows into safe, needs-review and unchanged and lists added and removed shots', () => {
    const check = checkWorkbenchScriptUpdate(planned(), 'doc', newer)!;
    expect(check.items.map((i) => [i.sourceShotId, i.disposition, i.protectedFields])).toEqual([
      ['s1', 'needs-review', ['visualDescription']],
      ['s2', 'unchanged', []],
      ['s3', 'unchanged', []],
    ]);
    expect(check.structuralChanges).toEqual([
      { kind: 'removed', shotId: 's3', rowId: expect.any(String), fromIndex: 2 },
      { kind: 'added', shotId: 's4', toIndex: 2 },
    ]);
    expect([check.safeUpdateCount, check.needsReviewCount, check.unchangedCount, check.addedCount, check.removedCount]).toEqual([0, 1, 2, 1, 1]);
    expect(checkWorkbenchScriptUpdate(planned(), 'doc', older)).toBeUndefined();
    expect(checkWorkbenchScriptUpdate(planned(), 'other', newer)).toBeUndefined();
  });

  it('needs a choice for every protected field', () => {
    const table = planned();
    const check = checkWorkbenchScriptUpdate(table, 'doc', newer)!;
    expect(() => applyWorkbenchScriptUpdate(table, check, newer, {}, 5, false)).toThrow('Every protected storyboard field requires an explicit update choice');
  });

  it.each([
    ['keep mine, without structure', 'keep-mine', false, ['my dawn', 'noon', 'dusk'], 'v1'],
    ['use the script, with structure', 'use-script', true, ['dawn rain', 'noon', 'night'], 'v2'],
  ] as const)('%s', (_name, choice, structure, visuals, boundTo) => {
    const table = planned();
    const rows = activeOf(table)!.rows;
    const check = checkWorkbenchScriptUpdate(table, 'doc', newer)!;
    const next = applyWorkbenchScriptUpdate(table, check, newer, { [rows[0]!.id]: { visualDescription: choice } }, 5, structure);
    const draft = activeOf(next)!;
    expect(next.revisions.length).toBe(table.revisions.length + 1);
    expect(draft.rows.map((r) => r.visualDescription)).toEqual(visuals);
    expect(draft.scriptSourceBindings[0]!.sourceRevisionId).toBe(boundTo);
    expect(draft.rows[0]!.fieldMetadata.visualDescription).toEqual({ isUserProtected: true, updatedAt: 5, lastResolvedScriptRevisionId: 'v2' });
    expect(draft.rows[0]!.imagePrompt).toBe('场景：scene s1\n画面：dawn rain');
    if (boundTo !== 'v1') return;
    // Resolved against v2, the field no longer needs review on a second check of v2.
    const again = checkWorkbenchScriptUpdate({ ...next, activeRevisionId: draft.id }, 'doc', script('v2', newer.shots!.map((s) => ({ ...s, emotion: 'x' }))));
    expect(again?.items[0]?.disposition).toBe('safe-update');
  });

  it('propose the whole section when an anchor lies past its end', () => {
    const table = updateProductionDraft(
      createProductionTable(1),
      {
        rows: [{ ...planShotScriptRows({ shots: [shot('s1', 'x')] }).rows[0]!, sourceShotId: undefined, scriptSourceAnchors: [{ sectionId: 'sec', start: 500, end: 600, contentFingerprint: 'old' }] }],
        scriptSourceBindings: [{ id: 'b', sourceNodeId: 'doc', sourceRevisionId: 'l1', sourceMode: 'approved', createdAt: 1 }],
      },
      1,
    );
    const literary: CreativeRevision = { ...script('l2', []), shots: undefined, sections: [{ id: 'sec', content: `  ${'长'.repeat(400)}  `, required: false }] };
    const check = checkWorkbenchScriptUpdate(table, 'doc', literary)!;
    expect(check.items[0]!.nextExcerpt).toBe('长'.repeat(360));
  });
});
