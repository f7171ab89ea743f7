// What every confirmation tool shares: the pending action in its fixed field
// order, the reading of a usable canvas fact, and the run itself (arguments,
// call id, reads, save, a receipt that says nothing was done yet).
import type * as v from 'valibot';

import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import type { VNextPendingAction } from '../../runtime/records/recordStores';
import { boundToolDescription } from '../bindings';
import { isObject, nonBlank, type Data } from '../validators/shared';
import { fail } from './toolArguments';
import { parseInput, type Parsed, type ToolInput } from './toolInput';

type FactReader = (id: string) => Promise<CanvasFact | null | undefined> | CanvasFact | null | undefined;

export interface CanvasFact {
  scopeKind: string;
  reference: string;
  version?: string;
  value?: Data;
}

export interface ConfirmationToolContext {
  projectId: string;
  threadId: string;
  turnId: string;
  now: () => number;
  sourceMessage: { id: string; fullText: string };
  port: { readNode?: FactReader; readTarget?: FactReader; readDraft?: FactReader; readResult?: FactReader };
  save(action: VNextPendingAction): Promise<void>;
  /** The platform's active price document of a model's request name (paid generations only). */
  readActivePricing?: (requestModel: string) => Promise<unknown>;
}

export interface PendingSpec {
  prefix: string;
  callId: string;
  question: string;
  conclusion: string;
  displayReason: string;
  stopReason?: string;
  operation: string;
  toolId: string;
  targets: { targetId: string; version: string }[];
  input: Data;
  changeScope: { targetId: string; rowId?: string; fields: string[] }[];
  expected: string;
  forbidden: string;
  receiptKind: string;
  constraint: string;
  cardTargetId?: string;
  parameters: { key: string; value: string }[];
  /** The card's price quote; free actions have none to show. */
  quote?: Data;
}

/** The pending action in its fixed field order; the action id is the conclusion id and ":0". */
export function buildPendingAction(context: ConfirmationToolContext, spec: PendingSpec): VNextPendingAction {
  const conclusionId = `${spec.prefix}:${spec.callId}`;
  const source = context.sourceMessage;
  return {
    schemaVersion: 1,
    actionId: `${conclusionId}:0`,
    projectId: context.projectId,
    threadId: context.threadId,
    turnId: context.turnId,
    status: 'awaiting-confirmation',
    conclusion: {
      schemaVersion: 1,
      conclusionId,
      assignmentId: `assignment:${conclusionId}`,
      brainRole: 'action',
      workStatus: 'completed',
      question: spec.question,
      conclusion: spec.conclusion,
      displayReason: spec.displayReason,
      facts: [],
      inferences: [],
      recommendations: [],
      evidence: [],
      assumptions: [],
      conflicts: [],
      unresolved: [],
      informationRequests: [],
      recommendedNext: 'ask-user',
      stopReason: spec.stopReason ?? 'Awaiting reliable user confirmation.',
      result: {
        kind: 'action-proposal',
        proposals: [
          {
            operation: spec.operation,
            targetIds: spec.targets.map((t) => t.targetId),
            targetVersions: spec.targets.map((t) => ({ targetId: t.targetId, version: t.version })),
            toolIds: [spec.toolId],
            input: spec.input,
            changeScope: spec.changeScope,
            expectedChanges: [spec.expected],
            forbiddenChanges: [spec.forbidden],
            requiresConfirmation: true,
            requiredReceiptKinds: [spec.receiptKind],
          },
        ],
      },
    },
    actionBoundary: {
      allowedOperations: [spec.operation],
      forbiddenOperations: [],
      minExistingTargets: spec.targets.length,
      maxExistingTargets: spec.targets.length,
      constraints: [spec.constraint],
    },
    ...(nonBlank(source?.id) && nonBlank(source?.fullText) ? { originalUserMessage: { id: source.id, fullText: source.fullText } } : {}),
    confirmationSummary: {
      operation: spec.operation,
      toolId: spec.toolId,
      ...(spec.cardTargetId !== undefined ? { targetId: spec.cardTargetId } : {}),
      parameters: spec.parameters,
      quote: spec.quote ?? { status: 'not-applicable' },
    },
    createdAt: context.now(),
  };
}

export { fail } from './toolArguments';

export type UsableFact = CanvasFact & { version: string };

/** A fact is usable when it is the canvas fact of that id with a version. */
export async function usableFact(context: ConfirmationToolContext, id: string): Promise<UsableFact | undefined> {
  const read = context.port.readNode ?? context.port.readTarget;
  const fact = await read?.(id);
  return isVersioned(fact) && fact.scopeKind === 'zezaze' && fact.reference === id ? fact : undefined;
}
/** A fact read with its version. */
export const isVersioned = (fact: CanvasFact | null | undefined): fact is UsableFact => !!fact && nonBlank(fact.version);
export const factTitle = (fact: CanvasFact) => (nonBlank(fact.value?.title) ? fact.value.title.trim() : fact.reference);
export const factType = (fact: CanvasFact) => (nonBlank(fact.value?.type) ? fact.value.type : undefined);
export const factContent = (fact: CanvasFact): Data => (isObject(fact.value?.content) ? fact.value.content : {});

export type PreparedSpec = Omit<PendingSpec, 'prefix' | 'callId' | 'toolId'>;

export interface ConfirmationDefinition<E extends v.ObjectEntries, P> {
  name: string;
  capabilityId: string;
  rule: string;
  input: ToolInput<E>;
  prefix: string;
  /** The checks of the parsed arguments their schema cannot make, before anything is read; throws the tool's code. */
  parse(args: Parsed<E>): P;
  /** The code for a call without its id, when it is not "<prefix>-missing-operation-id". */
  missingCallId?: string;
  /** Reads the targets and answers the pending action's texts and the receipt's own fields, or an answer that saves nothing. */
  prepare(parsed: P): Promise<{ spec: PreparedSpec; receipt: Data } | { notReady: Data }>;
  finalAnswer?: string;
}

export function confirmationTool<E extends v.ObjectEntries, P>(context: ConfirmationToolContext, definition: ConfirmationDefinition<E, P>): AgentTool {
  const { prefix, capabilityId, finalAnswer } = definition;
  const tool: AgentTool = {
    definition: { name: definition.name, description: boundToolDescription(capabilityId, definition.rule), parameters: definition.input.parameters },
    async execute(args, _signal, call) {
      const parsed = definition.parse(parseInput(definition.input, args));
      if (!nonBlank(call?.callId)) fail(definition.missingCallId ?? `${prefix}-missing-operation-id`);
      const prepared = await definition.prepare(parsed);
      if ('notReady' in prepared) return prepared.notReady;
      const { spec, receipt } = prepared;
      const pending = buildPendingAction(context, { ...spec, prefix, callId: call.callId, toolId: capabilityId });
      await context.save(pending);
      return { actionId: pending.actionId, ...receipt, persisted: true };
    },
  };
  if (finalAnswer) tool.finalAnswerFromReceipt = (result) => (isObject(result) && result.persisted === true && nonBlank(result.actionId) ? finalAnswer : undefined);
  return tool;
}
