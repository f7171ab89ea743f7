// Confirmation tools change nothing: each reads its exact current targets,
// saves one pending action that the user confirms or rejects in the agent
// panel, and answers that nothing was done yet.
import { allowedRoles } from '../../../zezaze';
import type { AgentTool } from '../../runtime/minimalAgentRunner';
import type { VNextPendingAction } from '../../runtime/recordStores';
import { boundToolDescription } from '../bindings';
import { specializedOnlyRoles } from '../catalog';
import { isObject, nonBlank, type Data } from '../validators/shared';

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
  port: { readNode?(nodeId: string): Promise<CanvasFact | null | undefined> | CanvasFact | null | undefined };
  save(action: VNextPendingAction): Promise<void>;
}

interface PendingSpec {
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
}

/** The pending action in its fixed field order; the action id is the conclusion id and ":0". */
export function buildPendingAction(context: ConfirmationToolContext, spec: PendingSpec): VNextPendingAction {
  const conclusionId = `${spec.prefix}:${spec.callId}`;
  const action: Data = {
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
  };
  const source = context.sourceMessage;
  if (nonBlank(source?.id) && nonBlank(source?.fullText)) action.originalUserMessage = { id: source.id, fullText: source.fullText };
  action.confirmationSummary = {
    operation: spec.operation,
    toolId: spec.toolId,
    ...(spec.cardTargetId !== undefined ? { targetId: spec.cardTargetId } : {}),
    parameters: spec.parameters,
    quote: { status: 'not-applicable' },
  };
  action.createdAt = context.now();
  return action as unknown as VNextPendingAction;
}

const fail = (code: string): never => {
  throw new Error(code);
};
const schema = (properties: Data, required: string[]) => ({ type: 'object', properties, required, additionalProperties: false });
const text = { type: 'string', minLength: 1 };

/** A fact is usable when it is the canvas fact of that id with a version. */
async function usableFact(context: ConfirmationToolContext, id: string): Promise<(CanvasFact & { version: string }) | undefined> {
  const fact = await context.port.readNode?.(id);
  return fact && fact.scopeKind === 'zezaze' && fact.reference === id && nonBlank(fact.version) ? (fact as CanvasFact & { version: string }) : undefined;
}
const titleOf = (fact: CanvasFact) => (nonBlank(fact.value?.title) ? (fact.value!.title as string).trim() : fact.reference);
const typeOf = (fact: CanvasFact) => (nonBlank(fact.value?.type) ? (fact.value!.type as string) : undefined);

export function createNodeDeleteConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-canvas-node-delete-confirmation';
  return {
    definition: {
      name: 'prepare_zezaze_node_delete_confirmation',
      description: boundToolDescription('zezaze.node.delete', 'Parameter rule: nodeId is one current non-group canvas node; nothing is deleted until the user confirms the card.'),
      parameters: schema({ nodeId: text }, ['nodeId']),
    },
    async execute(args, _signal, call) {
      if (!isObject(args)) fail(`${prefix}-invalid-arguments`);
      if (Object.keys(args).length !== 1 || !nonBlank(args.nodeId)) fail(`${prefix}-invalid-arguments:nodeId`);
      if (!nonBlank(call.callId)) fail(`${prefix}-missing-operation-id`);
      const nodeId = (args.nodeId as string).trim();
      const fact = await usableFact(context, nodeId);
      if (!fact || !typeOf(fact)) return fail(`${prefix}-node-unavailable`);
      if (typeOf(fact) === 'groupNode') fail(`${prefix}-group-requires-member-scope`);
      const title = titleOf(fact);
      const pending = buildPendingAction(context, {
        prefix,
        callId: call.callId,
        question: 'Prepare one reliable canvas-node deletion confirmation.',
        conclusion: `已准备删除“${title}”的确认。点击确认后才会删除该节点。`,
        displayReason: 'The current canvas node and its exact version were read before preparation.',
        operation: 'delete',
        toolId: 'zezaze.node.delete',
        targets: [{ targetId: nodeId, version: fact.version }],
        input: {},
        changeScope: [{ targetId: nodeId, fields: ['node'] }],
        expected: `删除当前节点“${title}”，并保留画布历史快照以支持撤销。`,
        forbidden: '不删除分组或其他画布对象；不修改其他节点。',
        receiptKind: 'zezaze-mutation',
        constraint: 'Only the persisted current non-group canvas node may be deleted after the reliable button confirmation.',
        cardTargetId: nodeId,
        parameters: [
          { key: 'target', value: title },
          { key: 'scope', value: '仅删除这个当前节点；不删除分组或其他画布对象' },
        ],
      });
      await context.save(pending);
      return { actionId: pending.actionId, nodeId, nodeVersion: fact.version, deleted: false, persisted: true };
    },
    finalAnswerFromReceipt: (result) =>
      isObject(result) && result.persisted === true && nonBlank(result.actionId) ? '删除确认卡已经准备并保存。当前没有删除任何节点；请在确认卡中核对目标后决定。' : undefined,
  };
}

export function createNodeConnectConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-canvas-node-connect-confirmation';
  return {
    definition: {
      name: 'prepare_zezaze_node_connect_confirmation',
      description: boundToolDescription('zezaze.node.connect', 'Parameter rule: sourceId first, then targetId; role only when several registered roles fit; never a content-materializing role.'),
      parameters: { type: 'object', properties: { sourceId: text, targetId: text, role: text }, required: ['sourceId', 'targetId'], additionalProperties: false },
    },
    async execute(args, _signal, call) {
      const valid = isObject(args) && Object.keys(args).every((k) => ['sourceId', 'targetId', 'role'].includes(k)) && nonBlank(args.sourceId) && nonBlank(args.targetId);
      const sourceId = valid ? (args.sourceId as string).trim() : '';
      const targetId = valid ? (args.targetId as string).trim() : '';
      if (!valid || sourceId === targetId) fail(`${prefix}-invalid-arguments`);
      if (!nonBlank(call.callId)) fail(`${prefix}-missing-operation-id`);
      const source = await usableFact(context, sourceId);
      const target = await usableFact(context, targetId);
      if (!source || !target || !typeOf(source) || !typeOf(target)) return fail(`${prefix}-node-unavailable`);
      const given = (args as Data).role;
      if (given !== undefined && typeof given !== 'string') fail(`${prefix}-invalid-role`);
      const allowed = allowedRoles(typeOf(source)!, typeOf(target)!);
      const role = typeof given === 'string' && allowed.includes(given) ? given : given === undefined && allowed.length === 1 ? allowed[0] : undefined;
      if (!role) return fail(allowed.length > 1 ? `${prefix}-role-required` : `${prefix}-role-not-allowed`);
      if (specializedOnlyRoles.includes(role)) fail(`${prefix}-requires-specialized-action`);
      const [from, to] = [titleOf(source), titleOf(target)];
      const pending = buildPendingAction(context, {
        prefix,
        callId: call.callId,
        question: 'Prepare one reliable canvas-node connection confirmation.',
        conclusion: `已准备连接“${from}”与“${to}”的确认。点击确认后才会创建关系。`,
        displayReason: 'Both current canvas nodes, versions, endpoint types, and the registered relationship role were read before preparation.',
        operation: 'connect',
        toolId: 'zezaze.node.connect',
        targets: [
          { targetId: sourceId, version: source.version },
          { targetId: targetId, version: target.version },
        ],
        input: { role },
        changeScope: [
          { targetId: sourceId, fields: ['connections'] },
          { targetId: targetId, fields: ['connections'] },
        ],
        expected: `只在“${from}”与“${to}”之间创建一个已注册关系。`,
        forbidden: '不创建第三个对象或关系；不修改任何节点内容；不覆盖已有关系。',
        receiptKind: 'zezaze-mutation',
        constraint: 'Only the persisted current source and target nodes may receive this one registered non-content-materializing relationship after reliable button confirmation.',
        cardTargetId: targetId,
        parameters: [
          { key: 'target', value: `${from} → ${to}` },
          { key: 'scope', value: '仅在这两个当前对象之间创建一个已注册关系，不修改节点内容' },
        ],
      });
      await context.save(pending);
      return { actionId: pending.actionId, sourceId, targetId, sourceVersion: source.version, targetVersion: target.version, role, connected: false, persisted: true };
    },
    finalAnswerFromReceipt: (result) =>
      isObject(result) && result.persisted === true && nonBlank(result.actionId) ? '关系确认卡已经准备并保存。当前没有创建任何关系；请在确认卡中核对两个对象后决定。' : undefined,
  };
}

export function createCanvasConfirmationTools(context: ConfirmationToolContext): AgentTool[] {
  return context.port.readNode ? [createNodeDeleteConfirmationTool(context), createNodeConnectConfirmationTool(context)] : [];
}
