// Creations: one note, a batch of notes as one atomic change that the
// snapshot restores when it does not read back as planned, and documents.
import { activeOf, createProductionTableFromSpreadsheet, createZezazeNoteActionVNext, getDocumentKind, getTextMarkdown, type CreativeDocument, type ProductionTable } from '../../../production';
import { create_composition_workbench, create_production_table } from '../../runtime/rules/storyboardChecks';
import { prepareHandoffPackageDocument, verifyNoteBatchCreate } from './actionChecks';
import { createCreativeDocumentActionVNext, createSpecializedDocumentActionVNext, isDocumentContentComplete } from '../validators/documents';
import { createImageDraftActionVNext, createMediaDraftActionVNext } from '../validators/drafts';
import { createZezazeNotesActionVNext } from '../validators/notes';
import { isSingleEntry, nonBlank, type Data } from '../validators/shared';
import { relationsOf, resolveGenerationPrompt, zezazeGraphsEqual } from '../../../zezaze';
import { checkAbort, fail, hasPort, inputOf, liveGraph, liveNode, namesNothing, receipt, receiptKindsAre, reject, reportLedger, scopeOf, snapshotOf, tagLedger, unverified, versionOf, withRestore, type Branch, type Step } from './steps';

const placementOf = (step: Step) => ({ taskThreadId: step.context.threadId });

export const createNote: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || step.proposal.requiresConfirmation !== false || !receiptKindsAre(step, 'zezaze-mutation') || !hasPort(port, 'createZezazeNote', 'readNode')) {
    fail('invalid-create-action');
  }
  const planned = createZezazeNoteActionVNext(inputOf(step), step.now());
  if (planned.status !== 'created') return reject('zezaze-note-create-rejected', planned.reasonCode);
  checkAbort(step.signal);
  const id = port.createZezazeNote!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const data = read?.node.data ?? {};
  if (read?.node.type !== 'textNode' || data.displayName !== planned.title || getTextMarkdown(data) !== planned.content) unverified('note-create-not-verified');
  return receipt(step, read!.version, { targetId: id, created: true, revisionId: read!.version });
};

export const createNotesBatch: Branch = async (step) => {
  const { port } = step;
  const ports = hasPort(port, 'createZezazeNotes', 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot');
  if (!namesNothing(step) || step.proposal.requiresConfirmation !== false || !receiptKindsAre(step, 'zezaze-mutation') || !ports) fail('invalid-batch-note-create-action');
  const planned = createZezazeNotesActionVNext(step.proposal.input, step.now());
  if (planned.status !== 'ready') return reject('batch-note-create-rejected', planned.reasonCode);
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    const ids = port.createZezazeNotes!(
      step.projectId,
      planned.items.map((i) => i.data),
      placementOf(step),
      step.actionId,
    );
    const after = { afterNodes: port.readZezazeNodes!(step.projectId), afterEdges: port.readEdges!(step.projectId) };
    const verified = verifyNoteBatchCreate({ beforeNodes: snapshot.nodes, beforeEdges: snapshot.edges, ...after, createdIds: ids, expected: planned.items });
    const reads = ids.map((id) => liveNode(step, id));
    if (!verified || reads.some((r) => r === undefined)) unverified('batch-note-create-not-verified');
    const versions = reads.map((r) => r!.version);
    return receipt(step, versions.join(','), {
      targetId: ids[0],
      relatedTargetIds: ids.slice(1),
      created: true,
      createdCount: ids.length,
      createdNodeIds: ids,
      independentRevisionIds: versions,
      existingZezazePreserved: true,
    });
  });
};

const activeRevisionOf = (data: Data) => activeOf(data as CreativeDocument);

export const createDocument: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || !hasPort(port, 'createCreativeDocument', 'readNode')) fail('invalid-create-action');
  const planned = createCreativeDocumentActionVNext(inputOf(step), step.now());
  if (planned.status !== 'created') return reject('creative-document-create-rejected', planned.reasonCode);
  checkAbort(step.signal);
  const id = port.createCreativeDocument!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const data = read?.node.data ?? {};
  const active = activeRevisionOf(data);
  const verified = read?.node.type === 'creativeScriptNode' && data.displayName === planned.title && active?.title === planned.title && active.sections[0]?.content === planned.content;
  if (!verified) unverified('creative-document-create-not-verified');
  return receipt(step, read!.version, { targetId: id, created: true, revisionId: read!.version });
};

export const createSpecializedDocument: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || !hasPort(port, 'createCreativeDocument', 'readNode')) fail('invalid-specialized-create-action');
  const input = inputOf(step);
  // A hand-off package is built only from the current delivery audit.
  if (input.documentKind === 'handoff-package') fail('project-handoff-requires-current-delivery-audit');
  const planned = createSpecializedDocumentActionVNext(input, step.now());
  if (planned.status !== 'created') return reject('specialized-creative-document-create-rejected', planned.reasonCode);
  checkAbort(step.signal);
  const id = port.createCreativeDocument!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const data = read?.node.data ?? {};
  const verified =
    read?.node.type === 'creativeScriptNode' &&
    data.displayName === planned.title &&
    activeRevisionOf(data)?.title === planned.title &&
    data.schemaVersion === 2 &&
    getDocumentKind(data) === planned.documentKind &&
    isDocumentContentComplete(data);
  if (!verified) unverified('specialized-creative-document-create-not-verified');
  const active = activeRevisionOf(data)!;
  return receipt(step, read!.version, {
    targetId: id,
    created: true,
    revisionId: read!.version,
    documentKind: planned.documentKind,
    contentPopulated: true,
    populatedItemCount: planned.documentKind === 'shot-script' ? (active.shots ?? []).length : active.sections.length,
  });
};

// ---------------------------------------------------------------------------
// Production tables and composition workbenches

const rowIdsOf = (data: Data) => (activeOf(data as ProductionTable)?.rows ?? []).map((r) => r.id);
const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export const createTable: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || !hasPort(port, 'createProductionTable', 'readNode')) fail('invalid-create-action');
  const planned = create_production_table(step.proposal.input, step.now());
  if (planned.status !== 'created') return reject('zezaze-create-rejected', planned.reasonCode);
  checkAbort(step.signal);
  const id = port.createProductionTable!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  if (read?.node.type !== 'storyboardWorkbenchNode' || read.version !== planned.revisionId) unverified('create-not-verified');
  return receipt(step, planned.revisionId, { targetId: id, created: true, revisionId: planned.revisionId, rowIds: planned.rowIds });
};

/** A new table from the spreadsheet the user attached; the input carries the attachment the user confirmed. */
export const importSpreadsheet: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || !hasPort(port, 'createProductionTable', 'readNode')) fail('invalid-spreadsheet-import-action');
  const attachments = step.context.userMessage?.attachmentRefs ?? [];
  const planned = createProductionTableFromSpreadsheet(step.proposal.input, attachments, step.now());
  if (planned.status !== 'created') return reject('spreadsheet-import-rejected', planned.reasonCode);
  checkAbort(step.signal);
  const id = port.createProductionTable!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const rowIds = read ? rowIdsOf(read.node.data) : [];
  const verified = read?.node.type === 'storyboardWorkbenchNode' && read.version === planned.revisionId && rowIds.length === planned.sourceRowCount && sameList(rowIds, planned.rowIds);
  if (!verified) unverified('spreadsheet-import-not-verified');
  return receipt(step, planned.revisionId, {
    targetId: id,
    created: true,
    importKind: 'spreadsheet',
    sourceRowCount: planned.sourceRowCount,
    importedRowCount: planned.rowIds.length,
    sourceHeaders: planned.headers,
    fieldMapping: planned.mapping,
    revisionId: planned.revisionId,
    rowIds: planned.rowIds,
  });
};

export const createCompositionWorkbench: Branch = async (step) => {
  const { port } = step;
  if (!namesNothing(step) || !hasPort(port, 'createProductionTable', 'readNode')) fail('invalid-composition-workbench-create-action');
  const planned = create_composition_workbench(step.proposal.input, step.now());
  if (planned.status !== 'created') return reject('composition-workbench-create-rejected', planned.reasonCode);
  checkAbort(step.signal);
  const id = port.createProductionTable!(step.projectId, planned.data, placementOf(step));
  const read = liveNode(step, id);
  const verified =
    read?.node.type === 'storyboardWorkbenchNode' &&
    read.version === planned.revisionId &&
    read.node.data.creativeProjectKind === planned.projectKind &&
    sameList(rowIdsOf(read.node.data), planned.rowIds);
  if (!verified) unverified('composition-workbench-create-not-verified');
  return receipt(step, planned.revisionId, {
    targetId: id,
    revisionId: planned.revisionId,
    created: true,
    projectKind: planned.projectKind,
    sectionCount: planned.rowIds.length,
    rowIds: planned.rowIds,
    editableSectionFields: ['title', 'purpose', 'copy', 'visualPrompt'],
    submitted: false,
    externalCost: 0,
  });
};

// ---------------------------------------------------------------------------
// Generation drafts with their prompt note, as one atomic change

interface DraftKind {
  type: string;
  create: 'createImageDraft' | 'createVideoDraft' | 'createMusicDraft' | 'createTtsDraft';
  validate: (input: unknown) => { status: 'created'; title: string; data: Data } | { status: 'rejected'; reasonCode: string };
  rejected: string;
  notVerified: string;
}

const draftKinds: Record<string, DraftKind> = {
  'zezaze.image-draft.create': {
    type: 'imageNode',
    create: 'createImageDraft',
    validate: createImageDraftActionVNext,
    rejected: 'image-draft-create-rejected',
    notVerified: 'image-draft-create-not-verified',
  },
  'zezaze.video-draft.create': { type: 'videoGenNode', create: 'createVideoDraft', validate: (i) => createMediaDraftActionVNext('video', i), rejected: 'media-draft-create-rejected', notVerified: 'media-draft-create-not-verified' },
  'zezaze.music-draft.create': { type: 'musicGenNode', create: 'createMusicDraft', validate: (i) => createMediaDraftActionVNext('music', i), rejected: 'media-draft-create-rejected', notVerified: 'media-draft-create-not-verified' },
  'zezaze.tts-draft.create': { type: 'ttsGenNode', create: 'createTtsDraft', validate: (i) => createMediaDraftActionVNext('tts', i), rejected: 'media-draft-create-rejected', notVerified: 'media-draft-create-not-verified' },
};

export const createDraft: Branch = async (step) => {
  const { port } = step;
  const kind = draftKinds[step.capabilityId]!;
  const image = kind.type === 'imageNode';
  const shaped = namesNothing(step) && step.proposal.requiresConfirmation === false && receiptKindsAre(step, 'zezaze-mutation');
  const ports = hasPort(port, 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot', 'readAgentZezazeChange');
  if (!shaped || !ports || (image && !port.createImageDraft)) fail('invalid-create-action');
  if (!image && !port[kind.create]) fail('missing-media-draft-port');
  const planned = kind.validate(step.proposal.input);
  if (planned.status !== 'created') return reject(kind.rejected, planned.reasonCode);
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    const draftId = (port[kind.create] as (p: string, d: Data, h: object, o: string) => string)(step.projectId, planned.data, placementOf(step), step.actionId);
    const after = liveGraph(step);
    const draft = after.nodes.find((n) => n.id === draftId);
    const data = draft?.data ?? {};
    const prompt = String(planned.data.prompt ?? '');
    const newNodes = after.nodes.filter((n) => !snapshot.nodes.some((o) => o.id === n.id));
    const newEdges = after.edges.filter((e) => !snapshot.edges.some((o) => o.id === e.id));
    const edge = newEdges[0];
    const noteId = edge?.source;
    const note = after.nodes.find((n) => n.id === noteId);
    const slot = edge?.data?.inputSlot as Data | undefined;
    const fields = image ? ['displayName', 'prompt', 'model', 'size', 'aspectRatio'] : ['displayName', 'prompt', 'model'];
    const verified =
      draft?.type === kind.type &&
      fields.every((f) => data[f] === planned.data[f]) &&
      data.isGenerating === false &&
      !nonBlank(data.generationExternalTaskId) &&
      !nonBlank(data.generationJobId) &&
      (image ? !nonBlank(data.imageUrl) : !nonBlank(data.videoUrl) && !nonBlank(data.audioUrl)) &&
      newNodes.length === 2 &&
      newEdges.length === 1 &&
      edge!.target === draftId &&
      note?.type === 'textNode' &&
      getTextMarkdown(note.data) === prompt &&
      relationsOf(edge!).some((r) => r.role === 'generation-text-slot') &&
      slot?.kind === 'main-prompt' &&
      slot.transmit === true &&
      resolveGenerationPrompt(draftId, after.nodes, after.edges, String(data.prompt ?? '')) === prompt &&
      zezazeGraphsEqual({ nodes: after.nodes.filter((n) => !newNodes.includes(n)), edges: after.edges.filter((e) => e !== edge) }, snapshot);
    if (!verified) unverified(kind.notVerified);
    reportLedger(step, kind.notVerified);
    const read = liveNode(step, draftId)!;
    return receipt(step, read.version, {
      targetId: draftId,
      relatedTargetIds: [noteId],
      created: true,
      revisionId: read.version,
      promptTextNodeId: noteId,
      promptRevisionId: liveNode(step, noteId!)!.version,
      generationTextSlotEdgeId: edge!.id,
      promptBound: true,
      submitted: false,
      generatedMedia: false,
      externalCost: 0,
      existingZezazePreserved: true,
      reversibleLedgerBound: true,
    });
  });
};

// ---------------------------------------------------------------------------
// The hand-off document, built only from the current delivery audit

const auditReference = 'zezaze-delivery-audit:current';
const countOf = (audit: Data, key: string) => (Array.isArray(audit[key]) ? (audit[key] as unknown[]).length : 0);

export const createHandoffDocument: Branch = async (step) => {
  const { port } = step;
  const targets = step.proposal.targetIds ?? [];
  const version = versionOf(step, auditReference);
  const shaped =
    targets.length === 1 &&
    targets[0] === auditReference &&
    (step.proposal.targetVersions ?? []).length === 1 &&
    version !== undefined &&
    isSingleEntry(scopeOf(step), auditReference, ['deliveryManifest']) &&
    hasPort(port, 'createCreativeDocument', 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot', 'markLatestZezazeChange');
  if (!shaped) fail('invalid-project-handoff-create-action');
  const isAudit = (value: unknown): value is Data => (value as Data | undefined)?.kind === 'zezaze-project-delivery-audit';
  const audit = (step.context.factPackets ?? []).find((f) => f.reference === auditReference && f.version === version && isAudit(f.value))?.value as Data | undefined;
  if (!audit) return fail('stale-or-missing-project-delivery-audit');
  const planned = prepareHandoffPackageDocument({ value: step.proposal.input, auditVersion: version!, audit, now: step.now() });
  if (planned.status !== 'ready') return reject('project-handoff-create-rejected', planned.reasonCode);
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    const id = port.createCreativeDocument!(step.projectId, planned.data, { taskThreadId: step.context.threadId });
    const after = liveGraph(step);
    const doc = after.nodes.find((n) => n.id === id);
    const data = doc?.data ?? {};
    const verified =
      doc?.type === 'creativeScriptNode' &&
      getDocumentKind(data) === 'handoff-package' &&
      data.displayName === planned.title &&
      isDocumentContentComplete(data) &&
      JSON.stringify(data.agentProjectDeliveryManifest) === JSON.stringify(planned.manifest) &&
      after.nodes.length === snapshot.nodes.length + 1 &&
      zezazeGraphsEqual({ nodes: after.nodes.filter((n) => n.id !== id), edges: after.edges }, snapshot);
    if (!verified) unverified('project-handoff-create-not-verified');
    tagLedger(step, 'project-handoff-ledger-not-recorded');
    const read = liveNode(step, id)!;
    return receipt(step, read.version, {
      operation: 'project-handoff-created',
      targetId: id,
      created: true,
      revisionId: read.version,
      auditVersion: version,
      auditedObjectCount: audit.objectCount,
      auditedEdgeCount: audit.edgeCount,
      failedTaskCount: countOf(audit, 'failedTaskNodeIds'),
      runningTaskCount: countOf(audit, 'runningTaskNodeIds'),
      unknownTaskCount: countOf(audit, 'unknownTaskNodeIds'),
      notStartedTaskCount: countOf(audit, 'notStartedTaskNodeIds'),
      acceptedAssetCount: countOf(audit, 'acceptedAssetNodeIds'),
      missingAcceptedReferenceCount: countOf(audit, 'missingAcceptedReferenceNodeIds'),
      exportableAssetCount: countOf(audit, 'exportableAssetNodeIds'),
      actualCostTotal: audit.actualCostTotal,
      unsettledCostCount: audit.unsettledCostCount,
      existingZezazePreserved: true,
      reversible: true,
      generatedMedia: false,
      externalCost: 0,
      filesystemExportPerformed: false,
      finalDeliveryConfirmed: false,
      readyForUserReview: true,
    });
  });
};
