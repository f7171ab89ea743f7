// The protection gate before any agent change: one proposal inside the user's
// boundary, one registered capability that really performs its operation,
// targets observed at their current versions, no locked field touched; and the
// capabilities that have an execution entry.
import type { CapabilityCatalog } from '../../contracts/capabilityCatalog';
import type { ExecutionAvailability } from '../coordination/coordinationDecision';
import type { ActionConclusion, ActionProposal } from '../coordination/coordinationExecutor';
import { isRecord } from '../records/recordChecks';
import type { FactPacket } from '../thread/turnInput';

export const confirmationOperations: ReadonlySet<string> = new Set(['delete', 'connect', 'submit', 'export', 'review', 'approve']);

export const zezazeExecutionEntries: readonly string[] = [
  'zezaze.agent-change.undo',
  'zezaze.agent-change.redo',
  'zezaze.continuity-standard.set',
  'zezaze.editable-content.duplicate',
  'zezaze.creative-document.derive',
  'zezaze.creative-document.specialized.create',
  'zezaze.project-handoff.create',
  'zezaze.project-handoff.export',
  'zezaze.node.move',
  'zezaze.nodes.layout',
  'zezaze.nodes.delete',
  'zezaze.group.create',
  'zezaze.group.patch',
  'zezaze.storyboard-draft.derive',
  'zezaze.storyboard-draft.patch',
  'zezaze.storyboard-draft.configure',
  'zezaze.storyboard-draft.preview-grid',
  'zezaze.image-draft.create',
  'zezaze.image-draft.configure',
  'zezaze.video-draft.create',
  'zezaze.music-draft.create',
  'zezaze.tts-draft.create',
  'media.image.submit',
  'media.storyboard.submit',
  'media.video.submit',
  'media.music.submit',
  'media.tts.submit',
  'zezaze.media-result.review',
  'zezaze.image.crop',
  'zezaze.video.trim',
  'zezaze.video-frame.extract',
  'zezaze.note.create',
  'zezaze.notes.batch-create',
  'zezaze.notes.batch-patch',
  'zezaze.note.patch',
  'zezaze.note.title.patch',
  'zezaze.generation-prompt.revise',
  'zezaze.generation-prompt.inplace-patch',
  'zezaze.creative-document.create',
  'zezaze.creative-document.patch',
  'zezaze.creative-document.approve',
  'zezaze.production-table.create',
  'zezaze.composition-workbench.create',
  'zezaze.production-table.import-spreadsheet',
  'zezaze.production-table.patch',
  'zezaze.production-table.append-rows',
  'zezaze.production-table.delete-row',
  'zezaze.production-table.downstream-image-draft.create',
  'zezaze.production-table.visual-composition-draft.create',
  'zezaze.production-table.presentation-draft.derive',
  'zezaze.production-table.approve',
  'zezaze.production-reference.migrate',
  'zezaze.node.delete',
  'zezaze.node.connect',
  'zezaze.node.disconnect',
];
const entrySet = new Set(zezazeExecutionEntries);

export const has_execution_entry = (capabilityId: string) => entrySet.has(capabilityId);

export function capability_execution_availability(capabilityId: string, catalog: CapabilityCatalog): ExecutionAvailability & { capabilityId: string } {
  const productSupported = catalog(capabilityId) !== undefined;
  const available = productSupported && has_execution_entry(capabilityId);
  const report: ExecutionAvailability & { capabilityId: string } = { capabilityId, productSupported, executionEntry: available ? 'available' : 'unavailable' };
  if (productSupported && !available) report.blockingReason = 'execution-entry-unavailable';
  return report;
}

export interface ActionBoundary {
  allowedOperations: string[];
  forbiddenOperations: string[];
  minExistingTargets: number;
  maxExistingTargets: number;
  constraints: string[];
}

export type AdmissionResult =
  | { status: 'rejected'; actionId: string; reasonCode: string }
  | { status: 'confirmation-required' | 'admitted'; actionId: string; proposal: ActionProposal; observedTargetFacts: FactPacket[] };

const blankOrRepeated = (ids: readonly string[]) => ids.some((id) => typeof id !== 'string' || id.trim() === '') || new Set(ids).size !== ids.length;

export class ActionProposalAdmission {
  constructor(private readonly catalog: CapabilityCatalog) {}

  admit(conclusion: ActionConclusion, facts: readonly FactPacket[], boundary?: ActionBoundary | null): AdmissionResult {
    const id = conclusion.conclusionId;
    const proposals = conclusion.result.kind === 'action-proposal' ? (conclusion.result.proposals ?? []) : [];
    if (proposals.length === 0) return { status: 'rejected', actionId: `${id}:none`, reasonCode: 'no-action-proposal' };
    if (proposals.length > 1) return { status: 'rejected', actionId: `${id}:multiple`, reasonCode: 'multiple-action-proposals' };
    const actionId = `${id}:0`;
    const reject = (reasonCode: string): AdmissionResult => ({ status: 'rejected', actionId, reasonCode });
    const proposal = proposals[0]!;
    if (!boundary) return reject('missing-action-boundary');
    if (!boundary.allowedOperations.includes(proposal.operation) || boundary.forbiddenOperations.includes(proposal.operation)) {
      return reject('operation-outside-user-boundary');
    }
    const toolIds = proposal.toolIds ?? [];
    if (toolIds.length === 0 || blankOrRepeated(toolIds)) return reject('missing-tool-capability');
    const capability = toolIds.length === 1 ? this.catalog(toolIds[0]!) : undefined;
    if (!capability) return reject('unsupported-tool-capability');
    if (capability_execution_availability(capability.id, this.catalog).executionEntry !== 'available') return reject('execution-entry-unavailable');
    if (capability.operation !== proposal.operation) return reject('unsupported-tool-capability');
    const targetIds = proposal.targetIds ?? [];
    const targetVersions = proposal.targetVersions ?? [];
    const changeScope = proposal.changeScope ?? [];
    const observedOnCreate = capability.allowsObservedFactTargetsOnCreate === true;
    const existing = proposal.operation === 'create' && observedOnCreate ? 0 : targetIds.length;
    if (existing < boundary.minExistingTargets || existing > boundary.maxExistingTargets) return reject('existing-target-count-outside-user-boundary');
    const needsConfirmation = confirmationOperations.has(proposal.operation) || capability.requiresConfirmation === true || proposal.requiresConfirmation;
    const answered: ActionProposal = { ...structuredClone(proposal), requiresConfirmation: needsConfirmation };
    const names = targetIds.length > 0 || targetVersions.length > 0 || changeScope.length > 0;
    const finish = (observed: FactPacket[]): AdmissionResult => {
      const approved = facts.some((f) => f.scopeKind === 'event' && isRecord(f.value) && f.value.actionId === actionId && f.value.decision === 'approved');
      return { status: needsConfirmation && !approved ? 'confirmation-required' : 'admitted', actionId, proposal: answered, observedTargetFacts: observed };
    };
    if (proposal.operation === 'undo' || proposal.operation === 'redo') return names ? reject('invalid-create-targets') : finish([]);
    if (proposal.operation === 'create') {
      if (names && !observedOnCreate) return reject('invalid-create-targets');
      if (!names) return finish([]);
    }
    if (targetIds.length === 0 || targetIds.some((t) => typeof t !== 'string' || t.trim() === '')) return reject('missing-target');
    if (new Set(targetIds).size !== targetIds.length) return reject('duplicate-target');
    if (targetVersions.length !== targetIds.length || targetVersions.some((v) => !v.targetId?.trim() || !v.version?.trim())) return reject('missing-target-version');
    if (new Set(targetVersions.map((v) => v.targetId)).size !== targetVersions.length) return reject('duplicate-target-version');
    const observed: FactPacket[] = [];
    for (const targetId of targetIds) {
      const fact = facts.find((f) => f.scopeKind === 'zezaze' && f.reference === targetId);
      if (!fact) return reject('unobserved-target');
      if (targetVersions.find((v) => v.targetId === targetId)?.version !== fact.version) return reject('stale-target-version');
      observed.push(fact);
    }
    for (const scope of changeScope) {
      const fields = scope.fields ?? [];
      if (!targetIds.includes(scope.targetId) || fields.length === 0 || blankOrRepeated(fields)) return reject('invalid-change-scope');
      const fact = observed.find((f) => f.reference === scope.targetId);
      if (!fact) return reject('unobserved-target');
      const locked = isRecord(fact.value) && Array.isArray(fact.value.lockedFields) ? fact.value.lockedFields : [];
      if (fields.some((field) => field === '*' || (proposal.operation !== 'derive' && locked.includes(field)))) return reject('locked-field');
    }
    if (!targetIds.every((t) => changeScope.some((scope) => scope.targetId === t))) return reject('invalid-change-scope');
    return finish(observed);
  }
}
