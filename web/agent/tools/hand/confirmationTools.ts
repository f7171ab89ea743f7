// Confirmation tools change nothing: each reads its exact current targets,
// saves one pending action that the user confirms or rejects in the agent
// panel, and answers that nothing was done yet. These are the node-level ones:
// delete, connect, disconnect, layout, continuity standard and the in-place
// overwrite of a used prompt.
import * as v from 'valibot';

import { allowedRoles } from '../../../zezaze';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { specializedOnlyRoles } from '../../contracts/capabilityCatalog';
import { parseLayoutActionVNext } from '../validators/geometry';
import { nonBlank } from '../validators/shared';
import { createHandoffExportConfirmationTool, createReferenceMigrationConfirmationTool } from './documentConfirmations';
import { confirmationTool, factContent, factTitle, factType, fail, usableFact, type ConfirmationToolContext } from './pendingAction';
import { body, entries, number, oneCode, oneOf, text, toolInput } from './toolInput';

export { buildPendingAction, type ConfirmationToolContext } from './pendingAction';

export function createNodeDeleteConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-canvas-node-delete-confirmation';
  return confirmationTool(context, {
    name: 'prepare_zezaze_node_delete_confirmation',
    capabilityId: 'zezaze.node.delete',
    rule: 'Parameter rule: nodeId is one current non-group canvas node; nothing is deleted until the user confirms the card.',
    input: toolInput({ nodeId: text(`${prefix}-invalid-arguments:nodeId`) }, { invalid: `${prefix}-invalid-arguments`, extra: `${prefix}-invalid-arguments:nodeId` }),
    prefix,
    parse: ({ nodeId }) => nodeId,
    async prepare(nodeId) {
      const fact = await usableFact(context, nodeId);
      if (!fact || !factType(fact)) return fail(`${prefix}-node-unavailable`);
      if (factType(fact) === 'groupNode') fail(`${prefix}-group-requires-member-scope`);
      const title = factTitle(fact);
      return {
        spec: {
          question: 'Prepare one reliable canvas-node deletion confirmation.',
          conclusion: `已准备删除“${title}”的确认。点击确认后才会删除该节点。`,
          displayReason: 'The current canvas node and its exact version were read before preparation.',
          operation: 'delete',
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
        },
        receipt: { nodeId, nodeVersion: fact.version, deleted: false },
      };
    },
    finalAnswer: '删除确认卡已经准备并保存。当前没有删除任何节点；请在确认卡中核对目标后决定。',
  });
}

export function createNodeConnectConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-canvas-node-connect-confirmation';
  return confirmationTool(context, {
    name: 'prepare_zezaze_node_connect_confirmation',
    capabilityId: 'zezaze.node.connect',
    rule: 'Parameter rule: sourceId first, then targetId; role only when several registered roles fit; never a content-materializing role.',
    input: toolInput({ sourceId: text(), targetId: text(), role: v.optional(body(`${prefix}-invalid-role`)) }, oneCode(`${prefix}-invalid-arguments`)),
    prefix,
    parse: (p) => (p.sourceId === p.targetId ? fail(`${prefix}-invalid-arguments`) : p),
    async prepare({ sourceId, targetId, role: given }) {
      const source = await usableFact(context, sourceId);
      const target = await usableFact(context, targetId);
      if (!source || !target || !factType(source) || !factType(target)) return fail(`${prefix}-node-unavailable`);
      const allowed = allowedRoles(factType(source)!, factType(target)!);
      const role = given !== undefined && allowed.includes(given) ? given : given === undefined && allowed.length === 1 ? allowed[0] : undefined;
      if (!role) return fail(allowed.length > 1 ? `${prefix}-role-required` : `${prefix}-role-not-allowed`);
      if (specializedOnlyRoles.includes(role)) fail(`${prefix}-requires-specialized-action`);
      const [from, to] = [factTitle(source), factTitle(target)];
      return {
        spec: {
          question: 'Prepare one reliable canvas-node connection confirmation.',
          conclusion: `已准备连接“${from}”与“${to}”的确认。点击确认后才会创建关系。`,
          displayReason: 'Both current canvas nodes, versions, endpoint types, and the registered relationship role were read before preparation.',
          operation: 'connect',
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
        },
        receipt: { sourceId, targetId, sourceVersion: source.version, targetVersion: target.version, role, connected: false },
      };
    },
    finalAnswer: '关系确认卡已经准备并保存。当前没有创建任何关系；请在确认卡中核对两个对象后决定。',
  });
}

export function createNodeDisconnectConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-canvas-node-disconnect-confirmation';
  const invalid = `${prefix}-invalid-arguments`;
  return confirmationTool(context, {
    name: 'prepare_zezaze_node_disconnect_confirmation',
    capabilityId: 'zezaze.node.disconnect',
    rule: 'Parameter rule: sourceId and targetId are the two current endpoints of the one relationship to remove; nothing is removed until the user confirms the card.',
    input: toolInput({ sourceId: text(), targetId: text() }, oneCode(invalid)),
    prefix,
    missingCallId: invalid,
    parse: (p) => (p.sourceId === p.targetId ? fail(invalid) : p),
    async prepare({ sourceId, targetId }) {
      const source = await usableFact(context, sourceId);
      const target = await usableFact(context, targetId);
      if (!source || !target) return fail(`${prefix}-node-unavailable`);
      return {
        spec: {
          question: 'Prepare one reliable canvas-node disconnection confirmation.',
          conclusion: 'The connection-removal confirmation is ready; no edge has been removed yet.',
          displayReason: 'Both exact current endpoints and versions were read before preparation.',
          operation: 'delete',
          targets: [
            { targetId: sourceId, version: source.version },
            { targetId: targetId, version: target.version },
          ],
          input: {},
          changeScope: [
            { targetId: sourceId, fields: ['connections'] },
            { targetId: targetId, fields: ['connections'] },
          ],
          expected: 'Remove exactly one current relationship between the two confirmed endpoints.',
          forbidden: 'Do not remove another relationship or change either node content.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the exact persisted endpoints may be disconnected after button confirmation.',
          cardTargetId: targetId,
          parameters: [
            { key: 'target', value: `${sourceId} -> ${targetId}` },
            { key: 'scope', value: 'one current relationship only' },
          ],
        },
        receipt: { sourceId, targetId, disconnected: false },
      };
    },
  });
}

export function createNodesLayoutConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-canvas-nodes-layout-confirmation';
  const invalid = `${prefix}-invalid-positions`;
  const position = entries({ nodeId: body(), x: number(), y: number() }, invalid);
  return confirmationTool(context, {
    name: 'prepare_zezaze_nodes_layout_confirmation',
    capabilityId: 'zezaze.nodes.layout',
    rule: 'Parameter rule: positions lists at least two current nodes with their absolute canvas x and y; approval rechecks versions, locks, grouping geometry and collision safety before one atomic layout.',
    input: toolInput({ positions: v.pipe(v.array(position, invalid), v.minLength(2, invalid)) }, oneCode(invalid)),
    prefix,
    parse(args) {
      // The layout's own check: each node once.
      const parsed = parseLayoutActionVNext(args);
      return parsed.status === 'ready' ? parsed.positions : fail(invalid);
    },
    async prepare(positions) {
      const targets: { targetId: string; version: string }[] = [];
      for (const { nodeId } of positions) {
        const fact = await usableFact(context, nodeId);
        if (!fact) return fail(`${prefix}-node-unavailable`);
        targets.push({ targetId: nodeId, version: fact.version });
      }
      const nodeIds = targets.map((t) => t.targetId);
      return {
        spec: {
          question: 'Prepare one reliable multi-node canvas layout confirmation.',
          conclusion: 'The proposed canvas layout has been prepared for confirmation; no node has moved yet.',
          displayReason: 'Every target node and its exact current version were read before preparation.',
          operation: 'update',
          targets,
          input: { positions },
          changeScope: nodeIds.map((targetId) => ({ targetId, fields: ['position'] })),
          expected: 'Move only the listed current nodes to the listed absolute canvas positions in one reversible canvas change.',
          forbidden: 'Do not alter node content, settings, relationships, group membership, approval state, or any unlisted node.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the persisted current nodes may move to the listed positions after reliable button confirmation.',
          cardTargetId: nodeIds[0],
          parameters: [
            { key: 'target', value: `${nodeIds.length} canvas nodes` },
            { key: 'scope', value: 'Only the listed positions may change; content, relationships, groups, and all other nodes stay unchanged.' },
          ],
        },
        receipt: { nodeIds, targetVersions: targets, moved: false },
      };
    },
    finalAnswer: 'The layout confirmation is ready and saved. No canvas node has moved; review the confirmation card before deciding.',
  });
}

const continuityRoles = ['character', 'scene', 'style'] as const;
const continuitySlot = /^[a-z0-9][a-z0-9-]{1,63}$/;

export function createContinuityStandardConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-continuity-standard';
  const standard = `${prefix}-invalid-standard`;
  return confirmationTool(context, {
    name: 'prepare_continuity_standard_confirmation',
    capabilityId: 'zezaze.continuity-standard.set',
    rule: 'Parameter rule: nodeId is the current source that becomes the active standard; slot is a stable lowercase identifier, role one of character, scene or style, label a short name.',
    input: toolInput(
      {
        nodeId: text(`${prefix}-invalid-arguments`),
        slot: v.pipe(text(standard), v.check((slot: string) => continuitySlot.test(slot), standard)),
        role: oneOf(continuityRoles, standard),
        label: text(standard),
      },
      // A key left out is no standard at all.
      { invalid: `${prefix}-invalid-arguments`, extra: `${prefix}-invalid-arguments`, missing: `${prefix}-invalid-arguments` },
    ),
    prefix,
    parse: (p) => p,
    async prepare({ nodeId, slot, role, label }) {
      const fact = await usableFact(context, nodeId);
      if (!fact) return fail(`${prefix}-node-unavailable`);
      return {
        spec: {
          question: 'Prepare one reliable continuity-standard confirmation.',
          conclusion: 'The continuity-standard assignment has been prepared for confirmation; no active standard has changed yet.',
          displayReason: 'The exact current source node and version were read before preparation.',
          operation: 'update',
          targets: [{ targetId: nodeId, version: fact.version }],
          input: { slot, role, label },
          changeScope: [{ targetId: nodeId, fields: ['continuityStandards'] }],
          expected: 'Set only this exact current source as the active standard for the selected slot.',
          forbidden: 'Do not alter source content, any other active standard slot, or any unrelated canvas object.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the persisted current source may become the selected active continuity standard after reliable button confirmation.',
          cardTargetId: nodeId,
          parameters: [
            { key: 'target', value: factTitle(fact) },
            { key: 'style', value: label },
            { key: 'scope', value: `Only the active ${role} standard in this slot may change.` },
          ],
        },
        receipt: { nodeId, nodeVersion: fact.version, slot, role, assigned: false },
      };
    },
    finalAnswer: 'The continuity-standard confirmation is ready and saved. No active standard has changed; review the confirmation card before deciding.',
  });
}

export function createPromptInPlacePatchConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-generation-prompt-inplace-patch';
  return confirmationTool(context, {
    name: 'prepare_generation_prompt_inplace_patch_confirmation',
    capabilityId: 'zezaze.generation-prompt.inplace-patch',
    rule: 'Parameter rule: nodeId is a prompt note already used for generation and content its complete new body; prefer branch_revise_generation_prompt unless the user asked to edit the original used prompt.',
    input: toolInput({ nodeId: text(), content: body() }, oneCode(`${prefix}-invalid-arguments`)),
    prefix,
    parse: (p) => p,
    async prepare({ nodeId, content }) {
      const fact = await usableFact(context, nodeId);
      const note = fact ? factContent(fact) : {};
      if (!fact || note.kind !== 'text' || !nonBlank(note.activeRevisionId)) return fail(`${prefix}-node-unavailable`);
      const title = factTitle(fact);
      return {
        spec: {
          question: 'Prepare one reliable in-place prompt overwrite confirmation.',
          conclusion: 'The in-place prompt overwrite has been prepared for confirmation; the used prompt has not changed yet.',
          displayReason: 'The exact current prompt note and active revision were read before preparation.',
          operation: 'update',
          targets: [{ targetId: nodeId, version: fact.version }],
          input: { targetRevisionId: note.activeRevisionId, content },
          changeScope: [{ targetId: nodeId, fields: ['content'] }],
          expected: 'Replace only the complete prompt body of this exact prompt note already used for generation.',
          forbidden: 'Do not alter the title, revision history, any other node, relationship, or position.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the complete prompt body of this exact used note may be overwritten after reliable button confirmation.',
          cardTargetId: nodeId,
          parameters: [
            { key: 'target', value: title },
            { key: 'overwriteWarning', value: title },
          ],
        },
        receipt: { nodeId, nodeVersion: fact.version },
      };
    },
    finalAnswer: 'The in-place prompt overwrite confirmation is ready and saved. No prompt has changed; review the confirmation card before deciding.',
  });
}

/** The change confirmations that read their targets as canvas facts, in the order a turn offers them. */
export function createCanvasConfirmationTools(context: ConfirmationToolContext): AgentTool[] {
  if (!context.port.readNode && !context.port.readTarget) return [];
  return [
    createNodeDeleteConfirmationTool(context),
    createNodeConnectConfirmationTool(context),
    createNodeDisconnectConfirmationTool(context),
    createNodesLayoutConfirmationTool(context),
    createHandoffExportConfirmationTool(context),
    createReferenceMigrationConfirmationTool(context),
    createContinuityStandardConfirmationTool(context),
    createPromptInPlacePatchConfirmationTool(context),
  ];
}
