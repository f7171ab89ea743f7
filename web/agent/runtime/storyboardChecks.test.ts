// Storyboard workbench resolvers and the mutation receipt: what each refuses.
import { describe, expect, it } from 'vitest';

import { build_storyboard_mutation_receipt, resolve_storyboard_rows, resolve_storyboard_shot_bridge, storyboard_post_write_readback_condition } from './storyboardChecks';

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
