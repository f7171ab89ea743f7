// The prepare / executing / readback / failed lifecycle the reliable hand wraps
// around each agent write: facts are re-read and targets checked before the
// write starts, and what the write really changed is read back after it.
import {
  build_coordination_decision,
  proposal_action,
  is_valid_consultation_record,
  type CoordinationDecision,
  type ExecutionAvailability,
  type ProfessionalConsultationRecord,
  type TargetVersionRef,
} from '../coordination/coordinationDecision';
import { classify_failure_disposition } from '../loop/failureDisposition';
import { isRecord, isText } from '../records/recordChecks';
import { is_valid_task_navigation_card, type TaskNavigationCard } from '../thread/threadContext';
import type { VNextPendingAction } from '../records/recordStores';
import { merge_fact_packets, type FactPacket } from '../thread/turnInput';
import type { AgentTurnEvent } from '../thread/turnEvents';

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

type GuidanceSelection = ReturnType<NonNullable<ReliableHandCoordinationContext['professionalGuidance']>>;

function guidanceOf(guidance: GuidanceSelection | undefined): CoordinationDecision['professionalGuidance'] {
  if (!guidance) return undefined;
  return {
    selectedKnowledgeReferences: guidance.knowledgeReferences,
    selectedSkillIds: guidance.skillIds,
    ...(guidance.additionalPackageReason !== undefined ? { additionalPackageReason: guidance.additionalPackageReason } : {}),
  };
}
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
      professionalGuidance: guidanceOf(guidance),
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

export interface TurnCoordinationSources {
  input: { projectId: string; threadId: string; turnId: string; messageId: string; canonicalMessage: string; taskRevision: number };
  card: TaskNavigationCard | null;
  guidance?: () => GuidanceSelection;
  consultations?: (currentVersionOf: (objectId: string) => string | undefined) => ProfessionalConsultationRecord[];
  /** The version of a target's current fact, read synchronously for the consultations' freshness. */
  currentVersionOf(objectId: string): string | undefined;
  readTargets(projectId: string, ids: string[]): Promise<FactPacket[]>;
  readCurrentZezaze(projectId: string): Promise<FactPacket[]>;
  policyVersion(): string | undefined;
  ledger: { append(event: AgentTurnEvent): Promise<void> };
  now(): number;
}

/** A turn is coordinated only with a task revision, a goal and its navigation card. */
export function turn_coordination_context(sources: TurnCoordinationSources): ReliableHandCoordinationContext | undefined {
  const { input, card } = sources;
  if (!Number.isInteger(input.taskRevision) || input.taskRevision < 0 || !isText(input.canonicalMessage) || !card) return undefined;
  const { projectId, threadId } = input;
  return {
    projectId,
    threadId,
    turnId: input.turnId,
    sourceMessageId: input.messageId,
    canonicalMessage: input.canonicalMessage,
    taskRevision: input.taskRevision,
    taskNavigationCard: card,
    ...(sources.guidance ? { professionalGuidance: sources.guidance } : {}),
    ...(sources.consultations ? { professionalConsultations: () => sources.consultations!(sources.currentVersionOf) } : {}),
    readCurrentTargetVersion: async (targetId) => (await sources.readTargets(projectId, [targetId])).find((f) => f.reference === targetId)?.version,
    async readFreshActionFacts(targetIds, kinds) {
      const targets = targetIds.length > 0 ? await sources.readTargets(projectId, targetIds) : [];
      const canvas = kinds.includes('structure') ? await sources.readCurrentZezaze(projectId) : [];
      const versioned = targetIds.every((id) => targets.some((f) => f.reference === id && isText(f.version)));
      const refreshed = kinds.filter((kind) => (kind === 'structure' ? canvas.length > 0 : ['target-versions', 'locks', 'source-media'].includes(kind) && versioned));
      return { facts: merge_fact_packets(targets, canvas), refreshed };
    },
    readCurrentAuthorizationPolicyVersion: sources.policyVersion,
    append: (decision, stage) =>
      sources.ledger.append({
        eventId: `${decision.decisionId}:${stage}`,
        projectId,
        threadId,
        turnId: input.turnId,
        occurredAt: sources.now(),
        kind: 'coordination-decision-recorded',
        role: 'action',
        conclusionId: decision.decisionId.replace(/^coordination:/, ''),
        sourceMessageId: input.messageId,
        visibleToUser: false,
        coordinationDecision: decision,
      } as AgentTurnEvent),
  };
}

export interface PendingCoordinationInput {
  pending: VNextPendingAction;
  context: ReliableHandCoordinationContext | undefined;
  /** The canvas store's graphDataVersion when the action is saved. */
  zezazeVersion: number;
  professionalGuidance?: GuidanceSelection;
  professionalConsultations?: ProfessionalConsultationRecord[];
  availability(capabilityId: string): ExecutionAvailability;
}

interface PendingProposal {
  operation: string;
  targetIds: string[];
  targetVersions: TargetVersionRef[];
  toolIds: string[];
  expectedChanges: unknown[];
  forbiddenChanges: unknown[];
  requiresConfirmation: boolean;
  requiredReceiptKinds: string[];
}

/**
 * A pending action prepared inside a coordinated turn carries the decision that
 * waits for the user; the executor judges it again against the facts at confirmation.
 */
export function attach_pending_coordination(input: PendingCoordinationInput): VNextPendingAction {
  const { pending, context } = input;
  if (!context) return pending;
  const proposals = pending.conclusion.result.proposals as PendingProposal[];
  const proposal = proposals.length === 1 ? proposals[0] : undefined;
  const card = context.taskNavigationCard;
  const matches =
    proposal !== undefined &&
    proposal.toolIds.length === 1 &&
    proposal.requiresConfirmation === true &&
    pending.originalUserMessage?.id === context.sourceMessageId &&
    pending.originalUserMessage.fullText === context.canonicalMessage &&
    card.projectId === context.projectId &&
    card.threadId === context.threadId &&
    card.currentGoal.statement === context.canonicalMessage;
  if (!matches) throw new Error('main-brain-pending-action-coordination-context-mismatch');
  const capabilityId = proposal.toolIds[0]!;
  const quote = isRecord(pending.confirmationSummary) && isRecord(pending.confirmationSummary.quote) ? pending.confirmationSummary.quote : undefined;
  const decision = build_coordination_decision({
    schemaVersion: 1,
    decisionId: `coordination:${pending.conclusion.conclusionId}`,
    kind: 'awaiting-authorization',
    state: 'waiting-authorization',
    fullUserGoal: context.canonicalMessage,
    action: proposal_action(proposal, capabilityId, input.availability(capabilityId)),
    evidenceFactIds: [
      `task-navigation-card:${context.threadId}@${card.updatedAt}`,
      ...proposal.targetVersions.map((t) => `zezaze-object:${t.targetId}@${t.version}`),
      `pending-action:${pending.actionId}`,
      ...(quote?.status === 'available' ? [`pending-price-quote:${pending.actionId}`] : []),
    ],
    professionalGuidance: guidanceOf(input.professionalGuidance),
    professionalConsultations: input.professionalConsultations,
    hardBoundary: pending.actionBoundary,
    verificationConditions: [
      'preserve-exact-pending-action-before-confirmation',
      're-read-current-facts-before-action',
      'read-back-real-receipts-after-action',
      ...proposal.requiredReceiptKinds.map((kind) => `receipt:${kind}`),
    ],
    unresolved: [],
    invalidationFingerprint: {
      messageId: context.sourceMessageId,
      taskRevision: context.taskRevision,
      zezazeVersion: input.zezazeVersion,
      targetVersions: proposal.targetVersions,
    },
  });
  return { ...pending, coordinationDecision: decision };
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
