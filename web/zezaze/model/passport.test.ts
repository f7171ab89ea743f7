// Node passports: fingerprints that follow content and stay eight digits,
// lifecycle of approved documents, type access rules, requests and the queue.
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ZezazeNode } from './types';
import { approveCreativeDocument, approveProductionTable, createCreativeDocument, createProductionRow, createProductionTable, forkProductionDraft, updateCreativeDraft, updateProductionDraft } from '../../production/model';
import {
  buildDocumentContinuationRequest,
  buildNodePassport,
  buildNodeTypePassport,
  buildStoryboardShotRevisionRequest,
  contentFingerprint,
  zezazeNodeRequestQueue,
} from './passport';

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

describe('agent requests', () => {
  it('refuse the wrong node, a blank instruction and a missing shot', () => {
    const row = createProductionRow(1);
    const workbench = node('w', 'storyboardWorkbenchNode', updateProductionDraft(createProductionTable(1), { rows: [row] }, 1));
    expect(() => buildDocumentContinuationRequest('p', workbench, [])).toThrow('A document-continuation request must start from a creative document.');
    expect(() => buildStoryboardShotRevisionRequest('p', node('t', 'textNode', {}), [], row.id, 'x')).toThrow('A storyboard revision request must start from a workbench node.');
    expect(() => buildStoryboardShotRevisionRequest('p', workbench, [], row.id, '  ')).toThrow('A storyboard revision request needs an instruction.');
    expect(() => buildStoryboardShotRevisionRequest('p', workbench, [], 'gone', 'x')).toThrow('The storyboard shot no longer exists.');
    const request = buildStoryboardShotRevisionRequest('p', workbench, [], row.id, ' tighter ', 9);
    expect(request).toMatchObject({ action: 'revise-storyboard-shot', userInstruction: 'tighter', createdAt: 9, scope: { kind: 'workbench-shot', rowId: row.id } });
  });

  it('queue per project, tell listeners before opening the agent panel', () => {
    const order: string[] = [];
    const stop = zezazeNodeRequestQueue.subscribe(() => order.push('listener'));
    const opened = (e: Event) => order.push(`open:${(e as CustomEvent).detail.panelId}`);
    window.addEventListener('sidebar:open-panel', opened);
    const doc = node('d', 'creativeScriptNode', createCreativeDocument('shot-script'));
    const request = buildDocumentContinuationRequest('p1', doc, []);
    zezazeNodeRequestQueue.enqueue(request);
    expect(order).toEqual(['listener', 'open:zezazeAgent']);
    expect(zezazeNodeRequestQueue.pendingForProject('p1')).toEqual([request]);
    expect(zezazeNodeRequestQueue.pendingForProject('p2')).toEqual([]);
    expect(JSON.parse(request.contentSnapshot).shots).toHaveLength(3);
    zezazeNodeRequestQueue.resolve(request.id);
    expect(zezazeNodeRequestQueue.pendingForProject('p1')).toEqual([]);
    stop();
    window.removeEventListener('sidebar:open-panel', opened);
  });
});
