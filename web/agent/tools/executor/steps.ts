// What every branch of the action executor shares: the step it works on, the
// abort error, snapshots and their restore forms, the ledger binding and the
// receipt fact it answers.
import { zezazeGraphsEqual, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import type { ActionBoundary } from '../../runtime/authorization/admission';
import type { ActionProposal } from '../../runtime/coordination/coordinationExecutor';
import type { ZezazeActionPort } from './actionPort';
import type { FactPacket } from '../../runtime/thread/turnInput';
import type { Data, ScopeEntry } from '../validators/shared';

export type ActionPort = Partial<ZezazeActionPort>;

export interface ExecutionContext {
  projectId: string;
  threadId: string;
  turnId: string;
  factPackets?: FactPacket[];
  userMessage?: { attachmentRefs?: unknown[] };
  /** The folder the user picked in the confirmation flow; never taken from a proposal. */
  handoffExportDirectory?: string;
}

export interface ExecutorConclusion {
  conclusionId: string;
  assignmentId?: string;
  result: { kind: string; proposals?: ActionProposal[] };
  [key: string]: unknown;
}

export interface ActionReceiptFact {
  id: string;
  scopeKind: 'action-receipt';
  reference: string;
  version: string;
  observedAt: number;
  value: Data & { actionId: string; kind: string; status: 'succeeded' | 'failed' };
}

export interface ExecutionResult {
  receiptIds: string[];
  receiptFacts: ActionReceiptFact[];
}

export interface Step {
  context: ExecutionContext;
  conclusion: ExecutorConclusion;
  proposal: ActionProposal & { changeScope?: ScopeEntry[] };
  boundary: ActionBoundary | null | undefined;
  actionId: string;
  capabilityId: string;
  port: ActionPort;
  signal: AbortSignal;
  now: () => number;
  projectId: string;
  targetId: string;
  targetVersion?: string;
  /** A nested execution (the image batch runs one per task). */
  executeAgain(context: ExecutionContext, conclusion: ExecutorConclusion): Promise<ExecutionResult>;
}

export type Branch = (step: Step) => Promise<ExecutionResult>;

/**
 * How an action failed, for the tool that asked it: the branch rejected its
 * input (with the validator's reason), the write landed but did not read back
 * as planned, the write did not land, or the executor refused it otherwise.
 */
export type ActionFailureKind = 'rejected' | 'unverified' | 'not-applied' | 'refused';

/**
 * The failure of one action: its kind beside its code, whose text (the message)
 * stays what the model and the records read. The parts are read through getters,
 * so the error compares and serialises as the plain error of that text.
 */
export class ActionFailure extends Error {
  readonly #kind: ActionFailureKind;
  readonly #code: string;
  readonly #reason: string | undefined;

  constructor(kind: ActionFailureKind, code: string, reason?: string) {
    super(reason === undefined ? code : `${code}:${reason}`);
    this.#kind = kind;
    this.#code = code;
    this.#reason = reason;
  }

  get kind(): ActionFailureKind {
    return this.#kind;
  }

  get code(): string {
    return this.#code;
  }

  get reason(): string | undefined {
    return this.#reason;
  }
}

export const fail = (code: string): never => {
  throw new ActionFailure('refused', code);
};
/** `code` names the rejecting branch ("<subject>-rejected"). */
export const reject = (code: string, reason: string): never => {
  throw new ActionFailure('rejected', code, reason);
};
export const unverified = (code: string): never => {
  throw new ActionFailure('unverified', code);
};
export const notApplied = (code: string): never => {
  throw new ActionFailure('not-applied', code);
};

export function abortError(): Error {
  const error = new Error('cancelled');
  error.name = 'AbortError';
  return error;
}

export function checkAbort(signal: AbortSignal): void {
  if (signal.aborted) throw abortError();
}

export const hasPort = (port: ActionPort, ...names: (keyof ZezazeActionPort)[]) => names.every((n) => typeof port[n] === 'function');
export const scopeOf = (step: Step): ScopeEntry[] => (step.proposal.changeScope ?? []) as ScopeEntry[];
export const inputOf = (step: Step): Data => (step.proposal.input !== null && typeof step.proposal.input === 'object' && !Array.isArray(step.proposal.input) ? (step.proposal.input as Data) : {});
export const receiptKindsAre = (step: Step, kind: string) => step.proposal.requiredReceiptKinds?.length === 1 && step.proposal.requiredReceiptKinds[0] === kind;
export const namesNothing = (step: Step) =>
  (step.proposal.targetIds ?? []).length === 0 && (step.proposal.targetVersions ?? []).length === 0 && scopeOf(step).length === 0;
/** One target at one version, written without a confirmation, answered by a canvas mutation receipt. */
export const isUnconfirmedMutationOfOne = (step: Step) =>
  (step.proposal.targetIds ?? []).length === 1 &&
  (step.proposal.targetVersions ?? []).length === 1 &&
  step.proposal.requiresConfirmation === false &&
  receiptKindsAre(step, 'zezaze-mutation');
export const versionOf = (step: Step, targetId: string) => step.proposal.targetVersions?.find((v) => v.targetId === targetId)?.version;

export function liveNode(step: Step, nodeId: string): { version: string; node: ZezazeNode } | undefined {
  return step.port.readNode?.(step.projectId, nodeId);
}

export interface Snapshot {
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
}

export const snapshotOf = (step: Step): Snapshot => ({
  nodes: structuredClone(step.port.readZezazeNodes!(step.projectId)),
  edges: structuredClone(step.port.readEdges!(step.projectId)),
});

export const liveGraph = (step: Step): Snapshot => ({ nodes: step.port.readZezazeNodes!(step.projectId), edges: step.port.readEdges!(step.projectId) });

/** The snapshot goes back only when the live graph left it, so a failure before any write adds no step. */
export function restoreIfChanged(step: Step, snapshot: Snapshot): void {
  if (!zezazeGraphsEqual(liveGraph(step), snapshot)) step.port.restoreZezazeSnapshot!(step.projectId, snapshot.nodes, snapshot.edges);
}

export async function withRestore<T>(step: Step, snapshot: Snapshot, body: () => Promise<T> | T): Promise<T> {
  try {
    return await body();
  } catch (error) {
    restoreIfChanged(step, snapshot);
    throw error;
  }
}

export function tagLedger(step: Step, code: string, ifPresent = false): void {
  if (ifPresent && !step.port.markLatestZezazeChange) return;
  if (!step.port.markLatestZezazeChange?.(step.projectId, step.actionId)) unverified(code);
}

export function reportLedger(step: Step, code: string): void {
  const report = step.port.readAgentZezazeChange?.(step.projectId);
  if (report?.operationId !== step.actionId || report.status !== 'applied') unverified(code);
}

export function receipt(step: Step, version: string, value: Data, kind = 'zezaze-mutation'): ExecutionResult {
  const fact: ActionReceiptFact = {
    id: `fact:action-receipt:${step.actionId}`,
    scopeKind: 'action-receipt',
    reference: step.actionId,
    version,
    observedAt: step.now(),
    value: { actionId: step.actionId, kind, status: 'succeeded', ...value },
  };
  return { receiptIds: [step.actionId], receiptFacts: [fact] };
}
