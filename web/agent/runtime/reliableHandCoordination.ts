// The prepare / executing / readback / failed lifecycle the reliable hand wraps
// around each agent write: facts are re-read and targets checked before the
// write starts, and what the write really changed is read back after it.
import {
  build_coordination_decision,
  is_valid_consultation_record,
  type CoordinationDecision,
  type ExecutionAvailability,
  type ProfessionalConsultationRecord,
  type TargetVersionRef,
} from './coordinationDecision';
import { classify_failure_disposition } from './failureDisposition';
import { isRecord, isText } from './recordChecks';
import { is_valid_task_navigation_card, type TaskNavigationCard } from './threadContext';
import type { FactPacket } from './turnInput';

export interface ReliableHandCoordinationContext {
  projectId: string;
  threadId: string;
  turnId: string;
  sourceMessageId: string;
  canonicalMessage: string;
  taskRevision: number;
  taskNavigationCard: TaskNavigationCard;
  professionalGuidance?(): { knowledgeReferences: string[]; skillIds: string[]; additionalPackageReason?: string };
  professionalConsultations?(): ProfessionalConsultationRecord[];
  readCurrentTargetVersion?(targetId: string): Promise<string | undefined>;
  readFreshActionFacts?(targetIds: string[], requiredFreshFacts: string[]): Promise<{ facts: FactPacket[]; refreshed: string[] }>;
  readCurrentAuthorizationPolicyVersion?(): string | undefined;
  readCurrentCostFactVersion?(): string | undefined;
  append(decision: CoordinationDecision, phase: string): Promise<void>;
}

export interface ReliableHandParts {
  reliableHandFor(capabilityId: string): { requiredFreshFacts: string[]; handKind: string } | undefined;
  availability(capabilityId: string): ExecutionAvailability;
}

export interface PrepareInput {
  capabilityId: string;
  operation: string;
  operationId: string;
  targetIds: string[];
  targetVersions: TargetVersionRef[];
  zezazeVersion: number;
  expectedChanges: unknown[];
  forbiddenChanges: unknown[];
  verificationConditions: string[];
}

const unique = (values: readonly string[]) => [...new Set(values)];
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class ReliableHandCoordination {
  constructor(
    private readonly context: ReliableHandCoordinationContext,
    private readonly parts: ReliableHandParts,
  ) {}

  private contract(capabilityId: string) {
    const contract = this.parts.reliableHandFor(capabilityId);
    if (!contract) throw new Error(`main-brain-reliable-hand-contract-missing:${capabilityId}`);
    return contract;
  }

  async prepare(input: PrepareInput): Promise<CoordinationDecision> {
    const { context } = this;
    const card = context.taskNavigationCard;
    if (card.projectId !== context.projectId || card.threadId !== context.threadId || card.currentGoal.statement !== context.canonicalMessage) {
      throw new Error('main-brain-reliable-hand-coordination-navigation-fact-mismatch');
    }
    const contract = this.contract(input.capabilityId);
    const fresh = context.readFreshActionFacts
      ? await context.readFreshActionFacts(input.targetIds, contract.requiredFreshFacts)
      : { facts: [], refreshed: [] };
    const missing = contract.requiredFreshFacts.filter((name) => !fresh.refreshed.includes(name));
    if (missing.length > 0) throw new Error(`main-brain-reliable-hand-missing-fresh-fact:${missing.join(',')}`);
    if (context.readCurrentTargetVersion) {
      for (const target of input.targetVersions) {
        const current = await context.readCurrentTargetVersion(target.targetId);
        if (current === undefined) throw new Error(`main-brain-reliable-hand-missing-fresh-target:${target.targetId}`);
        if (current !== target.version) throw new Error(`main-brain-reliable-hand-stale-target-version:${target.targetId}`);
      }
    }
    const fingerprint: CoordinationDecision['invalidationFingerprint'] = {
      messageId: context.sourceMessageId,
      taskRevision: context.taskRevision,
      zezazeVersion: input.zezazeVersion,
      targetVersions: input.targetVersions,
    };
    const policyVersion = context.readCurrentAuthorizationPolicyVersion?.();
    if (policyVersion) fingerprint.authorizationPolicyVersion = policyVersion;
    const costVersion = context.readCurrentCostFactVersion?.();
    if (costVersion) fingerprint.costFactVersion = costVersion;
    const guidance = context.professionalGuidance?.();
    const decision = build_coordination_decision({
      schemaVersion: 1,
      decisionId: `coordination:main-brain:${input.operationId}`,
      kind: contract.handKind === 'structural-maintenance' ? 'structural-maintenance' : 'execute',
      state: 'preparing',
      fullUserGoal: context.canonicalMessage,
      action: {
        capabilityId: input.capabilityId,
        executionAvailability: this.parts.availability(input.capabilityId),
        operation: input.operation,
        targetIds: input.targetIds,
        targetVersions: input.targetVersions,
        expectedChanges: input.expectedChanges,
        forbiddenChanges: input.forbiddenChanges,
        requiredReceiptKinds: ['zezaze-mutation'],
      },
      evidenceFactIds: unique([
        `task-navigation-card:${context.threadId}@${card.updatedAt}`,
        ...input.targetVersions.map((t) => `zezaze-object:${t.targetId}@${t.version}`),
        ...fresh.facts.map((f) => f.id),
      ]),
      professionalGuidance: guidance
        ? {
            selectedKnowledgeReferences: guidance.knowledgeReferences,
            selectedSkillIds: guidance.skillIds,
            ...(guidance.additionalPackageReason !== undefined ? { additionalPackageReason: guidance.additionalPackageReason } : {}),
          }
        : undefined,
      professionalConsultations: context.professionalConsultations?.(),
      verificationConditions: [
        're-read-current-facts-before-action',
        'read-back-real-receipts-after-action',
        ...contract.requiredFreshFacts.map((name) => `fresh-fact:${name}`),
        ...input.verificationConditions,
      ],
      unresolved: [],
      invalidationFingerprint: fingerprint,
    });
    await context.append(decision, 'prepared');
    return decision;
  }

  async executing(decision: CoordinationDecision): Promise<void> {
    await this.context.append({ ...decision, state: 'executing' }, 'executing');
  }

  async readback(decision: CoordinationDecision): Promise<void> {
    const contract = this.contract(decision.action.capabilityId);
    const partial = (condition: string, failure: string) =>
      this.context.append(
        {
          ...decision,
          state: 'partially-complete',
          verificationConditions: [...decision.verificationConditions, condition],
          unresolved: [...decision.unresolved, `post-action-readback-failure:${failure}`],
        },
        'readback',
      );
    let facts: FactPacket[];
    try {
      facts = this.context.readFreshActionFacts
        ? (await this.context.readFreshActionFacts(decision.action.targetIds, contract.requiredFreshFacts)).facts
        : [];
    } catch (error) {
      await partial('post-action-readback-unavailable', classify_failure_disposition(messageOf(error)));
      return;
    }
    const seen = new Set(facts.map((f) => f.reference));
    if (decision.action.operation !== 'delete' && !decision.action.targetIds.every((id) => seen.has(id))) {
      await partial('post-action-target-readback-incomplete', 'system-continue');
      return;
    }
    await this.context.append(
      {
        ...decision,
        state: 'readback',
        evidenceFactIds: unique([...decision.evidenceFactIds, ...facts.map((f) => f.id)]),
        verificationConditions: [...decision.verificationConditions, 're-read-current-facts-after-action', ...facts.map((f) => `post-action-fact:${f.id}`)],
      },
      'readback',
    );
  }

  async failed(decision: CoordinationDecision, error: unknown): Promise<void> {
    await this.context.append(
      { ...decision, state: 'failed-replan', unresolved: [...decision.unresolved, `execution-failure:${classify_failure_disposition(messageOf(error))}`] },
      'failed',
    );
  }
}

const coordinationFactKinds = new Set(['zezaze-object', 'zezaze-relationship', 'external-task', 'authorization', 'cost', 'external-receipt', 'error', 'undo']);

export interface CoordinationFact {
  kind: string;
  reference: string;
  version?: string;
  objectId?: string;
}

export interface CoordinationContext {
  schemaVersion: 1;
  projectId: string;
  threadId: string;
  turnId: string;
  fullUserGoal: string;
  taskNavigation: TaskNavigationCard;
  readFacts: CoordinationFact[];
  authorizationAndCostFacts: CoordinationFact[];
  riskPolicyFacts: CoordinationFact[];
  professionalConsultations: ProfessionalConsultationRecord[];
}

function validFacts(value: unknown): value is CoordinationFact[] {
  if (!Array.isArray(value)) return false;
  const keys = new Set<string>();
  for (const fact of value) {
    if (!isRecord(fact) || !coordinationFactKinds.has(fact.kind as string) || !isText(fact.reference)) return false;
    if ((fact.version !== undefined && !isText(fact.version)) || (fact.objectId !== undefined && !isText(fact.objectId))) return false;
    const key = JSON.stringify([fact.kind, fact.reference, fact.version ?? null, fact.objectId ?? null]);
    if (keys.has(key)) return false;
    keys.add(key);
  }
  return true;
}

/** A checked copy of a coordination context. */
export function build_coordination_context(candidate: unknown): CoordinationContext {
  const c = isRecord(candidate) ? candidate : {};
  const valid =
    c.schemaVersion === 1 &&
    ['projectId', 'threadId', 'turnId', 'fullUserGoal'].every((key) => isText(c[key])) &&
    is_valid_task_navigation_card(c.taskNavigation) &&
    c.taskNavigation.projectId === c.projectId &&
    c.taskNavigation.threadId === c.threadId &&
    validFacts(c.readFacts) &&
    validFacts(c.authorizationAndCostFacts) &&
    validFacts(c.riskPolicyFacts) &&
    Array.isArray(c.professionalConsultations) &&
    c.professionalConsultations.every(is_valid_consultation_record);
  if (!valid) throw new Error('coordination-context-invalid');
  return structuredClone(candidate) as CoordinationContext;
}
