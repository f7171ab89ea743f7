// Storyboard workbench writes computed before they are stored, the resolvers
// and the mutation receipt: what each refuses and what it makes.
import { describe, expect, it } from 'vitest';

import {
  build_storyboard_mutation_receipt,
  create_composition_workbench,
  create_production_table,
  patch_production_table_rows,
  resolve_storyboard_rows,
  resolve_storyboard_shot_bridge,
  storyboard_post_write_readback_condition,
  validate_shot_list_replacement,
} from './storyboardChecks';

const workbench = (kind = 'storyboard') => ({
  id: 'wb',
  type: 'storyboardWorkbenchNode',
  data: { creativeProjectKind: kind, activeRevisionId: 'r2', revisions: [{ id: 'r1', rows: [] }, { id: 'r2', rows: [{ id: 'row-1' }, { id: 'row-2' }] }] },
});
const bridge = { id: 'b1', type: 'shotBridgeNode', data: { workbenchNodeId: 'wb', shotRowId: 'row-1' } };

describe('storyboard resolvers', () => {
  it.each([
    [[workbench(), bridge], 'row-1', 'r2', 'resolved'],
    [[workbench(), bridge], 'row-2', 'r2', 'row-or-bridge-missing'],
    [[workbench(), bridge], 'row-1', 'r1', 'target-invalid'],
    [[workbench('product-detail-page'), bridge], 'row-1', 'r2', 'target-invalid'],
    [[bridge], 'row-1', 'r2', 'workbench-not-found'],
  ])('a row and its bridge: %#', (nodes, rowId, revision, expected) => {
    const result = resolve_storyboard_shot_bridge(nodes, 'wb', rowId, revision);
    expect(result.status === 'resolved' ? 'resolved' : result.reason).toBe(expected);
  });

  it('needs distinct rows of the active revision', () => {
    expect(resolve_storyboard_rows([workbench()], 'wb', ['row-1', 'row-2'], 'r2').status).toBe('resolved');
    for (const ids of [[], ['row-1', 'row-1'], ['row-9']]) {
      expect(resolve_storyboard_rows([workbench()], 'wb', ids, 'r2')).toEqual({ status: 'rejected', reason: 'target-invalid' });
    }
  });
});

describe('build_storyboard_mutation_receipt', () => {
  const input = { mutationKind: 'update-shot', workbenchId: 'wb', workbenchRevisionId: 'r3', rowIds: ['row-1'], bridgeIds: ['b1'], structureHealthy: true, verifiedAt: 5 };

  it('binds the receipt to the bridge rule and refuses malformed ones', () => {
    expect(build_storyboard_mutation_receipt(input)).toMatchObject({ kind: 'storyboard-workbench-mutation', structureRuleId: 'storyboard-workbench-companion-bridge', rowIds: ['row-1'] });
    expect(() => build_storyboard_mutation_receipt({ ...input, mutationKind: 'paint' })).toThrow('storyboard-workbench-mutation-kind-invalid:paint');
    expect(() => build_storyboard_mutation_receipt({ ...input, workbenchRevisionId: ' ' })).toThrow('storyboard-workbench-mutation-receipt-missing-identity');
    expect(() => build_storyboard_mutation_receipt({ ...input, bridgeIds: [''] })).toThrow('storyboard-workbench-mutation-receipt-blank-ids');
    expect(() => build_storyboard_mutation_receipt({ ...input, verifiedAt: Number.NaN })).toThrow('storyboard-workbench-mutation-receipt-invalid-verified-at');
    expect(storyboard_post_write_readback_condition('replace-shots')).toBe('storyboard-workbench-replace-shots-post-write-readback');
  });
});

describe('workbench writes', () => {
  const shot = (scene: string, extra: Record<string, unknown> = {}) => ({
    scene,
    durationSeconds: 3,
    shotSize: '中景',
    camera: '固定',
    visualDescription: `${scene}的画面`,
    dialogue: '',
    soundDirection: '',
    imagePrompt: '',
    videoPrompt: '',
    ...extra,
  });
  /** A workbench of two rows whose second row's dialogue the user protected; its active revision has the given status. */
  function workbench(status: 'draft' | 'approved') {
    const created = create_production_table({ title: '雨夜', rows: [shot('街口', { shotNumber: '1' }), shot('屋内', { shotNumber: '2' })] }, 10);
    if (created.status !== 'created') throw new Error(created.reasonCode);
    const data = structuredClone(created.data);
    const revision = data.revisions[0]!;
    revision.status = status;
    revision.rows[1]!.fieldMetadata = { dialogue: { isUserProtected: true, updatedAt: 5 } };
    return { data, revisionId: created.revisionId, rows: created.rowIds };
  }
  const scopeOf = (rowId: string, ...fields: string[]) => ({ targetId: 'wb', rowId, fields });

  it.each([
    ['a field outside the declared scope', { scene: '桥' }, ['scene', 'camera'], 'change-outside-declared-scope'],
    ['a protected field', { dialogue: '别走' }, ['dialogue'], 'locked-field'],
    ['a key that is not patchable', { characterRefs: [] }, ['characterRefs'], 'invalid-patch-input'],
    ['a negative duration', { durationSeconds: -1 }, ['durationSeconds'], 'invalid-patch-input'],
  ])('refuses a patch with %s', (_, changes, fields, reason) => {
    const { data, revisionId, rows } = workbench('draft');
    const result = patch_production_table_rows(data, { targetRevisionId: revisionId, patches: [{ rowId: rows[1]!, changes }] }, [scopeOf(rows[1]!, ...fields)], 'wb', 20);
    expect(result).toEqual({ status: 'rejected', reasonCode: reason });
  });

  it('refuses two patches of one row, a stale revision and a scope of another size', () => {
    const { data, revisionId, rows } = workbench('draft');
    const patch = (changes: Record<string, unknown>) => ({ rowId: rows[0]!, changes });
    const attempt = (input: Record<string, unknown>, scope = [scopeOf(rows[0]!, 'scene')]) => patch_production_table_rows(data, input, scope, 'wb', 20);
    expect(attempt({ targetRevisionId: revisionId, patches: [patch({ scene: 'a' }), patch({ camera: 'b' })] })).toMatchObject({ reasonCode: 'duplicate-row-patch' });
    expect(attempt({ targetRevisionId: 'old', patches: [patch({ scene: 'a' })] })).toMatchObject({ reasonCode: 'stale-target-version' });
    expect(attempt({ targetRevisionId: revisionId, patches: [patch({ scene: 'a' })] }, [scopeOf(rows[0]!, 'scene'), scopeOf(rows[1]!, 'scene')])).toMatchObject({ reasonCode: 'invalid-change-scope' });
    expect(attempt({ targetRevisionId: revisionId, patches: [patch({ scene: 'a' })] }, [{ targetId: 'other', rowId: rows[0]!, fields: ['scene'] }])).toMatchObject({ reasonCode: 'invalid-change-scope' });
  });

  it.each([
    ['approved', 'approved'],
    ['draft', 'superseded'],
  ] as const)('patches into a new draft; the %s revision before it stays %s', (status, after) => {
    const { data, revisionId, rows } = workbench(status);
    const result = patch_production_table_rows(data, { targetRevisionId: revisionId, patches: [{ rowId: rows[0]!, changes: { scene: '桥下', durationSeconds: 4 } }] }, [scopeOf(rows[0]!, 'scene', 'durationSeconds')], 'wb', 20);
    if (result.status !== 'updated') throw new Error(result.reasonCode);
    const previous = result.data.revisions.find((r) => r.id === revisionId)!;
    expect(previous.status).toBe(after);
    expect(previous.rows[0]!.scene).toBe('街口');
    const active = result.data.revisions.find((r) => r.id === result.revisionId)!;
    expect([active.status, active.rows[0]!.scene, active.rows[0]!.durationSeconds, active.rows[1]!.scene]).toEqual(['draft', '桥下', 4, '屋内']);
    expect([result.previousRevisionId, result.changedRowIds]).toEqual([revisionId, [rows[0]]]);
  });

  it('replaces the shot list with rows numbered 1..n', () => {
    const { data, revisionId, rows } = workbench('approved');
    const scope = [{ targetId: 'wb', fields: ['rows'] }];
    const replace = (list: unknown[], s: unknown[] = scope) => validate_shot_list_replacement(data, { targetRevisionId: revisionId, rows: list }, 'wb', s as never, 30);
    const result = replace([shot('甲', { shotNumber: '9' }), shot('乙'), shot('丙')]);
    if (result.status !== 'replaced') throw new Error(result.reasonCode);
    const active = result.data.revisions.find((r) => r.id === result.revisionId)!;
    expect(active.rows.map((r) => [r.shotNumber, r.scene])).toEqual([['1', '甲'], ['2', '乙'], ['3', '丙']]);
    expect(result.replacedRowIds).toEqual(rows);
    expect(replace(Array.from({ length: 61 }, (_, i) => shot(`s${i}`)))).toMatchObject({ reasonCode: 'exceeds-max-shot-count' });
    expect(replace([shot('甲'), shot('甲', { shotNumber: '2' })])).toMatchObject({ reasonCode: 'duplicate-shot-content' });
    expect(replace([shot('甲')], [{ targetId: 'wb', fields: ['rows', 'scene'] }])).toMatchObject({ reasonCode: 'invalid-change-scope' });
    expect(replace([{ ...shot('甲'), camera: 3 }])).toMatchObject({ reasonCode: 'invalid-replace-input' });
  });

  it('creates a composition workbench of 2 to 9 complete sections', () => {
    const section = (i: number, extra: Record<string, unknown> = {}) => ({ title: ` 第${i}页 `, purpose: '说明', copy: '文案', visualPrompt: '画面', ...extra });
    const create = (input: Record<string, unknown>) => create_composition_workbench({ title: '发布会', projectKind: 'presentation', ...input }, 40);
    const made = create({ sections: [section(1), section(2)] });
    if (made.status !== 'created') throw new Error(made.reasonCode);
    const rows = made.data.revisions[0]!.rows;
    expect(rows.map((r) => [r.shotNumber, r.scene, r.shotSize, r.dialogue])).toEqual([['1', '第1页', '16:9 页面', '文案'], ['2', '第2页', '16:9 页面', '文案']]);
    expect([made.projectKind, made.data.creativeProjectKind]).toEqual(['presentation', 'presentation']);
    for (const bad of [
      { sections: [section(1)] },
      { sections: Array.from({ length: 10 }, (_, i) => section(i)) },
      { sections: [section(1), section(2)], extra: true },
      { sections: [section(1), section(2, { copy: ' ' })] },
      { sections: [section(1), section(2)], projectKind: 'poster' },
    ]) {
      expect(create(bad)).toEqual({ status: 'rejected', reasonCode: 'invalid-composition-workbench-input' });
    }
  });

  it('creates a storyboard table only from complete rows', () => {
    const made = create_production_table({ title: ' 雨夜 ', rows: [shot('街口', { shotNumber: '1A' })] }, 50);
    if (made.status !== 'created') throw new Error(made.reasonCode);
    expect([made.data.displayName, made.data.creativeProjectKind, made.data.revisions[0]!.rows[0]!.shotNumber]).toEqual([' 雨夜 ', 'storyboard', '1A']);
    for (const input of [{ title: ' ', rows: [shot('a', { shotNumber: '1' })] }, { title: 't', rows: [] }, { title: 't', rows: [shot('a')] }]) {
      expect(create_production_table(input, 50)).toEqual({ status: 'rejected', reasonCode: 'invalid-create-input' });
    }
  });
});
