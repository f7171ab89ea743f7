// The protection gate: each admission step's refusal, confirmation until the
// approval event, and the execution-entry availability report.
import { describe, expect, it } from 'vitest';

import { ActionProposalAdmission, capability_execution_availability, zezazeExecutionEntries, type ActionBoundary } from './admission';
import type { CapabilityEntry } from '../../contracts/capabilityCatalog';
import type { ActionConclusion, ActionProposal } from '../coordination/coordinationExecutor';
import type { FactPacket } from '../thread/turnInput';

const catalog: Record<string, CapabilityEntry> = {
  'zezaze.note.create': { id: 'zezaze.note.create', operation: 'create' },
  'zezaze.note.patch': { id: 'zezaze.note.patch', operation: 'update' },
  'zezaze.node.delete': { id: 'zezaze.node.delete', operation: 'delete' },
  'zezaze.creative-document.derive': { id: 'zezaze.creative-document.derive', operation: 'derive' },
  'zezaze.agent-change.undo': { id: 'zezaze.agent-change.undo', operation: 'undo' },
  'zezaze.unbuilt': { id: 'zezaze.unbuilt', operation: 'update' },
};
const admission = new ActionProposalAdmission((id) => catalog[id]);

const boundary: ActionBoundary = {
  allowedOperations: ['create', 'update', 'delete', 'derive', 'undo'],
  forbiddenOperations: [],
  minExistingTargets: 0,
  maxExistingTargets: 2,
  constraints: [],
};
const note: FactPacket = { id: 'f1', scopeKind: 'zezaze', reference: 'n1', value: { lockedFields: ['title'] }, version: 'v1', observedAt: 1 };
const proposal = (fields: Partial<ActionProposal> = {}): ActionProposal => ({
  operation: 'update',
  targetIds: ['n1'],
  targetVersions: [{ targetId: 'n1', version: 'v1' }],
  toolIds: ['zezaze.note.patch'],
  changeScope: [{ targetId: 'n1', fields: ['content'] }],
  expectedChanges: [],
  forbiddenChanges: [],
  requiresConfirmation: false,
  requiredReceiptKinds: [],
  ...fields,
});
const conclusion = (...proposals: ActionProposal[]): ActionConclusion => ({ conclusionId: 'c', result: { kind: 'action-proposal', proposals } });
const outcome = (result: ReturnType<ActionProposalAdmission['admit']>) => (result.status === 'rejected' ? result.reasonCode : result.status);

describe('ActionProposalAdmission', () => {
  it('names the action after the conclusion, refusing none or several proposals at once', () => {
    expect(admission.admit({ conclusionId: 'c', result: { kind: 'answer' } }, [note], boundary)).toEqual({ status: 'rejected', actionId: 'c:none', reasonCode: 'no-action-proposal' });
    expect(admission.admit(conclusion(proposal(), proposal()), [note], null)).toEqual({ status: 'rejected', actionId: 'c:multiple', reasonCode: 'multiple-action-proposals' });
  });

  it.each([
    ['an update of an observed, current target', proposal(), boundary, 'admitted'],
    ['no boundary', proposal(), null, 'missing-action-boundary'],
    ['a forbidden operation', proposal(), { ...boundary, forbiddenOperations: ['update'] }, 'operation-outside-user-boundary'],
    ['a repeated tool id', proposal({ toolIds: ['zezaze.note.patch', 'zezaze.note.patch'] }), boundary, 'missing-tool-capability'],
    ['an unknown capability', proposal({ toolIds: ['zezaze.nope'] }), boundary, 'unsupported-tool-capability'],
    ['a capability without an execution entry', proposal({ toolIds: ['zezaze.unbuilt'] }), boundary, 'execution-entry-unavailable'],
    ['a capability of another operation', proposal({ toolIds: ['zezaze.note.create'] }), boundary, 'unsupported-tool-capability'],
    ['too many existing targets', proposal(), { ...boundary, maxExistingTargets: 0 }, 'existing-target-count-outside-user-boundary'],
    ['a create without targets', proposal({ operation: 'create', toolIds: ['zezaze.note.create'], targetIds: [], targetVersions: [], changeScope: [] }), boundary, 'admitted'],
    ['a create naming a target', proposal({ operation: 'create', toolIds: ['zezaze.note.create'] }), boundary, 'invalid-create-targets'],
    ['an undo with a target', proposal({ operation: 'undo', toolIds: ['zezaze.agent-change.undo'] }), boundary, 'invalid-create-targets'],
    ['a repeated target', proposal({ targetIds: ['n1', 'n1'] }), boundary, 'duplicate-target'],
    ['a missing version', proposal({ targetVersions: [] }), boundary, 'missing-target-version'],
    ['an unobserved target', proposal({ targetIds: ['n2'], targetVersions: [{ targetId: 'n2', version: 'v1' }], changeScope: [{ targetId: 'n2', fields: ['content'] }] }), boundary, 'unobserved-target'],
    ['a stale version', proposal({ targetVersions: [{ targetId: 'n1', version: 'v0' }] }), boundary, 'stale-target-version'],
    ['a locked field on update', proposal({ changeScope: [{ targetId: 'n1', fields: ['title'] }] }), boundary, 'locked-field'],
    ['a locked field on derive', proposal({ operation: 'derive', toolIds: ['zezaze.creative-document.derive'], changeScope: [{ targetId: 'n1', fields: ['title'] }] }), boundary, 'admitted'],
    ['every field', proposal({ operation: 'derive', toolIds: ['zezaze.creative-document.derive'], changeScope: [{ targetId: 'n1', fields: ['*'] }] }), boundary, 'locked-field'],
    ['a target without change scope', proposal({ changeScope: [] }), boundary, 'invalid-change-scope'],
  ])('%s → %s', (_name, p, b, expected) => {
    expect(outcome(admission.admit(conclusion(p), [note], b))).toBe(expected);
  });

  it('needs the approval of its action before a delete is admitted', () => {
    const remove = proposal({ operation: 'delete', toolIds: ['zezaze.node.delete'] });
    const waiting = admission.admit(conclusion(remove), [note], boundary);
    expect(waiting).toMatchObject({ status: 'confirmation-required', actionId: 'c:0', proposal: { requiresConfirmation: true }, observedTargetFacts: [note] });
    const approval: FactPacket = { id: 'fact:confirmation:c:0', scopeKind: 'event', reference: 'c:0', value: { actionId: 'c:0', decision: 'approved' }, observedAt: 2 };
    expect(admission.admit(conclusion(remove), [note, approval], boundary).status).toBe('admitted');
  });

  it('reports every listed capability available and an unlisted one blocked', () => {
    const all = (id: string): CapabilityEntry => ({ id, operation: 'create' });
    expect(zezazeExecutionEntries).toHaveLength(55);
    expect(zezazeExecutionEntries.every((id) => capability_execution_availability(id, all).executionEntry === 'available')).toBe(true);
    expect(capability_execution_availability('zezaze.unbuilt', (id) => catalog[id])).toEqual({
      capabilityId: 'zezaze.unbuilt',
      productSupported: true,
      executionEntry: 'unavailable',
      blockingReason: 'execution-entry-unavailable',
    });
  });
});
