// The agent panel's timeline cards: one summary per turn, projected from the
// thread's turn events and context sources, with receipt turns rejoined to the
// turns that submitted the work, and the merge rule for live events.
import { isRecord } from '../records/recordChecks';
import type { ThreadContextSource } from './threadContext';
import { terminalTurnEventKinds, type AgentTurnEvent, type TurnEventReceipt } from './turnEvents';

export interface TurnProcessSlot {
  id: string;
  assignmentId: string;
  role: string;
  state: 'waiting' | 'visible' | 'completed' | 'failed';
  text?: string;
  textOccurredAt?: number;
  occurredAt: number;
}

export type ImpactState =
  | 'provider-result-uncertain'
  | 'failure-saved'
  | 'failure-readback-pending'
  | 'provider-processing'
  | 'result-saved'
  | 'result-readback-pending';

export interface ExternalEffectImpact {
  irreversible: true;
  state: ImpactState;
  submissionTargetCount: number;
  actualCost?: number;
  refundedAmount?: number;
}

export interface TurnMediaTaskItem {
  providerTaskId: string;
  targetId?: string;
  state: 'succeeded' | 'generating' | 'failed' | 'uncertain';
  mediaKind?: string;
  actualCost?: number;
  issue?: string;
  submissionContent?: unknown;
  impact: ExternalEffectImpact;
}

export interface TurnMediaTask {
  actionId: string;
  items: TurnMediaTaskItem[];
  occurredAt: number;
}

export interface TurnUserMessage {
  id: string;
  text: string;
  createdAt: number;
  attachmentRefs?: string[];
}

export interface TurnSummary {
  turnId: string;
  userMessage: TurnUserMessage;
  process: TurnProcessSlot[];
  final?: TurnProcessSlot;
  startedAt?: number;
  endedAt?: number;
  elapsedMs?: number;
  active: boolean;
  interrupted: boolean;
  interruptedByRestart: boolean;
  connectionUnavailable: boolean;
  processCollapsed: boolean;
  failureDiagnostics: Record<string, unknown>[];
  artifacts: (TurnEventReceipt & { id: string })[];
  localExportFailures: { id: string; targetId: string; state: string }[];
  /** Tool calls of the turn that did not finish: the tool and its code. */
  toolFailures: { id: string; toolName: string; code: string }[];
  executions: { id: string; occurredAt: number; kind: string; targetIds: string[] }[];
  mediaTasks: TurnMediaTask[];
  nodeChoiceRequest?: Record<string, unknown>;
  todoPlan?: Record<string, unknown>;
}

const byTimeThenId = (a: AgentTurnEvent, b: AgentTurnEvent) =>
  a.occurredAt - b.occurredAt || (a.eventId < b.eventId ? -1 : a.eventId > b.eventId ? 1 : 0);
const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';
const isVerified = (receipt: TurnEventReceipt) => receipt.verificationState !== 'unverified';

export function external_effect_impact(input: {
  status: string;
  externalStatus?: unknown;
  actualCost?: unknown;
  submissionTargetCount?: number;
  effectOutcome?: unknown;
}): ExternalEffectImpact {
  const outcome = isRecord(input.effectOutcome) ? input.effectOutcome : {};
  let state: ImpactState;
  if (input.status === 'uncertain') state = 'provider-result-uncertain';
  else if (input.status === 'failed') state = outcome.zezazeReadback === 'failure-recorded-and-read-back' ? 'failure-saved' : 'failure-readback-pending';
  else if (input.externalStatus !== 'succeeded') state = 'provider-processing';
  else state = outcome.zezazeReadback === 'saved-and-read-back' ? 'result-saved' : 'result-readback-pending';
  const impact: ExternalEffectImpact = { irreversible: true, state, submissionTargetCount: input.submissionTargetCount ?? 0 };
  const fromOutcome = outcome.kind === 'external-effect-outcome';
  const actualCost = fromOutcome && typeof outcome.actualCost === 'number' ? outcome.actualCost : input.actualCost;
  if (typeof actualCost === 'number') impact.actualCost = actualCost;
  if (fromOutcome && typeof outcome.refundedAmount === 'number') impact.refundedAmount = outcome.refundedAmount;
  return impact;
}

function executionKind(receipt: TurnEventReceipt): string {
  if (receipt.deleted === true) return 'deleted';
  if (receipt.submitted === true) return 'submitted';
  if (receipt.reviewDecision !== undefined) return 'reviewed';
  if (receipt.promptRevised === true) return 'revised';
  if (receipt.created === true) return 'created';
  return 'updated';
}

function processSlots(events: readonly AgentTurnEvent[], finalAssignment: string | undefined): TurnProcessSlot[] {
  const slots = new Map<string, TurnProcessSlot>();
  const awaiting = new Map<string, string>();
  for (const event of events) {
    if (event.kind === 'turn-preparing' && event.role && event.processSlotId && !slots.has(event.processSlotId)) {
      slots.set(event.processSlotId, { id: event.processSlotId, assignmentId: event.processSlotId, role: event.role, state: 'waiting', occurredAt: event.occurredAt });
      continue;
    }
    if (!event.assignmentId || !event.role || (event.kind === 'expression-visible' && event.final === true)) continue;
    const key = event.processSlotId ?? event.assignmentId;
    const slot = slots.get(key);
    const detail = nonBlank(event.detail) ? event.detail.trim() : undefined;
    if (event.kind === 'brain-dispatched' && event.visibleToUser) {
      if (slot && slot.text !== undefined) {
        slot.assignmentId = event.assignmentId;
        slot.role = event.role;
        slot.state = 'visible';
        awaiting.set(key, event.assignmentId);
      } else {
        slots.set(key, { id: key, assignmentId: event.assignmentId, role: event.role, state: 'waiting', occurredAt: slot?.occurredAt ?? event.occurredAt });
      }
      continue;
    }
    if (!slot) {
      if (event.kind === 'brain-public-updated' && event.visibleToUser && detail) {
        slots.set(key, { id: key, assignmentId: event.assignmentId, role: event.role, state: 'visible', text: detail, textOccurredAt: event.occurredAt, occurredAt: event.occurredAt });
      }
      continue;
    }
    if ((event.kind === 'brain-public-updated' || event.kind === 'expression-visible') && detail) {
      const waitingFor = awaiting.get(key);
      if (waitingFor === event.assignmentId && event.publicTextComplete === false) continue;
      if (waitingFor === event.assignmentId) awaiting.delete(key);
      slot.state = 'visible';
      slot.text = detail;
      slot.textOccurredAt = event.occurredAt;
    } else if (event.kind === 'brain-failed') slot.state = 'failed';
    else if (event.kind === 'brain-concluded' && slot.state === 'waiting') slot.state = 'completed';
  }
  return [...slots.values()].filter((slot) => slot.assignmentId !== finalAssignment);
}

function mediaTasks(events: readonly AgentTurnEvent[]): TurnMediaTask[] {
  const tasks = new Map<string, TurnMediaTask>();
  const keyed = new Map<string, TurnMediaTaskItem[]>();
  const aliases = new Map<string, string>();
  for (const event of events) {
    (event.receipts ?? []).forEach((receipt, position) => {
      if (receipt.kind !== 'external-submission') return;
      const providerTaskId = typeof receipt.providerTaskId === 'string' ? receipt.providerTaskId : undefined;
      const realTaskId = providerTaskId && !providerTaskId.startsWith('pending:') ? providerTaskId : undefined;
      const batchIndex = typeof receipt.batchIndex === 'number' ? receipt.batchIndex : undefined;
      if (batchIndex !== undefined && realTaskId) aliases.set(realTaskId, `batch:${batchIndex}`);
      const key =
        batchIndex !== undefined
          ? `batch:${batchIndex}`
          : (providerTaskId && aliases.get(providerTaskId)) ?? providerTaskId ?? `local-submission:${receipt.actionId}:${receipt.targetId ?? 'unknown'}:${position}`;
      const succeeded = receipt.status === 'succeeded';
      const state: TurnMediaTaskItem['state'] = succeeded ? (receipt.externalStatus === 'succeeded' ? 'succeeded' : 'generating') : receipt.status;
      const impact = external_effect_impact({
        status: receipt.status,
        externalStatus: receipt.externalStatus,
        actualCost: succeeded ? receipt.actualCost : undefined,
        submissionTargetCount: Array.isArray(receipt.submissionTargetVersions) ? receipt.submissionTargetVersions.length : 0,
        effectOutcome: receipt.effectOutcome,
      });
      const item: TurnMediaTaskItem = { providerTaskId: key, state, impact };
      if (receipt.targetId) item.targetId = receipt.targetId;
      if (typeof receipt.mediaKind === 'string') item.mediaKind = receipt.mediaKind;
      if (impact.actualCost !== undefined) item.actualCost = impact.actualCost;
      if (state !== 'succeeded') item.issue = receipt.issue;
      if (receipt.submissionContent !== undefined) item.submissionContent = structuredClone(receipt.submissionContent);
      const items = keyed.get(receipt.actionId) ?? [];
      keyed.set(receipt.actionId, items);
      const at = items.findIndex((i) => i.providerTaskId === key || (realTaskId !== undefined && i.providerTaskId === realTaskId));
      if (at >= 0) items[at] = item;
      else items.push(item);
      tasks.set(receipt.actionId, { actionId: receipt.actionId, items: [], occurredAt: event.occurredAt });
    });
  }
  return [...tasks.values()]
    .map((task) => ({ ...task, items: keyed.get(task.actionId)! }))
    .sort((a, b) => a.occurredAt - b.occurredAt || (a.actionId < b.actionId ? -1 : a.actionId > b.actionId ? 1 : 0));
}

export function summarize_turn(input: { turnId: string; userMessage: TurnUserMessage; events: readonly AgentTurnEvent[] }): TurnSummary {
  const events = input.events
    .filter((e) => e.turnId === input.turnId && Number.isSafeInteger(e.occurredAt) && e.occurredAt >= 0)
    .sort(byTimeThenId);
  const start = events.find((e) => e.kind === 'turn-preparing' || e.kind === 'turn-started');
  const terminal = [...events].reverse().find((e) => terminalTurnEventKinds.has(e.kind));
  const finalEvent = [...events].reverse().find((e) => e.kind === 'expression-visible' && e.final === true && nonBlank(e.detail));
  const finalAssignment = finalEvent ? (finalEvent.assignmentId ?? finalEvent.eventId) : undefined;
  const summary: TurnSummary = {
    turnId: input.turnId,
    userMessage: input.userMessage,
    process: processSlots(events, finalAssignment),
    active: start !== undefined && terminal === undefined,
    interrupted: terminal !== undefined && terminal.kind !== 'turn-ended',
    interruptedByRestart: terminal?.kind === 'turn-interrupted',
    connectionUnavailable: false,
    processCollapsed: terminal !== undefined,
    failureDiagnostics: [],
    artifacts: [],
    localExportFailures: [],
    toolFailures: [],
    executions: [],
    mediaTasks: mediaTasks(events),
  };
  if (finalEvent) {
    summary.final = {
      id: finalAssignment!,
      assignmentId: finalAssignment!,
      role: 'expression',
      state: 'visible',
      text: finalEvent.detail!.trim(),
      textOccurredAt: finalEvent.occurredAt,
      occurredAt: finalEvent.occurredAt,
    };
  }
  if (start) summary.startedAt = start.occurredAt;
  if (terminal) summary.endedAt = terminal.occurredAt;
  if (start && terminal && terminal.occurredAt >= start.occurredAt) summary.elapsedMs = terminal.occurredAt - start.occurredAt;
  if (terminal && !finalEvent) {
    const failures = events.filter((e) => e.kind === 'brain-failed' && e.role && isRecord(e.failure));
    summary.failureDiagnostics = failures.map((e) => {
      const failure = e.failure!;
      const runtime = e.runtime ?? {};
      const entry: Record<string, unknown> = { id: e.eventId, role: e.role, category: failure.category, code: runtime.errorCode ?? failure.category };
      if (failure.diagnosticStage !== undefined) entry.diagnosticStage = failure.diagnosticStage;
      if (failure.partialWriteCount) entry.partialWriteCount = failure.partialWriteCount;
      if (failure.hint !== undefined) entry.hint = failure.hint;
      if (failure.cause !== undefined) entry.cause = failure.cause;
      for (const key of ['providerId', 'modelId', 'providerRequestId'] as const) if (runtime[key] !== undefined) entry[key] = runtime[key];
      return entry;
    });
    summary.connectionUnavailable = failures.filter((e) => e.role === 'expression').length >= 2;
  }
  for (const event of events) {
    (event.receipts ?? []).forEach((receipt, position) => {
      const id = `${event.eventId}:${position}`;
      const verifiedSuccess = receipt.status === 'succeeded' && isVerified(receipt);
      if (verifiedSuccess && receipt.kind !== 'external-submission') summary.artifacts.push({ ...receipt, id });
      if (receipt.status === 'failed' && typeof receipt.toolName === 'string' && receipt.toolName !== '') {
        summary.toolFailures.push({ id, toolName: receipt.toolName, code: receipt.issue ?? '' });
      }
      if (receipt.kind === 'local-export' && receipt.status !== 'succeeded' && receipt.targetId) {
        summary.localExportFailures.push({ id, targetId: receipt.targetId, state: receipt.status });
      }
      if (verifiedSuccess) {
        summary.executions.push({ id, occurredAt: event.occurredAt, kind: executionKind(receipt), targetIds: [receipt.targetId!, ...(receipt.relatedTargetIds ?? [])] });
      }
    });
  }
  const resolved = new Set(
    input.events.filter((e) => e.kind === 'node-choice-resolved').map((e) => (e.choiceResolution as { requestId?: string } | undefined)?.requestId),
  );
  const openChoice = [...events]
    .reverse()
    .find((e) => e.kind === 'node-choice-requested' && !resolved.has((e.choiceRequest as { requestId?: string } | undefined)?.requestId));
  if (openChoice) summary.nodeChoiceRequest = openChoice.choiceRequest as Record<string, unknown>;
  const plan = [...events].reverse().find((e) => e.kind === 'commander-todo-updated');
  if (plan) summary.todoPlan = plan.todoPlan as Record<string, unknown>;
  return summary;
}

const isStart = (e: AgentTurnEvent) => (e.kind === 'turn-preparing' || e.kind === 'turn-started') && nonBlank(e.sourceMessageId);
const kReceiptTurnPrefix = 'external-receipt:';

export function rejoin_external_receipt_turns(sources: readonly ThreadContextSource[], events: readonly AgentTurnEvent[]): TurnSummary[] {
  const starts = events.filter(isStart).sort(byTimeThenId);
  const startOf = new Map<string, AgentTurnEvent>();
  for (const start of starts) if (!startOf.has(start.turnId)) startOf.set(start.turnId, start);
  const receiptTurns = new Set([...startOf.values()].filter((s) => s.sourceMessageId!.startsWith(kReceiptTurnPrefix)).map((s) => s.turnId));
  const answered = new Set(sources.filter((s) => s.role === 'assistant' && s.sourceId.startsWith('assistant:')).map((s) => s.sourceId.slice('assistant:'.length)));
  const owner = new Map<string, string>();
  for (const event of [...events].sort(byTimeThenId)) {
    if (receiptTurns.has(event.turnId)) continue;
    for (const receipt of event.receipts ?? []) {
      if (receipt.kind === 'external-submission' && receipt.providerTaskId && !owner.has(receipt.actionId)) owner.set(receipt.actionId, event.turnId);
    }
  }
  const synthetic: AgentTurnEvent[] = [];
  const hidden = new Set<string>();
  for (const event of events) {
    if (!receiptTurns.has(event.turnId)) continue;
    const byOwner = new Map<string, TurnEventReceipt[]>();
    for (const receipt of event.receipts ?? []) {
      const ownerTurn = owner.get(receipt.actionId);
      if (receipt.kind !== 'external-submission' || !receipt.providerTaskId || !ownerTurn || ownerTurn === event.turnId) continue;
      const copy = structuredClone(receipt);
      if (receipt.status === 'succeeded') copy.externalStatus = 'succeeded';
      byOwner.set(ownerTurn, [...(byOwner.get(ownerTurn) ?? []), copy]);
    }
    for (const [ownerTurn, receipts] of byOwner) {
      synthetic.push({ ...event, eventId: `${event.eventId}:rejoined:${ownerTurn}`, turnId: ownerTurn, visibleToUser: false, receipts });
      hidden.add(event.turnId);
    }
  }
  const all = [...events, ...synthetic];
  const summaries: TurnSummary[] = [];
  for (const start of startOf.values()) {
    const source = sources.find((s) => s.sourceId === start.sourceMessageId && s.role === 'user');
    let userMessage: TurnUserMessage | undefined;
    if (source) {
      userMessage = { id: source.sourceId, text: source.content, createdAt: source.createdAt };
      if (source.attachmentRefs.length > 0) userMessage.attachmentRefs = [...source.attachmentRefs];
    } else if (receiptTurns.has(start.turnId) && answered.has(start.turnId) && !hidden.has(start.turnId)) {
      userMessage = { id: start.sourceMessageId!, text: '', createdAt: start.occurredAt };
    }
    if (userMessage) summaries.push(summarize_turn({ turnId: start.turnId, userMessage, events: all }));
  }
  return summaries;
}

export class TurnSummaryReader {
  constructor(
    private readonly sources: { listSources(projectId: string, threadId: string): Promise<ThreadContextSource[]> },
    private readonly ledger: { list(projectId: string, threadId: string): Promise<AgentTurnEvent[]> },
  ) {}

  async list(projectId: string, threadId: string): Promise<TurnSummary[]> {
    const [sources, events] = await Promise.all([this.sources.listSources(projectId, threadId), this.ledger.list(projectId, threadId)]);
    return rejoin_external_receipt_turns(sources, events);
  }
}

function mergeInto(stored: TurnSummary, live: TurnSummary): TurnSummary {
  const merged: TurnSummary = { ...live, userMessage: stored.userMessage };
  const tasks = new Map(stored.mediaTasks.map((task) => [task.actionId, structuredClone(task)]));
  for (const liveTask of live.mediaTasks) {
    const task = tasks.get(liveTask.actionId);
    if (!task) {
      tasks.set(liveTask.actionId, structuredClone(liveTask));
      continue;
    }
    for (const item of liveTask.items) {
      let match = task.items.find((i) => i.providerTaskId === item.providerTaskId);
      if (!match && item.state !== 'generating') {
        match = task.items.find((i) => item.targetId !== undefined && i.targetId === item.targetId) ?? task.items.find((i) => i.state === 'generating');
      }
      if (match) Object.assign(match, { ...item, providerTaskId: match.providerTaskId });
      else task.items.push(structuredClone(item));
    }
    task.occurredAt = Math.max(task.occurredAt, liveTask.occurredAt);
  }
  merged.mediaTasks = [...tasks.values()];
  const executions = new Map(stored.executions.map((e) => [e.id, e]));
  for (const execution of live.executions) executions.set(execution.id, execution);
  merged.executions = [...executions.values()];
  return merged;
}

export function merge_live_turn_summaries(
  stored: readonly TurnSummary[],
  liveEvents: ReadonlyMap<string, readonly AgentTurnEvent[]>,
  submitted: ReadonlyMap<string, TurnUserMessage>,
  threadId: string,
): TurnSummary[] {
  const out = new Map(stored.map((summary) => [summary.turnId, summary]));
  for (const [turnId, events] of liveEvents) {
    const ofThread = events.filter((e) => e.threadId === threadId);
    if (ofThread.length === 0) continue;
    const existing = out.get(turnId);
    const userMessage = existing?.userMessage ?? submitted.get(turnId);
    if (!userMessage) continue;
    const live = summarize_turn({ turnId, userMessage, events: ofThread });
    out.set(turnId, !existing || submitted.has(turnId) ? live : mergeInto(existing, live));
  }
  return [...out.values()].sort(
    (a, b) => a.userMessage.createdAt - b.userMessage.createdAt || (a.turnId < b.turnId ? -1 : a.turnId > b.turnId ? 1 : 0),
  );
}

const generationNodeTypes = new Set(['imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);

export function count_agent_generations_in_flight(nodes: readonly { type?: string; data?: unknown }[], threadId: string): number {
  return nodes.filter((node) => {
    if (!generationNodeTypes.has(node.type ?? '') || !isRecord(node.data)) return false;
    const data = node.data;
    const tie = isRecord(data.agentVNextGeneration) ? data.agentVNextGeneration : undefined;
    return data.isGenerating === true && nonBlank(data.generationExternalTaskId) && tie?.threadId === threadId && nonBlank(tie.providerTaskId);
  }).length;
}
