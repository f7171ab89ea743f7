// The append-only trail of a thread's turns: one strict event shape checked on
// the way into the host and again on the way out, and the recovery that closes
// turns an earlier run of the application left open.
import { agentRecordCommands } from '../../../shell/host/agentRecords';
import { is_valid_coordination_decision } from '../coordination/coordinationDecision';
import { isRecord, isText, isTime } from '../records/recordChecks';

export const turnEventKinds = [
  'turn-preparing',
  'turn-started',
  'brain-dispatched',
  'model-first-token',
  'brain-concluded',
  'brain-failed',
  'brain-public-updated',
  'expression-visible',
  'node-choice-requested',
  'node-choice-resolved',
  'commander-todo-updated',
  'turn-ended',
  'turn-cancelled',
  'turn-interrupted',
  'turn-superseded',
  'acceptance-recorded',
  'coordination-decision-recorded',
] as const;
export type TurnEventKind = (typeof turnEventKinds)[number];

export const terminalTurnEventKinds: ReadonlySet<string> = new Set(['turn-ended', 'turn-cancelled', 'turn-interrupted', 'turn-superseded']);

export const brainRoles = ['commander', 'understanding', 'strategy', 'knowledge', 'perception', 'memory', 'action', 'verification', 'expression'] as const;
export type BrainRole = (typeof brainRoles)[number];

export interface TurnEventReceipt {
  actionId: string;
  targetId?: string;
  relatedTargetIds?: string[];
  kind?: 'zezaze-mutation' | 'external-submission' | 'review' | 'local-export';
  status: 'succeeded' | 'failed' | 'uncertain';
  issue?: string;
  [field: string]: unknown;
}

export interface AgentTurnEvent {
  eventId: string;
  projectId: string;
  threadId: string;
  turnId: string;
  kind: TurnEventKind;
  occurredAt: number;
  visibleToUser: boolean;
  final?: boolean;
  publicTextComplete?: boolean;
  role?: string;
  assignmentId?: string;
  processSlotId?: string;
  conclusionId?: string;
  parentEventId?: string;
  sourceMessageId?: string;
  detail?: string;
  receipts?: TurnEventReceipt[];
  failure?: {
    category: string;
    role?: string;
    reasonCode?: string;
    disposition?: string;
    diagnosticStage?: string;
    partialWriteCount?: number;
    /** The interface's error hint for a failed provider call (`errorHints.ai.<hint>`). */
    hint?: string;
    /** What the user can do about it ("api-key-missing", "service-unreachable"), when the system knows. */
    cause?: string;
  };
  runtime?: { errorCode?: string; providerId?: string; modelId?: string; providerRequestId?: string };
  [field: string]: unknown;
}

const kEarliestEventTime = 1_577_836_800_000;
const kEventFutureSlackMs = 86_400_000;
const kMaxTodoItems = 12;

/** Seconds, microseconds and nanoseconds become milliseconds; undefined when the time cannot be an event's. */
export function normalize_event_time(value: unknown, now: number): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) return undefined;
  let ms = value;
  if (value >= 1e17) ms = value / 1e6;
  else if (value >= 1e14) ms = value / 1e3;
  else if (value >= 1e9 && value < 1e11) ms = value * 1e3;
  const rounded = Math.floor(ms + 0.5);
  if (!Number.isSafeInteger(rounded) || rounded < kEarliestEventTime || rounded > now + kEventFutureSlackMs) return undefined;
  return rounded;
}

const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);
const oneOf = (value: unknown, allowed: readonly string[]) => typeof value === 'string' && allowed.includes(value);
const optionalBoolean = (value: unknown) => value === undefined || typeof value === 'boolean';
const distinct = (values: readonly string[]) => new Set(values).size === values.length;

const receiptOperations = ['create', 'derive', 'update', 'delete', 'connect', 'submit', 'export', 'review', 'approve', 'undo', 'redo'];
const successOnlyFields = ['created', 'deleted', 'submitted', 'reviewDecision'];

export function is_valid_turn_event_receipt(value: unknown): value is TurnEventReceipt {
  if (!isRecord(value) || !isText(value.actionId)) return false;
  if (!oneOf(value.status, ['succeeded', 'failed', 'uncertain'])) return false;
  const succeeded = value.status === 'succeeded';
  if (value.targetId !== undefined ? !isText(value.targetId) : succeeded) return false;
  if (value.relatedTargetIds !== undefined && !isTextList(value.relatedTargetIds)) return false;
  if (value.kind !== undefined && !oneOf(value.kind, ['zezaze-mutation', 'external-submission', 'review', 'local-export'])) return false;
  if (value.providerTaskId !== undefined && !isText(value.providerTaskId)) return false;
  const quoted = [value.quotedCost, value.quotedCostCurrency, value.costBasis];
  if (quoted.some((field) => field !== undefined)) {
    const cost = value.quotedCost;
    if (value.kind !== 'external-submission' || typeof cost !== 'number' || !Number.isFinite(cost) || cost < 0) return false;
    if (!isText(value.quotedCostCurrency) || value.costBasis !== 'registered-estimate') return false;
  }
  if (succeeded) return value.issue === undefined;
  if (!isText(value.issue)) return false;
  if (value.operation !== undefined && !oneOf(value.operation, receiptOperations)) return false;
  if (value.toolIds !== undefined && !isTextList(value.toolIds)) return false;
  return successOnlyFields.every((field) => value[field] === undefined);
}

function isValidCandidate(value: unknown): boolean {
  return isRecord(value) && ['choiceId', 'nodeId', 'nodeVersion', 'nodeType', 'displayName'].every((key) => isText(value[key]));
}

function isValidChoiceRequest(value: unknown): boolean {
  if (!isRecord(value) || value.schemaVersion !== 1 || value.selectionMode !== 'single') return false;
  if (!['requestId', 'projectId', 'threadId', 'turnId', 'sourceConclusionId', 'question'].every((key) => isText(value[key]))) return false;
  if (!Number.isInteger(value.taskRevision) || !Number.isInteger(value.zezazeVersion) || !isTime(value.createdAt)) return false;
  const candidates = value.candidates;
  if (!Array.isArray(candidates) || candidates.length < 2 || !candidates.every(isValidCandidate)) return false;
  const list = candidates as { choiceId: string; nodeId: string }[];
  return distinct(list.map((c) => c.choiceId)) && distinct(list.map((c) => c.nodeId));
}

function isValidChoiceResolution(value: unknown): boolean {
  return (
    isRecord(value) &&
    value.schemaVersion === 1 &&
    isText(value.requestId) &&
    isText(value.choiceId) &&
    oneOf(value.status, ['selected', 'stale', 'invalid', 'already-resolved']) &&
    isTime(value.resolvedAt) &&
    (value.candidate === undefined || isValidCandidate(value.candidate))
  );
}

const todoStatuses = ['pending', 'active', 'waiting-user', 'waiting-external', 'blocked', 'failed', 'cancelled', 'completed', 'skipped', 'replaced'];
const todoStatusesNeedingReason = new Set(['waiting-user', 'waiting-external', 'blocked', 'failed', 'cancelled']);

function isValidTodoItem(value: unknown): boolean {
  if (!isRecord(value) || !isText(value.id) || !isText(value.key) || !isText(value.title)) return false;
  if (!oneOf(value.status, todoStatuses) || !oneOf(value.completionKind, ['semantic', 'stateful'])) return false;
  if (!isTextList(value.evidenceConclusionIds)) return false;
  if (value.status === 'completed' && value.evidenceConclusionIds.length === 0) return false;
  if (value.reason !== undefined ? !isText(value.reason) : todoStatusesNeedingReason.has(value.status as string)) return false;
  return true;
}

function isValidTodoPlan(value: unknown, scope: { projectId: string; threadId: string }, conclusionId: unknown): boolean {
  if (!isRecord(value) || value.schemaVersion !== 1) return false;
  if (!['planId', 'projectId', 'threadId', 'goal', 'sourceConclusionId'].every((key) => isText(value[key]))) return false;
  if (value.projectId !== scope.projectId || value.threadId !== scope.threadId || value.sourceConclusionId !== conclusionId) return false;
  if (!Number.isInteger(value.revision) || (value.revision as number) <= 0 || !isTime(value.updatedAt)) return false;
  const items = value.items;
  if (!Array.isArray(items) || items.length < 1 || items.length > kMaxTodoItems || !items.every(isValidTodoItem)) return false;
  const list = items as { id: string; key: string; status: string }[];
  return distinct(list.map((i) => i.id)) && distinct(list.map((i) => i.key)) && list.filter((i) => i.status === 'active').length <= 1;
}

const acceptanceDimensions = [
  'goal-understanding',
  'creative-quality',
  'zezaze-structure',
  'execution-truthfulness',
  'authorization-and-cost',
  'user-expression',
  'exception-resilience',
];
const failedLayers = ['main-brain', 'knowledge-skill', 'coordination', 'hand', 'protection', 'readback-acceptance', 'expression'];

function isValidAcceptance(value: unknown): boolean {
  if (!isRecord(value) || value.schemaVersion !== 1 || !isText(value.capabilityId)) return false;
  if (!oneOf(value.outcome, ['passed', 'failed', 'incomplete'])) return false;
  const checks = value.checks;
  if (!Array.isArray(checks) || checks.length !== acceptanceDimensions.length) return false;
  const seen = new Set<unknown>();
  for (const check of checks) {
    if (!isRecord(check) || !oneOf(check.dimension, acceptanceDimensions) || seen.has(check.dimension)) return false;
    seen.add(check.dimension);
    if (!oneOf(check.status, ['passed', 'failed', 'not-assessed']) || !oneOf(check.severity, ['critical', 'non-critical'])) return false;
    if (!isTextList(check.evidenceReferences)) return false;
    if (check.failedLayer !== undefined && !oneOf(check.failedLayer, failedLayers)) return false;
  }
  return true;
}

const executionReasonCodes = [
  'full-message-understanding-required',
  'global-next-step-decision-required',
  'bounded-professional-judgment-required',
  'resource-ambiguity-requires-judgment',
  'media-semantic-observation-required',
  'memory-semantic-judgment-required',
  'action-payload-semantic-completion-required',
  'creative-quality-review-required',
  'multi-conclusion-expression-required',
  'existing-answer-candidate-reused',
  'reliable-facts-fully-determine-result',
  'migration-model-route-not-yet-separated',
];
const engineOfMode: Record<string, string | undefined> = {
  'model-required': 'model',
  deterministic: 'program',
  reuse: 'reuse',
  'model-optional': undefined,
};
const enginesOfRole: Record<BrainRole, readonly string[]> = {
  commander: ['model'],
  understanding: ['model'],
  strategy: ['model', 'reuse'],
  knowledge: ['program', 'model', 'reuse'],
  perception: ['program', 'model', 'reuse'],
  memory: ['program', 'model', 'reuse'],
  action: ['program', 'model', 'reuse'],
  verification: ['program', 'model', 'reuse'],
  expression: ['reuse', 'model'],
};
const executionKeys = ['basedOnConclusionIds', 'engine', 'mode', 'reason', 'reasonCode'];

function isValidExecution(value: unknown, role: unknown): boolean {
  if (!isRecord(value) || !oneOf(role, brainRoles)) return false;
  if (Object.keys(value).sort().join(',') !== executionKeys.join(',')) return false;
  if (typeof value.mode !== 'string' || !(value.mode in engineOfMode)) return false;
  if (!oneOf(value.engine, ['model', 'program', 'reuse']) || !isText(value.reason)) return false;
  if (!oneOf(value.reasonCode, executionReasonCodes)) return false;
  if (!isTextList(value.basedOnConclusionIds) || !distinct(value.basedOnConclusionIds)) return false;
  const fixed = engineOfMode[value.mode];
  if (fixed !== undefined && value.engine !== fixed) return false;
  return enginesOfRole[role as BrainRole].includes(value.engine as string);
}

/** A field that must be present exactly when the event is of its kind. */
function presentExactlyFor(event: Record<string, unknown>, field: string, kind: TurnEventKind, valid: (value: unknown) => boolean): boolean {
  if (event.kind !== kind) return event[field] === undefined;
  return event[field] !== undefined && valid(event[field]);
}

/** The event with its time normalised, or undefined when any rule fails. */
export function validate_turn_event(candidate: unknown, projectId: string, threadId: string, now: number): AgentTurnEvent | undefined {
  if (!isRecord(candidate)) return undefined;
  const event = candidate;
  if (!isText(event.eventId) || !isText(event.turnId)) return undefined;
  if (event.projectId !== projectId || event.threadId !== threadId) return undefined;
  if (!oneOf(event.kind, turnEventKinds)) return undefined;
  const occurredAt = normalize_event_time(event.occurredAt, now);
  if (occurredAt === undefined) return undefined;
  if (typeof event.visibleToUser !== 'boolean' || !optionalBoolean(event.final) || !optionalBoolean(event.publicTextComplete)) return undefined;
  if (event.receipts !== undefined && !(Array.isArray(event.receipts) && event.receipts.every(is_valid_turn_event_receipt))) return undefined;
  const checks = [
    presentExactlyFor(event, 'choiceRequest', 'node-choice-requested', isValidChoiceRequest),
    presentExactlyFor(event, 'choiceResolution', 'node-choice-resolved', isValidChoiceResolution),
    presentExactlyFor(event, 'todoPlan', 'commander-todo-updated', (plan) => isValidTodoPlan(plan, { projectId, threadId }, event.conclusionId)),
    presentExactlyFor(event, 'acceptance', 'acceptance-recorded', isValidAcceptance),
    presentExactlyFor(event, 'coordinationDecision', 'coordination-decision-recorded', is_valid_coordination_decision),
    event.execution === undefined || isValidExecution(event.execution, event.role),
  ];
  if (!checks.every(Boolean)) return undefined;
  return { ...(structuredClone(event) as AgentTurnEvent), occurredAt };
}

const byTimeThenId = (a: AgentTurnEvent, b: AgentTurnEvent) =>
  a.occurredAt - b.occurredAt || (a.eventId < b.eventId ? -1 : a.eventId > b.eventId ? 1 : 0);

export class TurnEventLedger {
  constructor(private readonly now: () => number = Date.now) {}

  async append(event: AgentTurnEvent): Promise<void> {
    const valid = validate_turn_event(event, event.projectId, event.threadId, this.now());
    if (!valid) throw new Error('Cannot persist an invalid VNext turn event.');
    await agentRecordCommands.saveAgentTurnEvent(valid.projectId, JSON.stringify(valid));
  }

  async list(projectId: string, threadId: string): Promise<AgentTurnEvent[]> {
    const rows = await agentRecordCommands.listAgentTurnEvents(projectId, threadId);
    const now = this.now();
    const events: AgentTurnEvent[] = [];
    for (const row of rows) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(row.eventJson);
      } catch {
        // a corrupt row is skipped
        continue;
      }
      const event = validate_turn_event(parsed, projectId, threadId, now);
      if (event && event.eventId === row.eventId) events.push(event);
    }
    return events.sort(byTimeThenId);
  }
}

/** The page's one ledger. */
export const turnEventLedger = new TurnEventLedger();

export interface TurnEventTrail {
  append(event: AgentTurnEvent): Promise<void>;
  list(projectId: string, threadId: string): Promise<AgentTurnEvent[]>;
}

export class OrphanTurnRecovery {
  constructor(
    private readonly ledger: TurnEventTrail,
    private readonly now: () => number = Date.now,
    private readonly newId: () => string = () => crypto.randomUUID(),
  ) {}

  async markOrphanedTurnsInterrupted(projectId: string, threadId: string, isTurnActive: (turnId: string) => boolean): Promise<string[]> {
    const groups = new Map<string, AgentTurnEvent[]>();
    for (const event of await this.ledger.list(projectId, threadId)) {
      const group = groups.get(event.turnId) ?? [];
      group.push(event);
      groups.set(event.turnId, group);
    }
    const closed: string[] = [];
    for (const [turnId, group] of groups) {
      const started = group.some((e) => e.kind === 'turn-preparing' || e.kind === 'turn-started');
      if (!started || group.some((e) => terminalTurnEventKinds.has(e.kind)) || isTurnActive(turnId)) continue;
      await this.ledger.append({
        eventId: this.newId(),
        projectId,
        threadId,
        turnId,
        occurredAt: this.now(),
        kind: 'turn-interrupted',
        parentEventId: group[group.length - 1]!.eventId,
        visibleToUser: true,
        detail: 'application-session-ended',
      });
      closed.push(turnId);
    }
    return closed;
  }

  async markProjectOrphanedTurnsInterrupted(
    projectId: string,
    threadIds: readonly string[],
    isTurnActive: (threadId: string, turnId: string) => boolean,
  ): Promise<{ threadId: string; turnId: string }[]> {
    const closed: { threadId: string; turnId: string }[] = [];
    for (const threadId of new Set(threadIds.filter((id) => id.trim() !== ''))) {
      const turns = await this.markOrphanedTurnsInterrupted(projectId, threadId, (turnId) => isTurnActive(threadId, turnId));
      closed.push(...turns.map((turnId) => ({ threadId, turnId })));
    }
    return closed;
  }
}
