// The capability catalogue against the executable set and the real admission:
// operations, the confirmation rule, and observed-fact targets on create.
import { describe, expect, it } from 'vitest';

import { zezazeExecutionEntries } from '../runtime/authorization/admission';
import type { ActionProposal } from '../runtime/coordination/coordinationExecutor';
import { build_reliable_hand_registry, reliableHandFor } from '../runtime/hands/handRegistry';
import { brainRoleContracts, documentSectionGuidance, findBrainRoleContract, findZezazeCapability, zezazeCapabilityCatalog } from '../contracts/capabilityCatalog';
import { actionProposalAdmission } from './index';

const proposal = (toolId: string, operation: string, extra: Partial<ActionProposal> = {}): ActionProposal => ({
  operation,
  targetIds: [],
  targetVersions: [],
  toolIds: [toolId],
  input: {},
  changeScope: [],
  expectedChanges: [],
  forbiddenChanges: [],
  requiresConfirmation: false,
  requiredReceiptKinds: ['zezaze-mutation'],
  ...extra,
});
const boundary = (operation: string, count: number) => ({ allowedOperations: [operation], forbiddenOperations: [], minExistingTargets: count, maxExistingTargets: count, constraints: [] });
const fact = (reference: string, version: string) => ({ id: `f-${reference}`, scopeKind: 'zezaze', reference, version, value: {}, observedAt: 1 });
const admit = (p: ActionProposal, count: number, facts = [fact('d', 'v1')]) =>
  actionProposalAdmission.admit({ conclusionId: 'c', result: { kind: 'action-proposal', proposals: [p] } }, facts as never, boundary(p.operation, count));
const onTarget = (id: string, field: string) => ({ targetIds: [id], targetVersions: [{ targetId: id, version: 'v1' }], changeScope: [{ targetId: id, fields: [field] }] });

describe('catalogue', () => {
  it('holds exactly the 55 executable capabilities, with the 15 flagged ones', () => {
    expect(zezazeCapabilityCatalog).toHaveLength(55);
    expect(new Set(zezazeCapabilityCatalog.map((c) => c.id))).toEqual(new Set(zezazeExecutionEntries));
    expect(zezazeCapabilityCatalog.filter((c) => c.requiresConfirmation).map((c) => c.id)).toEqual([
      'zezaze.continuity-standard.set',
      'zezaze.project-handoff.export',
      'zezaze.nodes.layout',
      'zezaze.nodes.delete',
      'media.storyboard.submit',
      'zezaze.media-result.review',
      'zezaze.generation-prompt.inplace-patch',
      'zezaze.creative-document.approve',
      'zezaze.production-table.import-spreadsheet',
      'zezaze.production-table.delete-row',
      'zezaze.production-table.approve',
      'zezaze.production-reference.migrate',
      'zezaze.node.delete',
      'zezaze.node.connect',
      'zezaze.node.disconnect',
    ]);
    expect(zezazeCapabilityCatalog.filter((c) => c.allowsObservedFactTargetsOnCreate).map((c) => c.id)).toEqual(['zezaze.project-handoff.create']);
    for (const id of ['zezaze.creative-document.derive', 'zezaze.creative-document.specialized.create']) {
      expect(findZezazeCapability(id)!.instruction).toContain(documentSectionGuidance);
    }
  });

  it.each([
    ['zezaze.group.create', 'derive'],
    ['zezaze.node.disconnect', 'delete'],
    ['zezaze.production-table.import-spreadsheet', 'create'],
    ['zezaze.production-table.append-rows', 'update'],
    ['zezaze.agent-change.redo', 'redo'],
  ])('%s performs %s', (id, operation) => expect(findZezazeCapability(id)?.operation).toBe(operation));

  it('looks ids up exactly and knows nothing of the registry-only capabilities', () => {
    expect(findZezazeCapability('zezaze.storyboard-grid-result.split')).toBeUndefined();
    expect(findZezazeCapability('Zezaze.note.create')).toBeUndefined();
    expect(brainRoleContracts.map((c) => c.role)).toEqual(['commander', 'understanding', 'strategy', 'knowledge', 'perception', 'memory', 'action', 'verification', 'expression']);
    expect(findBrainRoleContract('brain.expression')?.allowedExecutionEngines).toEqual(['reuse', 'model']);
    for (const contract of brainRoleContracts) {
      for (const list of [contract.responsibilities, contract.prohibitions]) expect(list.length).toBeGreaterThanOrEqual(3);
    }
  });

  it('builds the registry of executable capabilities from its entries, the instruction as purpose', () => {
    const registry = build_reliable_hand_registry(findZezazeCapability);
    expect(registry).toHaveLength(58);
    expect(reliableHandFor('zezaze.node.delete')!.preconditions).toContain('explicit-confirmation');
    expect(reliableHandFor('zezaze.note.create')!.purpose).toBe(findZezazeCapability('zezaze.note.create')!.instruction);
  });
});

describe('admission over the catalogue', () => {
  it.each([
    ['a media submission without its own flag', proposal('media.image.submit', 'submit', { ...onTarget('d', 'generation'), input: { quantity: 1 } }), 1, 'confirmation-required'],
    ['a note creation', proposal('zezaze.note.create', 'create'), 0, 'admitted'],
    ['a crop of an observed image', proposal('zezaze.image.crop', 'derive', onTarget('d', 'derivedResult')), 1, 'admitted'],
    ['a flagged update', proposal('zezaze.nodes.layout', 'update', onTarget('d', 'position')), 1, 'confirmation-required'],
  ])('%s is %s', (_name, p, count, status) => expect(admit(p, count).status).toBe(status));

  it('counts the delivery audit of a hand-off create as no existing target, and refuses targets on any other create', () => {
    const audit = 'zezaze-delivery-audit:current';
    const handoff = proposal('zezaze.project-handoff.create', 'create', onTarget(audit, 'deliveryManifest'));
    expect(admit(handoff, 0, [fact(audit, 'v1')]).status).toBe('admitted');
    expect(admit(proposal('zezaze.note.create', 'create', onTarget('d', 'content')), 1)).toMatchObject({ status: 'rejected', reasonCode: 'invalid-create-targets' });
    expect(admit(proposal('zezaze.storyboard-grid-result.split', 'derive', onTarget('d', 'x')), 1)).toMatchObject({ reasonCode: 'unsupported-tool-capability' });
    expect(admit(proposal('zezaze.group.create', 'create'), 0)).toMatchObject({ reasonCode: 'unsupported-tool-capability' });
  });
});
