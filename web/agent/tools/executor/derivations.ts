// Derivations from one observed source: an isolated editable copy, and a
// specialised document of another kind bound to the source's exact revision.
import { activeOf, getActiveTextRevision, getDocumentKind, type CreativeDocument } from '../../../production';
import { deriveCreativeDocumentActionVNext, isDocumentContentComplete } from '../validators/documents';
import { duplicateEditableContentActionVNext } from '../validators/reviews';
import { isSingleEntry, type Data } from '../validators/shared';
import { checkAbort, fail, hasPort, inputOf, liveNode, receipt, scopeOf, tagLedger, type Branch, type Step } from './steps';

const placement = (step: Step, referenceNodeIds: string[]) => ({ taskThreadId: step.context.threadId, referenceNodeIds });

export const duplicateEditableContent: Branch = async (step) => {
  const { port } = step;
  const shaped =
    (step.proposal.targetIds ?? []).length === 1 && isSingleEntry(scopeOf(step), step.targetId, ['content']) && hasPort(port, 'createNode', 'readNode', 'markLatestZezazeChange');
  if (!shaped) fail('invalid-editable-content-duplicate-action');
  const source = liveNode(step, step.targetId);
  if (!source || source.version !== step.targetVersion) return fail('stale-or-missing-duplicate-source');
  const isNote = source.node.type === 'textNode';
  if (isNote && !port.readEdges) fail('editable-content-duplicate-verification-unavailable');
  const planned = duplicateEditableContentActionVNext(source.node, step.proposal.input, step.now());
  if (planned.status !== 'duplicated') return fail(`editable-content-duplicate-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  const at = { x: source.node.position.x + 48, y: source.node.position.y + 48 };
  const copyId = port.createNode!(step.projectId, planned.type, at, planned.data, placement(step, [step.targetId]));
  const copy = liveNode(step, copyId);
  if (copy?.node.type !== planned.type || copy.node.data.displayName !== planned.title || copy.version === source.version) fail('editable-content-duplicate-not-verified');
  let revisionStatus: unknown;
  if (isNote) {
    const data = copy!.node.data;
    const revision = getActiveTextRevision(data);
    const revisions = Array.isArray(data.revisions) ? data.revisions : [];
    const sourceRevision = getActiveTextRevision(source.node.data);
    const touched = port.readEdges!(step.projectId).some((e) => e.source === copyId || e.target === copyId);
    const isolated =
      revision !== undefined &&
      revision.id !== sourceRevision?.id &&
      revision.markdown === (sourceRevision?.markdown ?? '') &&
      revision.status === 'working' &&
      !revision.parentRevisionId &&
      !revision.sealedAt &&
      revisions.length === 1 &&
      !copy!.node.parentId &&
      !touched;
    if (!isolated) fail('editable-content-duplicate-not-isolated');
    revisionStatus = revision!.status;
  }
  tagLedger(step, 'editable-content-duplicate-history-not-tagged');
  return receipt(step, copy!.version, {
    targetId: copyId,
    relatedTargetIds: [step.targetId],
    created: true,
    revisionId: copy!.version,
    copiedFromVersionId: source.version,
    duplicateVerification: {
      independentNodeId: true,
      relationshipsCopied: false,
      groupMembershipCopied: false,
      ...(isNote ? { contentCopied: true, independentRevisionId: true, revisionStatus, approvalStateCopied: false } : {}),
    },
  });
};

export const deriveCreativeDocument: Branch = async (step) => {
  const { port } = step;
  const shaped =
    (step.proposal.targetIds ?? []).length === 1 &&
    isSingleEntry(scopeOf(step), step.targetId, ['source']) &&
    hasPort(port, 'createCreativeDocument', 'readNode', 'connectNodes', 'readConnection', 'deleteNode');
  if (!shaped) fail('invalid-creative-document-derive-action');
  const source = liveNode(step, step.targetId);
  if (source?.node.type !== 'creativeScriptNode' || source.version !== step.targetVersion) return fail('stale-or-missing-creative-document-source');
  const planned = deriveCreativeDocumentActionVNext(step.targetId, source.node.data as Data, inputOf(step), step.now());
  if (planned.status !== 'derived') return fail(`creative-document-derive-rejected:${planned.reasonCode}`);
  if (planned.sourceRevisionId !== step.targetVersion) fail('stale-creative-document-source-revision');
  checkAbort(step.signal);
  const id = port.createCreativeDocument!(step.projectId, planned.data, placement(step, [step.targetId]));
  const drop = (code: string): never => {
    port.deleteNode!(step.projectId, id);
    return fail(code);
  };
  const read = liveNode(step, id);
  const data = (read?.node.data ?? {}) as Data;
  const active = activeOf(data as unknown as CreativeDocument);
  const bound = (active?.documentSourceBindings ?? []).some((b) => b.sourceNodeId === step.targetId && b.sourceRevisionId === step.targetVersion);
  const verified =
    read?.node.type === 'creativeScriptNode' && data.displayName === planned.title && data.schemaVersion === 2 && getDocumentKind(data) === planned.documentKind && isDocumentContentComplete(data) && bound;
  if (!verified) drop('creative-document-derive-not-verified');
  // Between two documents the store connects only with a named role; a derivation is a conversion.
  const edgeId = port.connectNodes!(step.projectId, step.targetId, id, 'document-to-document-conversion', step.actionId);
  const edge = edgeId ? port.readConnection!(step.projectId, edgeId) : undefined;
  if (edge?.sourceId !== step.targetId || edge.targetId !== id) drop('creative-document-source-connection-not-verified');
  return receipt(step, read!.version, {
    targetId: id,
    relatedTargetIds: [step.targetId],
    created: true,
    revisionId: read!.version,
    sourceRevisionId: planned.sourceRevisionId,
    edgeId,
    contentPopulated: true,
    populatedItemCount: planned.documentKind === 'shot-script' ? (active!.shots ?? []).length : active!.sections.length,
  });
};
