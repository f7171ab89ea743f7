// Confirmations over documents and workbenches: exporting an approved hand-off
// package, migrating one production reference, and deleting a storyboard
// workbench or one of its shots. Like every confirmation, they only save a
// pending action; the deletions read their scope through the reliable hand.
import * as v from 'valibot';

import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { nonBlank } from '../validators/shared';
import { confirmationTool, factContent, factTitle, fail, usableFact, type ConfirmationToolContext } from './pendingAction';
import { oneCode, text, toolInput } from './toolInput';

export function createHandoffExportConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-handoff-export-confirmation';
  return confirmationTool(context, {
    name: 'prepare_handoff_export_confirmation',
    capabilityId: 'zezaze.project-handoff.export',
    rule: 'Parameter rule: targetId is the current approved handoff-package document; the user chooses the destination folder only after confirming, never the model.',
    input: toolInput({ targetId: text() }, oneCode(`${prefix}-invalid-arguments`)),
    prefix,
    parse: ({ targetId }) => targetId,
    async prepare(targetId) {
      const fact = await usableFact(context, targetId);
      const document = fact ? factContent(fact) : {};
      const exportable =
        document.kind === 'creative-document' &&
        document.documentKind === 'handoff-package' &&
        document.status === 'approved' &&
        document.approvedRevisionId === document.activeRevisionId &&
        document.activeRevisionId === fact?.version;
      if (!fact || !exportable) return fail(`${prefix}-target-unavailable`);
      const title = nonBlank(document.title) ? document.title.trim() : factTitle(fact);
      return {
        spec: {
          question: 'Prepare one reliable local handoff export confirmation.',
          conclusion: `已准备导出“${title}”当前已确认版本的确认。确认后还会请你选择保存目录。`,
          displayReason: 'The exact current approved handoff document version was read before preparation.',
          stopReason: 'Awaiting reliable user confirmation and destination selection.',
          operation: 'export',
          targets: [{ targetId, version: fact.version }],
          input: {},
          changeScope: [{ targetId, fields: ['deliveryExport'] }],
          expected: `将“${title}”的当前已确认版本写入你随后选择的本地目录，并保存不含路径的导出回执。`,
          forbidden: '不猜测保存目录；不提交给服务商；不改动文档正文、批准状态、素材或其他画布对象。',
          receiptKind: 'local-export',
          constraint: 'Only this exact approved handoff document version may be exported after confirmation and user directory selection.',
          cardTargetId: targetId,
          parameters: [
            { key: 'target', value: title },
            { key: 'scope', value: '仅导出这个当前已确认版本；确认后由你选择保存目录，不提交到外部服务。' },
          ],
        },
        receipt: { targetId, targetRevisionId: fact.version, exported: false },
      };
    },
    finalAnswer: '交接包导出确认卡已准备并保存；当前尚未写入文件，也没有选择保存目录。',
  });
}

const approvalKinds = {
  'creative-document': { noun: '文档', capabilityId: 'zezaze.creative-document.approve', name: 'prepare_creative_document_approval_confirmation' },
  'production-table': { noun: '工作台', capabilityId: 'zezaze.production-table.approve', name: 'prepare_production_table_approval_confirmation' },
} as const;

export function createFormalApprovalConfirmationTool(context: ConfirmationToolContext, kind: keyof typeof approvalKinds): AgentTool {
  const { noun, capabilityId, name } = approvalKinds[kind];
  const invalid = 'main-brain-formal-approval-confirmation-invalid-arguments';
  return confirmationTool(context, {
    name,
    capabilityId,
    rule: `Parameter rule: targetId is one current ${kind} whose active revision is not approved yet; nothing changes until the user confirms the card.`,
    input: toolInput({ targetId: text() }, oneCode(invalid)),
    prefix: `main-brain-${kind}-approval`,
    missingCallId: 'main-brain-formal-approval-confirmation-missing-operation-id',
    parse: ({ targetId }) => targetId,
    async prepare(targetId) {
      const fact = await usableFact(context, targetId);
      const content = fact ? factContent(fact) : {};
      const approvable =
        content.kind === kind && content.activeRevisionId === fact?.version && content.status !== 'approved' && content.approvedRevisionId !== content.activeRevisionId;
      if (!fact || !approvable) return fail('main-brain-formal-approval-confirmation-target-unavailable');
      const title = nonBlank(content.title) ? content.title.trim() : factTitle(fact);
      return {
        spec: {
          question: `Prepare one reliable ${noun} approval confirmation.`,
          conclusion: `已准备正式采纳“${title}”当前版本的确认。点击确认后才会生效。`,
          displayReason: 'The exact current target and active revision were read before preparation.',
          operation: 'approve',
          targets: [{ targetId, version: fact.version }],
          input: { targetRevisionId: fact.version },
          changeScope: [{ targetId, fields: ['approval'] }],
          expected: `Formally approve only the current ${noun} revision.`,
          forbidden: 'Do not change content, source bindings, prior revisions, media, or any other canvas object.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the persisted current revision may be formally approved after the reliable button confirmation.',
          cardTargetId: targetId,
          parameters: [
            { key: 'target', value: title },
            { key: 'scope', value: `仅正式采纳这一份${noun}的当前版本，不改动正文、来源、历史版本或其他对象。` },
          ],
        },
        receipt: { targetId, targetRevisionId: fact.version, approved: false },
      };
    },
    finalAnswer: `正式采纳${noun}的确认卡已准备并保存；当前还没有更改该版本状态。`,
  });
}

/** The two formal approval confirmations, in the order a turn offers them. */
export const createApprovalConfirmationTools = (context: ConfirmationToolContext): AgentTool[] =>
  context.port.readNode || context.port.readTarget ? [createFormalApprovalConfirmationTool(context, 'creative-document'), createFormalApprovalConfirmationTool(context, 'production-table')] : [];

export function createReferenceMigrationConfirmationTool(context: ConfirmationToolContext): AgentTool {
  const prefix = 'main-brain-production-reference-migration';
  const id = (key: string) => text(`${prefix}-invalid-${key}`);
  const input = toolInput(
    {
      ownerId: id('ownerId'),
      ownerRevisionId: id('ownerRevisionId'),
      sourceNodeId: id('sourceNodeId'),
      fromRevisionId: id('fromRevisionId'),
      toRevisionId: id('toRevisionId'),
      ownerRowId: v.optional(id('ownerRowId')),
    },
    { invalid: `${prefix}-invalid-arguments`, extra: `${prefix}-invalid-arguments` },
  );
  return confirmationTool(context, {
    name: 'prepare_production_reference_migration_confirmation',
    capabilityId: 'zezaze.production-reference.migrate',
    rule: 'Parameter rule: the owner at its exact revision, the referenced source node, the revision the reference names now and the source revision it should name; ownerRowId only for one row of a table.',
    input,
    prefix,
    parse: (value) => (value.ownerId === value.sourceNodeId || value.fromRevisionId === value.toRevisionId ? fail(`${prefix}-invalid-identities`) : value),
    async prepare({ ownerId, ownerRevisionId, sourceNodeId, fromRevisionId, toRevisionId, ownerRowId }) {
      const owner = await usableFact(context, ownerId);
      const source = await usableFact(context, sourceNodeId);
      if (!owner || owner.version !== ownerRevisionId || !source || source.version !== toRevisionId) return fail(`${prefix}-stale-or-unavailable`);
      return {
        spec: {
          question: 'Prepare one reliable production-reference migration confirmation.',
          conclusion: 'The exact reference migration has been prepared for confirmation; no reference has changed yet.',
          displayReason: 'The owner revision and the source node’s current revision were read before preparation.',
          operation: 'update',
          targets: [{ targetId: ownerId, version: owner.version }],
          input: { ownerRevisionId, sourceNodeId, fromRevisionId, toRevisionId, ...(ownerRowId !== undefined ? { ownerRowId } : {}) },
          changeScope: [{ targetId: ownerId, ...(ownerRowId !== undefined ? { rowId: ownerRowId } : {}), fields: ['references'] }],
          expected: 'Create one new editable owner revision with only the exact selected reference moved to the current source revision.',
          forbidden: 'Do not alter source content, any other reference, unrelated owner content, or any other canvas object.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the persisted exact owner reference may be migrated to the persisted current source revision after reliable button confirmation.',
          cardTargetId: ownerId,
          parameters: [
            { key: 'target', value: factTitle(owner) },
            { key: 'source', value: factTitle(source) },
            { key: 'scope', value: 'Only the selected exact reference changes, and only after confirmation.' },
          ],
        },
        receipt: { ownerId, sourceNodeId, migrated: false },
      };
    },
    finalAnswer: 'The reference-migration confirmation is ready and saved. No reference has changed; review the confirmation card before deciding.',
  });
}

/** The hand's readers of a storyboard deletion's exact scope. */
export interface StoryboardDeletionReaders {
  readStoryboardWorkbenchDeletionTargets(workbenchId: string): { title: string; targets: { targetId: string; version: string }[] } | undefined;
  readStoryboardShotDeletionTarget(workbenchId: string, rowId: string): { title: string; targetId: string; targetRevisionId: string; rowId: string } | undefined;
}

export function createStoryboardWorkbenchDeleteConfirmationTool(context: ConfirmationToolContext, hand: StoryboardDeletionReaders): AgentTool {
  const prefix = 'main-brain-storyboard-workbench-delete-confirmation';
  return confirmationTool(context, {
    name: 'prepare_storyboard_workbench_delete_confirmation',
    capabilityId: 'zezaze.nodes.delete',
    rule: 'Parameter rule: workbenchId is one current storyboard workbench; its companion bridges go with it, independent downstream results stay.',
    input: toolInput({ workbenchId: text() }, oneCode(`${prefix}-invalid-arguments:workbenchId`)),
    prefix,
    parse: ({ workbenchId }) => workbenchId,
    async prepare(workbenchId) {
      const scope = hand.readStoryboardWorkbenchDeletionTargets(workbenchId);
      if (!scope || scope.targets.length < 2 || scope.targets[0]?.targetId !== workbenchId) return fail(`${prefix}-target-unavailable`);
      const bridges = scope.targets.length - 1;
      return {
        spec: {
          question: 'Prepare one reliable storyboard-workbench deletion confirmation.',
          conclusion: 'The storyboard-workbench deletion confirmation is ready; no canvas object has been deleted yet.',
          displayReason: 'The exact current workbench and every owned bridge were read before preparation.',
          operation: 'delete',
          targets: scope.targets,
          input: {},
          changeScope: scope.targets.map((t) => ({ targetId: t.targetId, fields: ['node'] })),
          expected: `Delete workbench ${scope.title} and its ${bridges} currently owned bridge nodes, while preserving independent downstream results.`,
          forbidden: 'Do not delete nodes, edges, or independent downstream results outside the persisted confirmation scope.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the exact persisted storyboard workbench and its listed current companion bridges may be deleted after button confirmation.',
          cardTargetId: workbenchId,
          parameters: [
            { key: 'target', value: scope.title },
            { key: 'scope', value: `workbench and ${bridges} current owned bridge nodes` },
          ],
        },
        receipt: { workbenchId, targetIds: scope.targets.map((t) => t.targetId), deleted: false },
      };
    },
    finalAnswer: 'The storyboard-workbench deletion confirmation has been saved. No nodes have been deleted yet; review the complete scope on the confirmation card first.',
  });
}

export function createStoryboardShotDeleteConfirmationTool(context: ConfirmationToolContext, hand: StoryboardDeletionReaders): AgentTool {
  const prefix = 'main-brain-storyboard-shot-delete-confirmation';
  return confirmationTool(context, {
    name: 'prepare_storyboard_shot_delete_confirmation',
    capabilityId: 'zezaze.production-table.delete-row',
    rule: 'Parameter rule: workbenchId and rowId name one current shot row; its bridge structure goes with it, the workbench and other shots stay.',
    input: toolInput({ workbenchId: text(), rowId: text() }, oneCode(`${prefix}-invalid-arguments:workbenchId,rowId`)),
    prefix,
    parse: (p) => p,
    async prepare({ workbenchId, rowId }) {
      const target = hand.readStoryboardShotDeletionTarget(workbenchId, rowId);
      if (!target) return fail(`${prefix}-target-unavailable`);
      return {
        spec: {
          question: 'Prepare one reliable storyboard-shot deletion confirmation.',
          conclusion: 'The storyboard-shot deletion confirmation is ready; no canvas object has been deleted yet.',
          displayReason: 'The exact current workbench revision and shot row were read before preparation.',
          operation: 'delete',
          targets: [{ targetId: workbenchId, version: target.targetRevisionId }],
          input: { targetRevisionId: target.targetRevisionId, rowId },
          changeScope: [{ targetId: workbenchId, rowId, fields: ['row'] }],
          expected: `Delete only the selected shot row from ${target.title} and remove its owned bridge structure.`,
          forbidden: 'Do not delete the workbench, another shot, an independent downstream result, or unrelated canvas content.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only the exact persisted workbench revision and selected row may be deleted after button confirmation.',
          cardTargetId: workbenchId,
          parameters: [
            { key: 'target', value: target.title },
            { key: 'scope', value: `shot row ${rowId}` },
          ],
        },
        receipt: { workbenchId, rowId, deleted: false },
      };
    },
    finalAnswer: 'The storyboard-shot deletion confirmation has been saved. No canvas object has been deleted yet.',
  });
}

/** The two storyboard deletion confirmations; none without the hand's readers. */
export function createStoryboardDeletionConfirmationTools(context: ConfirmationToolContext, hand: Partial<StoryboardDeletionReaders> | undefined): AgentTool[] {
  const workbenchTargets = hand?.readStoryboardWorkbenchDeletionTargets;
  const shotTarget = hand?.readStoryboardShotDeletionTarget;
  if (typeof workbenchTargets !== 'function' || typeof shotTarget !== 'function') return [];
  const readers: StoryboardDeletionReaders = { readStoryboardWorkbenchDeletionTargets: workbenchTargets.bind(hand), readStoryboardShotDeletionTarget: shotTarget.bind(hand) };
  return [createStoryboardWorkbenchDeleteConfirmationTool(context, readers), createStoryboardShotDeleteConfirmationTool(context, readers)];
}
