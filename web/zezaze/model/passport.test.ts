// Node passports: fingerprints that follow content and stay eight digits,
// lifecycle of approved documents and type access rules.
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ZezazeNode } from './types';
import { approveCreativeDocument, approveProductionTable, createCreativeDocument, createProductionRow, createProductionTable, forkProductionDraft, updateCreativeDraft, updateProductionDraft } from '../../documents';
import { buildNodePassport, buildNodeTypePassport, contentFingerprint } from './passport';

const node = (id: string, type: string, data: Record<string, unknown>): ZezazeNode => ({ id, type, position: { x: 0, y: 0 }, data });

afterEach(() => vi.restoreAllMocks());

describe('node passport', () => {
  it('change fingerprint, revision and status when an approved document is edited', () => {
    const approved = approveCreativeDocument(createCreativeDocument('freeform', 1), 2);
    const before = buildNodePassport(node('d', 'creativeScriptNode', approved), []);
    const edited = updateCreativeDraft(approved, { sections: [{ id: 's', title: 'T', content: 'new', required: false }] }, 3);
    const after = buildNodePassport(node('d', 'creativeScriptNode', edited), []);
    expect(before.lifecycleStatus).toBe('approved');
    expect(after.lifecycleStatus).toBe('draft');
    expect(after.currentRevisionId).not.toBe(before.currentRevisionId);
    expect(after.contentFingerprint).not.toBe(before.contentFingerprint);
    expect(after.availableScopes).toEqual([{ kind: 'section', id: 's', label: 'T' }]);
  });

  it('report an approved workbench as approved beside other drafts', () => {
    const row = createProductionRow(1);
    let table = approveProductionTable(forkProductionDraft(updateProductionDraft(createProductionTable(1), { rows: [row] }, 1), 2), 3);
    table = { ...table, productionByRowId: { [row.id]: { rowId: row.id, plannedRevisionId: row.shotRevisionId, status: 'review', relationIds: [], taskIds: [], resultRefs: [], estimatedCost: null, actualCost: null, updatedAt: 0 } } };
    const passport = buildNodePassport(node('w', 'storyboardWorkbenchNode', table), []);
    expect(passport.lifecycleStatus).toBe('approved');
    expect(passport.warnings).toEqual(['1-video-candidates-awaiting-review']);
  });

  it('write every fingerprint as eight hexadecimal digits', () => {
    for (let i = 0; i < 200; i++) expect(contentFingerprint({ i })).toMatch(/^[0-9a-f]{8}$/);
  });

  it.each([
    ['groupNode', { canReadDetails: false, canUpdate: true, canRun: false }],
    ['exportImageNode', { canReadDetails: true, canUpdate: false, canRun: false }],
    ['videoGenNode', { canReadDetails: true, canUpdate: true, canRun: true }],
  ])('give %s its access rules', (type, access) => {
    expect(buildNodeTypePassport(type).agentAccess).toEqual({ canReadSummary: true, ...access });
  });
});
