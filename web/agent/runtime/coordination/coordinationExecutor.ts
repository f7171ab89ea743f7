// The coordination executor: the one object the agent panel drives after the
// model has spoken. It passes turns to the main brain, executes a confirmed
// action as one compiled, freshness-checked and recorded step, and delivers
// provider receipts into the thread.
import {
  build_coordination_decision,
  proposal_action,
  type CoordinationDecision,
  type ExecutionAvailability,
  type TargetVersionRef,
} from './coordinationDecision';
import { local_export_effect_outcome, type ExternalReceipt, type ReceiptFact } from '../records/externalEffects';
import { classify_failure_disposition, type FailureDisposition } from '../loop/failureDisposition';
import type { AgentRunResult } from '../loop/minimalAgentRunner';
import type { ContinuousMainBrain, MainBrainTurnInput, TurnEventOptions } from '../brain/mainBrain';
import { isRecord, isText } from '../records/recordChecks';
import type { AuthorizationGrant } from '../authorization/authorizationPolicy';
import type { GenerationAuthorization } from '../authorization/generationAuthorization';
import { mediaTaskSyncReconciler } from '../media/mediaResultSync';
import type { PendingActionStatus, VNextPendingAction } from '../records/recordStores';
import type { TaskNavigationLedger } from '../thread/taskNavigation';
import { build_action_input, merge_fact_packets, type FactPacket, type RawTurnInput, type VNextTurnInput } from '../thread/turnInput';
import type { AgentTurnEvent, TurnEventReceipt, TurnEventTrail } from '../thread/turnEvents';

export interface ActionProposal {
  operation: string;
  targetIds: string[];
  targetVersions: TargetVersionRef[];
  toolIds: string[];
  input?: unknown;
  changeScope?: { targetId: string; fields: string[] }[];
  expectedChanges: unknown[];
  forbiddenChanges: unknown[];
  requiresConfirmation: boolean;
  requiredReceiptKinds: string[];
}

export interface ActionConclusion {
  conclusionId: string;
  brainRole?: string;
  result: { kind: string; proposals?: ActionProposal[] };
  unresolved?: string[];
}

export interface ActionExecutionResult {
  receiptIds: string[];
  receiptFacts: ReceiptFact[];
}

export interface ReliableHandContract {
  requiredFreshFacts: string[];
  handKind: string;
}

export type FreshnessVerdict =
  | 'current'
  | 'user-goal-changed'
  | 'task-revision-changed'
  | 'authorization-policy-changed'
  | 'cost-fact-changed'
  | 'target-version-missing'
  | 'target-version-changed';

export class CoordinationActionExecutionError extends Error {
  override readonly name = 'CoordinationActionExecutionError';
  readonly disposition: FailureDisposition;
  readonly reasonCode: string;
  constructor(message: string) {
    super(message);
    this.disposition = classify_failure_disposition(message);
    this.reasonCode = message;
  }
}

// ---------------------------------------------------------------------------
// Compiling and judging a decision

const eventFactVersion = (input: VNextTurnInput, kind: string): string | undefined =>
  input.factPackets?.find((p) => p.scopeKind === 'event' && p.value.kind === kind && p.version !== undefined)?.version;

export function compile_coordination_decision(
  input: VNextTurnInput,
  conclusion: ActionConclusion,
  boundary: unknown,
  parts: { availability: (capabilityId: string) => ExecutionAvailability; handKind?: (capabilityId: string) => string | undefined },
): CoordinationDecision {
  const proposals = conclusion.result.kind === 'action-proposal' ? (conclusion.result.proposals ?? []) : [];
  if (proposals.length !== 1) throw new Error('coordination-action-proposal-not-singular');
  const proposal = proposals[0]!;
  if (proposal.toolIds.length !== 1) throw new Error('coordination-action-capability-not-singular');
  if (!isText(input.userMessage.fullText)) throw new Error('coordination-canonical-goal-missing');
  const capabilityId = proposal.toolIds[0]!;
  const awaiting = proposal.requiresConfirmation && input.cause !== 'user-confirmation';
  const kind = awaiting ? 'awaiting-authorization' : parts.handKind?.(capabilityId) === 'structural-maintenance' ? 'structural-maintenance' : 'execute';
  const fingerprint: CoordinationDecision['invalidationFingerprint'] = {
    messageId: input.userMessage.id,
    taskRevision: input.taskRevision,
    zezazeVersion: input.zezazeVersion,
    targetVersions: proposal.targetVersions,
  };
  const policyVersion = eventFactVersion(input, 'authorization-policy');
  if (policyVersion !== undefined) fingerprint.authorizationPolicyVersion = policyVersion;
  const costVersion = eventFactVersion(input, 'confirmation-quote');
  if (costVersion !== undefined) fingerprint.costFactVersion = costVersion;
  return build_coordination_decision({
    schemaVersion: 1,
    decisionId: `coordination:${conclusion.conclusionId}`,
    kind,
    state: awaiting ? 'waiting-authorization' : 'preparing',
    fullUserGoal: input.userMessage.fullText,
    action: proposal_action(proposal, capabilityId, parts.availability(capabilityId)),
    evidenceFactIds: (input.factPackets ?? []).map((p) => p.id),
    hardBoundary: boundary ?? undefined,
    verificationConditions: [
      're-read-current-facts-before-action',
      'read-back-real-receipts-after-action',
      ...proposal.requiredReceiptKinds.map((kind) => `receipt:${kind}`),
    ],
    unresolved: [...(conclusion.unresolved ?? [])],
    invalidationFingerprint: fingerprint,
  });
}

/**
 * The current policy and cost versions come from the caller (the settings' policy
 * fingerprint now, the execution preflight's quote), never from the input's own
 * facts, which the decision was compiled from and would always match.
 */
export function inspect_decision_freshness(
  decision: CoordinationDecision,
  input: VNextTurnInput,
  current: { authorizationPolicyVersion?: string; costFactVersion?: string },
): FreshnessVerdict {
  const fingerprint = decision.invalidationFingerprint;
  if (decision.fullUserGoal !== input.userMessage.fullText) return 'user-goal-changed';
  if (fingerprint.taskRevision !== input.taskRevision) return 'task-revision-changed';
  if (fingerprint.authorizationPolicyVersion !== undefined && fingerprint.authorizationPolicyVersion !== current.authorizationPolicyVersion) {
    return 'authorization-policy-changed';
  }
  if (fingerprint.costFactVersion !== undefined && fingerprint.costFactVersion !== current.costFactVersion) return 'cost-fact-changed';
  const versions = new Map<string, string>();
  for (const packet of input.factPackets ?? []) {
    if (packet.version !== undefined && !versions.has(packet.reference)) versions.set(packet.reference, packet.version);
  }
  for (const target of fingerprint.targetVersions) {
    const seen = versions.get(target.targetId);
    if (seen === undefined) return 'target-version-missing';
    if (seen !== target.version) return 'target-version-changed';
  }
  return 'current';
}

// ---------------------------------------------------------------------------
// Receipt facts of a confirmed action → timeline receipts

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.filter(isText) : []);
const versionsOf = (fact: ReceiptFact): string[] =>
  (fact.version ?? '')
    .split(',')
    .map((v) => v.trim())
    .filter((v) => v !== '');

function verificationOf(
  fact: ReceiptFact,
  source: 'confirmed-action-receipt' | 'local-export-receipt',
  targetIds: string[],
  revisionId: string | undefined,
): Record<string, unknown> | undefined {
  const receiptId = (fact.id ?? fact.reference ?? '').trim();
  const observedAt = fact.observedAt;
  const versions = versionsOf(fact);
  if (receiptId === '' || !Number.isSafeInteger(observedAt) || (observedAt as number) < 0 || versions.length === 0) return undefined;
  return {
    schemaVersion: 1,
    source,
    receiptId,
    observedAt,
    affectedTargetIds: targetIds,
    affectedRevisionIds: revisionId ? [revisionId] : versions,
  };
}

function withVerification(entry: TurnEventReceipt, verification: Record<string, unknown> | undefined): TurnEventReceipt {
  if (verification) entry.verificationReceipt = verification;
  entry.verificationState = verification ? 'verified' : 'unverified';
  return entry;
}

export function confirmed_action_receipts(input: {
  receiptFacts: readonly ReceiptFact[];
  fallbackActionId: string;
  submittedMediaKind?: string;
}): TurnEventReceipt[] {
  const entries: TurnEventReceipt[] = [];
  input.receiptFacts.forEach((fact, position) => {
    const value = fact.value;
    if (!isRecord(value) || !isText(value.targetId)) return;
    const targetId = value.targetId;
    const actionId = isText(value.actionId) ? value.actionId : input.fallbackActionId;
    const related = textList(value.relatedTargetIds);
    const revisionId = isText(value.revisionId) ? value.revisionId : undefined;
    const base = (status: TurnEventReceipt['status'], kind: TurnEventReceipt['kind']): TurnEventReceipt => {
      const entry: TurnEventReceipt = { actionId, targetId, status, kind };
      if (revisionId) entry.revisionId = revisionId;
      return entry;
    };
    const failed = value.status === 'failed' || value.status === 'uncertain';
    switch (value.kind) {
      case 'review': {
        if (value.decision !== 'accepted' && value.decision !== 'rejected') return;
        entries.push({ ...base('succeeded', 'review'), reviewDecision: value.decision });
        return;
      }
      case 'zezaze-mutation': {
        if (value.status !== 'succeeded') return;
        const entry = base('succeeded', 'zezaze-mutation');
        if (value.created === true) entry.created = true;
        if (value.deleted === true) entry.deleted = true;
        if (related.length > 0) entry.relatedTargetIds = related;
        entries.push(withVerification(entry, verificationOf(fact, 'confirmed-action-receipt', [targetId, ...related], revisionId)));
        return;
      }
      case 'local-export': {
        if (failed) {
          entries.push({ ...base(value.status as 'failed' | 'uncertain', 'local-export'), issue: isText(value.issue) ? value.issue : 'local-export-write-failed' });
          return;
        }
        const complete =
          value.status === 'succeeded' &&
          isText(value.packageName) &&
          typeof value.copiedAssetCount === 'number' &&
          typeof value.missingAssetCount === 'number' &&
          typeof value.exportedAt === 'number';
        if (!complete) return;
        const entry = base('succeeded', 'local-export');
        Object.assign(entry, {
          packageName: value.packageName,
          copiedAssetCount: value.copiedAssetCount,
          missingAssetCount: value.missingAssetCount,
          exportedAt: value.exportedAt,
          effectOutcome: local_export_effect_outcome({
            actionId,
            targetId,
            packageName: value.packageName as string,
            copiedAssetCount: value.copiedAssetCount as number,
            missingAssetCount: value.missingAssetCount as number,
            observedAt: fact.observedAt,
          }),
        });
        entries.push(withVerification(entry, verificationOf(fact, 'local-export-receipt', [targetId], revisionId)));
        return;
      }
      case 'external-submission': {
        const submitted = value.status === 'succeeded' && value.submitted === true;
        if (!submitted && !failed) return;
        const entry: TurnEventReceipt = submitted
          ? { actionId, targetId, status: 'succeeded', kind: 'external-submission', submitted: true, externalStatus: 'submitted' }
          : {
              actionId,
              targetId,
              status: value.status as 'failed' | 'uncertain',
              kind: 'external-submission',
              issue: isText(value.issue) ? value.issue : 'provider-submission-failed',
            };
        const mediaKind = input.submittedMediaKind ?? (isText(value.mediaKind) ? value.mediaKind : undefined);
        if (mediaKind) entry.mediaKind = mediaKind;
        entry.batchIndex = Number.isInteger(value.batchIndex) ? value.batchIndex : position;
        if (isText(value.providerTaskId)) entry.providerTaskId = value.providerTaskId;
        if (related.length > 0) entry.relatedTargetIds = related;
        entries.push(entry);
        return;
      }
    }
  });
  return entries;
}

// ---------------------------------------------------------------------------
// The executor

export interface CoordinationExecutorParts {
  mainBrain: Pick<ContinuousMainBrain, 'submit' | 'hasActiveTurn' | 'cancel' | 'deliverExternalReceipt'>;
  perception: {
    readTargets(projectId: string, targetIds: string[]): Promise<FactPacket[]>;
    readCurrentZezaze(projectId: string): Promise<FactPacket[]>;
  };
  hands: { reliableHandFor(capabilityId: string): ReliableHandContract | undefined };
  actions: { execute(input: VNextTurnInput, conclusion: ActionConclusion, signal: AbortSignal, boundary: unknown): Promise<ActionExecutionResult> };
  availability: (capabilityId: string) => ExecutionAvailability;
  /** The policy fingerprint of the settings as they are now. */
  currentAuthorizationPolicyVersion: () => string | undefined;
  /** The quote version the execution's price preflight sees now. */
  currentCostFactVersion: (input: VNextTurnInput, decision: CoordinationDecision) => Promise<string | undefined>;
  ledger: TurnEventTrail;
  navigation: TaskNavigationLedger;
  pendingActions: {
    load(projectId: string, threadId: string, actionId: string): Promise<{ turnId: string } | null>;
    listAwaiting?(projectId: string, threadId: string): Promise<VNextPendingAction[]>;
    resolve?(projectId: string, threadId: string, actionId: string, status: PendingActionStatus, resolvedAt: number): Promise<VNextPendingAction | null>;
  };
  authorizations?: {
    list(projectId: string, threadId: string): Promise<AuthorizationGrant[]>;
    revoke(projectId: string, threadId: string, grantId: string, revokedAt: number): Promise<AuthorizationGrant | null>;
  };
  externalReceipts: {
    listUndelivered(projectId: string, threadId: string): Promise<ExternalReceipt[]>;
    markDelivered(projectId: string, threadId: string, receiptId: string, deliveredAt: number): Promise<boolean>;
  };
  /** The media result sync of the thread's agent generations; the page's shared reconciler unless given. */
  externalMediaSync?: { reconcile(projectId: string, threadId: string, nodeId?: string): Promise<unknown> };
  /** The cost side (grants, usages, settlements) of paid generations. */
  settlements?: GenerationAuthorization;
  now?: () => number;
  newId?: () => string;
  warn?: (message: string, detail?: unknown) => void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** What the receipt delivery and the media sync of a thread use. */
export type ExternalMediaSyncParts = Pick<CoordinationExecutorParts, 'pendingActions' | 'externalReceipts' | 'externalMediaSync' | 'settlements' | 'now' | 'newId'> & {
  mainBrain: Pick<ContinuousMainBrain, 'deliverExternalReceipt'>;
};

export class ExternalReceiptDelivery {
  constructor(private readonly parts: ExternalMediaSyncParts) {}

  async deliver(scope: { projectId: string; threadId: string }, options: TurnEventOptions = {}): Promise<number> {
    const { parts } = this;
    const now = parts.now ?? Date.now;
    let delivered = 0;
    for (const receipt of await parts.externalReceipts.listUndelivered(scope.projectId, scope.threadId)) {
      const pending = await parts.pendingActions.load(scope.projectId, scope.threadId, receipt.actionId);
      const namedTurn = receipt.originTurnId ?? pending?.turnId;
      await parts.mainBrain.deliverExternalReceipt(
        {
          projectId: scope.projectId,
          threadId: scope.threadId,
          turnId: namedTurn ?? (parts.newId ?? (() => crypto.randomUUID()))(),
          receipt,
          bindToExistingTurn: namedTurn !== undefined,
        },
        options,
      );
      if (await parts.externalReceipts.markDelivered(scope.projectId, scope.threadId, receipt.receiptId, now())) delivered += 1;
    }
    return delivered;
  }
}

/**
 * A thread's external media: finished provider tasks become receipts on the
 * canvas, undelivered receipts reach the conversation, then the grants'
 * usages are settled.
 */
export class ExternalMediaSynchronizer {
  private readonly delivery: ExternalReceiptDelivery;

  constructor(private readonly parts: ExternalMediaSyncParts) {
    this.delivery = new ExternalReceiptDelivery(parts);
  }

  async deliverExternalReceipts(scope: { projectId: string; threadId: string }, options?: TurnEventOptions): Promise<number> {
    const delivered = await this.delivery.deliver(scope, options);
    await this.parts.settlements?.reconcileAuthorizationSettlements(scope.projectId, scope.threadId);
    return delivered;
  }

  reconcileExternalMedia(projectId: string, threadId: string, nodeId?: string): Promise<unknown> {
    return (this.parts.externalMediaSync ?? mediaTaskSyncReconciler).reconcile(projectId, threadId, nodeId);
  }

  async synchronizeExternalMediaAndDeliverReceipts(
    scope: { projectId: string; threadId: string; modelId?: string },
    options?: TurnEventOptions,
  ): Promise<{ reconciliation: unknown; delivered: number }> {
    const reconciliation = await this.reconcileExternalMedia(scope.projectId, scope.threadId);
    const delivered = await this.deliverExternalReceipts(scope, options);
    return { reconciliation, delivered };
  }
}

export class CoordinationExecutor {
  private readonly media: ExternalMediaSynchronizer;
  private readonly now: () => number;
  private readonly warn: (message: string, detail?: unknown) => void;

  constructor(private readonly parts: CoordinationExecutorParts) {
    this.media = new ExternalMediaSynchronizer(parts);
    this.now = parts.now ?? Date.now;
    this.warn = parts.warn ?? ((message, detail) => console.warn(message, detail));
  }

  submit(input: MainBrainTurnInput, options?: TurnEventOptions): Promise<AgentRunResult> {
    return this.parts.mainBrain.submit(input, options);
  }

  hasActiveTurn(projectId: string, threadId: string, turnId: string): boolean {
    return this.parts.mainBrain.hasActiveTurn(projectId, threadId, turnId);
  }

  cancel(projectId: string, threadId: string, turnId: string): void {
    this.parts.mainBrain.cancel(projectId, threadId, turnId);
  }

  createActionInput(raw: RawTurnInput): Promise<VNextTurnInput> {
    return build_action_input(raw, this.parts.perception, { now: this.now });
  }

  listAwaitingActions(projectId: string, threadId: string): Promise<VNextPendingAction[]> {
    return this.need(this.parts.pendingActions.listAwaiting, 'pendingActions.listAwaiting').call(this.parts.pendingActions, projectId, threadId);
  }

  resolvePendingAction(projectId: string, threadId: string, actionId: string, status: PendingActionStatus, resolvedAt: number) {
    return this.need(this.parts.pendingActions.resolve, 'pendingActions.resolve').call(this.parts.pendingActions, projectId, threadId, actionId, status, resolvedAt);
  }

  listAuthorizationGrants(projectId: string, threadId: string): Promise<AuthorizationGrant[]> {
    return this.need(this.parts.authorizations, 'authorizations').list(projectId, threadId);
  }

  revokeAuthorizationGrant(projectId: string, threadId: string, grantId: string, revokedAt: number) {
    return this.need(this.parts.authorizations, 'authorizations').revoke(projectId, threadId, grantId, revokedAt);
  }

  /** The cost side of paid generations (grants, usages, settlements, overview). */
  get generationAuthorization(): GenerationAuthorization {
    return this.need(this.parts.settlements, 'settlements');
  }

  private need<T>(part: T | undefined, name: string): T {
    if (part === undefined) throw new Error(`coordination-executor-part-missing:${name}`);
    return part;
  }

  appendTimelineEvent(event: AgentTurnEvent): Promise<void> {
    return this.parts.ledger.append(event);
  }

  recordTaskNavigationConfirmation(input: Parameters<TaskNavigationLedger['recordUserConfirmation']>[0]) {
    return this.parts.navigation.recordUserConfirmation(input);
  }

  failureDispositionFor(error: unknown): FailureDisposition | undefined {
    return error instanceof CoordinationActionExecutionError ? error.disposition : undefined;
  }

  failureReasonCodeFor(error: unknown): string | undefined {
    return error instanceof CoordinationActionExecutionError ? error.reasonCode : undefined;
  }

  private compile(input: VNextTurnInput, conclusion: ActionConclusion, boundary: unknown, resumed?: CoordinationDecision): CoordinationDecision {
    const decision = compile_coordination_decision(input, conclusion, boundary, {
      availability: this.parts.availability,
      handKind: (id) => this.parts.hands.reliableHandFor(id)?.handKind,
    });
    if (!resumed) return decision;
    if (resumed.fullUserGoal !== input.userMessage.fullText || resumed.action.capabilityId !== decision.action.capabilityId) {
      throw new Error('resumed-coordination-evidence-action-mismatch');
    }
    const same = new Set(resumed.action.targetIds);
    if (same.size !== new Set(decision.action.targetIds).size || !decision.action.targetIds.every((id) => same.has(id))) {
      throw new Error('resumed-coordination-evidence-target-mismatch');
    }
    if (resumed.professionalGuidance) decision.professionalGuidance = structuredClone(resumed.professionalGuidance);
    if (resumed.professionalConsultations) decision.professionalConsultations = this.rejudge(resumed.professionalConsultations, input);
    return build_coordination_decision(decision);
  }

  /** A consultation whose referenced objects moved becomes reference-only. */
  private rejudge(records: NonNullable<CoordinationDecision['professionalConsultations']>, input: VNextTurnInput) {
    const current = new Map((input.factPackets ?? []).filter((p) => p.version !== undefined).map((p) => [p.reference, p.version!]));
    return records.map((record) => {
      const stale = new Map(record.staleObjectVersionReferences.map((ref) => [`${ref.objectId}@${ref.version}`, ref]));
      const refs = (record.result.objectVersionReferences as { objectId: string; version: string }[] | undefined) ?? [];
      for (const ref of refs) {
        const seen = current.get(ref.objectId);
        if (seen !== undefined && seen !== ref.version) stale.set(`${ref.objectId}@${ref.version}`, { ...ref });
      }
      const staleList = [...stale.values()];
      return {
        ...structuredClone(record),
        staleObjectVersionReferences: staleList,
        freshness: record.freshness === 'reference-only' || staleList.length > 0 ? ('reference-only' as const) : ('current' as const),
      };
    });
  }

  private async record(input: VNextTurnInput, decision: CoordinationDecision, stage: string): Promise<void> {
    await this.parts.ledger.append({
      eventId: `${decision.decisionId}:${stage}`,
      projectId: input.projectId,
      threadId: input.threadId,
      turnId: input.turnId,
      occurredAt: this.now(),
      kind: 'coordination-decision-recorded',
      role: 'action',
      conclusionId: decision.decisionId.replace(/^coordination:/, ''),
      sourceMessageId: input.userMessage.id,
      visibleToUser: false,
      coordinationDecision: decision,
    });
  }

  private async refresh(input: VNextTurnInput, decision: CoordinationDecision, hand: ReliableHandContract): Promise<VNextTurnInput> {
    if (hand.requiredFreshFacts.includes('user-selected-destination') && !isText(input.handoffExportDirectory)) {
      throw new Error('missing-fresh-fact:user-selected-destination');
    }
    const read: FactPacket[] = [];
    const targets = decision.action.targetIds;
    if (targets.length > 0) read.push(...(await this.parts.perception.readTargets(input.projectId, targets)));
    if (hand.requiredFreshFacts.includes('structure')) read.push(...(await this.parts.perception.readCurrentZezaze(input.projectId)));
    if (read.length === 0) return input;
    return { ...input, factPackets: merge_fact_packets(input.factPackets ?? [], read) };
  }

  async executeReliableAction(
    input: VNextTurnInput,
    conclusion: ActionConclusion,
    signal: AbortSignal,
    boundary?: unknown,
    resumed?: CoordinationDecision,
  ): Promise<ActionExecutionResult> {
    let decision: CoordinationDecision | undefined;
    let current = input;
    try {
      decision = this.compile(input, conclusion, boundary, resumed);
      const capabilityId = decision.action.capabilityId;
      const hand = this.parts.hands.reliableHandFor(capabilityId);
      if (!hand) throw new Error(`reliable-hand-not-registered:${capabilityId}`);
      current = await this.refresh(input, decision, hand);
      decision = this.compile(current, conclusion, boundary, resumed);
      const verdict = inspect_decision_freshness(decision, current, {
        authorizationPolicyVersion: this.parts.currentAuthorizationPolicyVersion(),
        costFactVersion: await this.parts.currentCostFactVersion(current, decision),
      });
      if (verdict !== 'current') throw new Error(`coordination-decision-invalidated:${verdict}`);
      await this.record(current, decision, 'prepared');
      await this.record(current, { ...decision, state: 'executing' }, 'executing');
      const result = await this.parts.actions.execute(current, conclusion, signal, boundary);
      await this.record(current, { ...decision, state: 'readback' }, 'readback');
      return result;
    } catch (error) {
      const message = messageOf(error);
      if (decision) {
        try {
          await this.record(current, { ...decision, state: 'failed-replan', unresolved: [...decision.unresolved, `execution-failure:${message}`] }, 'failed');
        } catch (recordFailure) {
          this.warn('[canvas-agent-coordination] failed to persist failure lifecycle', recordFailure);
        }
      }
      throw new CoordinationActionExecutionError(message);
    }
  }

  deliverExternalReceipts(scope: { projectId: string; threadId: string }, options?: TurnEventOptions): Promise<number> {
    return this.media.deliverExternalReceipts(scope, options);
  }

  reconcileExternalMedia(projectId: string, threadId: string, nodeId?: string): Promise<unknown> {
    return this.media.reconcileExternalMedia(projectId, threadId, nodeId);
  }

  synchronizeExternalMediaAndDeliverReceipts(
    scope: { projectId: string; threadId: string; modelId?: string },
    options?: TurnEventOptions,
  ): Promise<{ reconciliation: unknown; delivered: number }> {
    return this.media.synchronizeExternalMediaAndDeliverReceipts(scope, options);
  }
}
