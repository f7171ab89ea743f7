// Derivations from one observed source: an isolated editable copy, a
// specialised document of another kind bound to the source's exact revision,
// and a storyboard draft fed from table rows through a bridge node.
import { activeOf, getActiveTextRevision, getDocumentKind, type CreativeDocument, type ProductionTable } from '../../../production';
import { deriveCreativeDocumentActionVNext, isDocumentContentComplete } from '../validators/documents';
import { deriveStoryboardDraftActionVNext, prepareStoryboardGridPreviewActionVNext } from '../validators/drafts';
import { placeAgentNode } from '../validators/notes';
import { duplicateEditableContentActionVNext } from '../validators/reviews';
import { isSingleEntry, type Data } from '../validators/shared';
import { translate } from '../../../shell/i18n';
import { createNode, zezazeGraphsEqual } from '../../../zezaze';
import { checkAbort, fail, hasPort, inputOf, liveGraph, liveNode, receipt, reject, scopeOf, snapshotOf, tagLedger, unverified, withRestore, type Branch, type Step } from './steps';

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
  if (planned.status !== 'duplicated') return reject('editable-content-duplicate-rejected', planned.reasonCode);
  checkAbort(step.signal);
  const at = { x: source.node.position.x + 48, y: source.node.position.y + 48 };
  const copyId = port.createNode!(step.projectId, planned.type, at, planned.data, placement(step, [step.targetId]));
  const copy = liveNode(step, copyId);
  if (copy?.node.type !== planned.type || copy.node.data.displayName !== planned.title || copy.version === source.version) unverified('editable-content-duplicate-not-verified');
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
    if (!isolated) unverified('editable-content-duplicate-not-isolated');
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
  if (planned.status !== 'derived') return reject('creative-document-derive-rejected', planned.reasonCode);
  if (planned.sourceRevisionId !== step.targetVersion) fail('stale-creative-document-source-revision');
  checkAbort(step.signal);
  const id = port.createCreativeDocument!(step.projectId, planned.data, placement(step, [step.targetId]));
  const drop = (code: string): never => {
    port.deleteNode!(step.projectId, id);
    return unverified(code);
  };
  const read = liveNode(step, id);
  const data = (read?.node.data ?? {}) as Data;
  const active = activeOf(data as CreativeDocument);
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

export const deriveStoryboardDraft: Branch = async (step) => {
  const { port } = step;
  const shaped =
    (step.proposal.targetIds ?? []).length === 1 && hasPort(port, 'createNode', 'createStoryboardDraft', 'readStoryboardDraft', 'connectNodes', 'readConnection', 'deleteNode');
  if (!shaped) fail('invalid-storyboard-derive-action');
  const table = port.read?.(step.projectId, step.targetId) as Data | undefined;
  const active = table ? activeOf(table as ProductionTable) : undefined;
  if (!table || active?.id !== step.targetVersion) return fail('stale-or-missing-derive-source');
  const planned = deriveStoryboardDraftActionVNext(step.targetId, table, step.proposal.input, step.now());
  if (planned.status !== 'derived') return reject('storyboard-derive-rejected', planned.reasonCode);
  if (planned.sourceRevisionId !== step.targetVersion) fail('stale-derive-source-revision');
  const rows = active!.rows;
  if (planned.sourceRowIds.length === 0 || !planned.sourceRowIds.every((id) => rows.some((r) => r.id === id))) fail('storyboard-derive-source-rows-not-found');
  checkAbort(step.signal);
  const first = rows.find((r) => r.id === planned.sourceRowIds[0])!;
  const bridgeData = {
    workbenchNodeId: step.targetId,
    workbenchRevisionId: planned.sourceRevisionId,
    shotRowId: first.id,
    isStoryboardBridge: true,
    shotRowIds: planned.sourceRowIds,
    shotNumber: planned.sourceRowIds.length > 1 ? String(planned.sourceRowIds.length) : first.shotNumber,
    scene: '',
    visualDescription: '',
    imagePrompt: '',
    videoPrompt: '',
  };
  const bridgeId = port.createNode!(step.projectId, 'shotBridgeNode', undefined, bridgeData, placement(step, [step.targetId]));
  const bridge = liveNode(step, bridgeId)?.node.data ?? {};
  const bridgeRight =
    bridge.workbenchNodeId === step.targetId &&
    bridge.workbenchRevisionId === planned.sourceRevisionId &&
    bridge.shotRowId === first.id &&
    bridge.isStoryboardBridge === true &&
    JSON.stringify(bridge.shotRowIds) === JSON.stringify(planned.sourceRowIds);
  if (!bridgeRight) {
    port.deleteNode!(step.projectId, bridgeId);
    unverified('storyboard-bridge-not-verified');
  }
  let draftId: string | undefined;
  const drop = (code: string): never => {
    if (draftId) port.deleteNode!(step.projectId, draftId);
    port.deleteNode!(step.projectId, bridgeId);
    return unverified(code);
  };
  draftId = port.createStoryboardDraft!(step.projectId, planned.data, placement(step, [bridgeId]));
  const draft = port.readStoryboardDraft!(step.projectId, draftId);
  const binding = draft?.workbenchSourceBinding as Data | undefined;
  if (!draft || binding?.sourceNodeId !== step.targetId || binding.sourceRevisionId !== step.targetVersion || draft.displayName !== planned.data.displayName) {
    drop('storyboard-derive-not-verified');
  }
  const sourceEdgeId = port.connectNodes!(step.projectId, step.targetId, bridgeId, '', step.actionId);
  const downstreamEdgeId = port.connectNodes!(step.projectId, bridgeId, draftId, 'shot-bridge-to-storyboard-prompt', step.actionId);
  const sourceEdge = sourceEdgeId ? port.readConnection!(step.projectId, sourceEdgeId) : undefined;
  const downstream = downstreamEdgeId ? port.readConnection!(step.projectId, downstreamEdgeId) : undefined;
  const connected =
    sourceEdge?.sourceId === step.targetId &&
    sourceEdge.targetId === bridgeId &&
    downstream?.sourceId === bridgeId &&
    downstream.targetId === draftId &&
    (downstream.role === undefined || downstream.role === 'shot-bridge-to-storyboard-prompt');
  if (!connected) drop('storyboard-source-connection-not-verified');
  const read = liveNode(step, draftId)!;
  return receipt(step, read.version, {
    targetId: draftId,
    relatedTargetIds: [step.targetId, bridgeId],
    created: true,
    revisionId: read.version,
    rowIds: planned.sourceRowIds,
    bridgeNodeId: bridgeId,
    sourceEdgeId,
    downstreamEdgeId,
  });
};

export const previewStoryboardGrid: Branch = async (step) => {
  const { port } = step;
  if (!hasPort(port, 'readNode', 'readStoryboardDraft', 'readZezazeNodes', 'readEdges', 'applyZezazeSnapshot', 'restoreZezazeSnapshot', 'markLatestZezazeChange', 'storyboardGridImage')) {
    fail('invalid-storyboard-preview-port');
  }
  const live = liveNode(step, step.targetId);
  const draft = port.readStoryboardDraft!(step.projectId, step.targetId);
  if (!draft || live?.node.type !== 'storyboardGenNode' || live.version !== step.targetVersion) return fail('stale-or-missing-storyboard-draft');
  const planned = prepareStoryboardGridPreviewActionVNext(draft, step.proposal.input, scopeOf(step), step.targetId);
  if (planned.status !== 'prepared') return reject('storyboard-grid-preview-rejected', planned.reasonCode);
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    const image = port.storyboardGridImage!(planned.aspectRatio, planned.gridRows, planned.gridCols, planned.resolution);
    const at = placeAgentNode({ nodes: snapshot.nodes, nodeType: 'exportImageNode', taskThreadId: step.context.threadId, referenceNodeIds: [step.targetId] });
    const preview = createNode('exportImageNode', at, {
      displayName: translate('node.storyboardGen.gridPreviewTitle'),
      resultKind: 'storyboardGenOutput',
      imageUrl: image,
      previewImageUrl: image,
      aspectRatio: planned.aspectRatio,
      isGenerating: false,
      generationStartedAt: null,
      requestAspectRatio: draft.requestAspectRatio,
      storyboardWorkbenchSourceBinding: draft.workbenchSourceBinding,
      storyboardGridRows: planned.gridRows,
      storyboardGridCols: planned.gridCols,
    });
    const edgeId = `e-${step.targetId}-${preview.id}`;
    const edge = { id: edgeId, source: step.targetId, target: preview.id, type: 'default' };
    port.applyZezazeSnapshot!(step.projectId, [...snapshot.nodes, preview], [...snapshot.edges, edge], step.actionId);
    const after = liveGraph(step);
    const read = after.nodes.find((n) => n.id === preview.id);
    const url = read?.data.imageUrl;
    const verified =
      read?.type === 'exportImageNode' &&
      typeof url === 'string' &&
      url.startsWith('data:image/') &&
      read.data.previewImageUrl === url &&
      read.data.storyboardGridRows === planned.gridRows &&
      read.data.storyboardGridCols === planned.gridCols &&
      after.nodes.length === snapshot.nodes.length + 1 &&
      after.edges.length === snapshot.edges.length + 1 &&
      after.edges.some((e) => e.id === edgeId) &&
      zezazeGraphsEqual({ nodes: after.nodes.filter((n) => n.id !== preview.id), edges: after.edges.filter((e) => e.id !== edgeId) }, snapshot);
    if (!verified) unverified('storyboard-grid-preview-not-verified');
    tagLedger(step, 'storyboard-grid-preview-history-not-tagged');
    return receipt(step, liveNode(step, preview.id)!.version, {
      targetId: preview.id,
      relatedTargetIds: [step.targetId],
      sourceNodeId: step.targetId,
      gridRows: planned.gridRows,
      gridCols: planned.gridCols,
      aspectRatio: planned.aspectRatio,
      resolution: planned.resolution,
      localPreview: true,
      providerSubmitted: false,
      externalCost: 0,
      preservedZezaze: true,
    });
  });
};
