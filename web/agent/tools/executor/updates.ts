// Updates of one observed object: a note's body (and the confirmed in-place
// overwrite of a used prompt), its title, the approval of a document or a
// table, appended rows, and the deletion of one table row, which on a
// storyboard table renumbers the rows and keeps every bridge in step.
import { activeOf, getTextMarkdown, getActiveTextRevision, prepareStoryboardWorkbenchUpdate, recordKeyframeCandidates, renumberRows, setRowStage, shotBridgeFieldPatches, type ProductionRow, type ProductionTable } from '../../../production';
import { prepareNoteBatchPatch, verifyNodeDataUpdates } from './actionChecks';
import { patch_production_table_rows } from '../../runtime/rules/storyboardChecks';
import { collectPromptSlots, resolveGenerationPrompt, zezazeGraphsEqual, type ZezazeNode } from '../../../zezaze';
import { configureImageDraftActionVNext, configureStoryboardDraftActionVNext, patchStoryboardFramesActionVNext } from '../validators/drafts';
import { approveCreativeDocumentActionVNext, approveProductionTableActionVNext, patchCreativeDocumentActionVNext } from '../validators/documents';
import { hasRunEvidence, patchZezazeNoteActionVNext, patchZezazeNoteTitleActionVNext, planGenerationPromptRevisionActionVNext } from '../validators/notes';
import { migrateProductionReferenceActionVNext, parseContinuityStandardActionVNext, reviewMediaResultActionVNext } from '../validators/reviews';
import { activeRevisionOf, isObject, isSingleEntry, nonBlank, type Data } from '../validators/shared';
import { appendProductionRowsActionVNext, deleteProductionRowActionVNext } from '../validators/tables';
import { checkAbort, fail, hasPort, inputOf, isUnconfirmedMutationOfOne, liveGraph, liveNode, receipt, receiptKindsAre, reject, reportLedger, restoreIfChanged, scopeOf, snapshotOf, tagLedger, unverified, versionOf, withRestore, type Branch, type Step } from './steps';

const liveOrStale = (step: Step, type: string) => {
  const live = liveNode(step, step.targetId);
  if (live?.node.type !== type || live.version !== step.targetVersion) return fail('stale-or-missing-live-target');
  return live;
};

const notePatch = (inPlace: boolean): Branch => async (step) => {
  const { port } = step;
  if (!hasPort(port, 'readNode', 'writeNodeData')) fail('missing-note-patch-port');
  const live = liveOrStale(step, 'textNode');
  const canSee = hasPort(port, 'readEdges', 'readZezazeNodes');
  if (inPlace && !canSee) fail('note-patch-verification-unavailable');
  const used = canSee && hasRunEvidence(step.targetId, port.readZezazeNodes!(step.projectId), port.readEdges!(step.projectId));
  if (inPlace && !used) fail('in-place-patch-target-not-eligible');
  if (!inPlace && used) fail('bound-prompt-requires-branch-revision');
  const planned = patchZezazeNoteActionVNext(live.node.data ?? {}, step.proposal.input, scopeOf(step), step.targetId, step.now());
  if (planned.status !== 'updated') return reject('zezaze-note-patch-rejected', planned.reasonCode);
  checkAbort(step.signal);
  port.writeNodeData!(step.projectId, step.targetId, planned.data);
  const read = liveNode(step, step.targetId);
  const data = read?.node.data ?? {};
  const same = read?.node.type === 'textNode' && getTextMarkdown(data) === getTextMarkdown(planned.data) && getActiveTextRevision(data)?.id === planned.revisionId;
  if (!same || data.displayName !== live.node.data?.displayName) unverified('note-patch-not-verified');
  tagLedger(step, 'note-patch-history-not-tagged', true);
  return receipt(step, read!.version, {
    targetId: step.targetId,
    previousContentVersion: live.version,
    previousRevisionId: planned.previousRevisionId,
    revisionId: planned.revisionId,
    contentVersion: read!.version,
    changedFields: ['content'],
  });
};
export const patchNote = notePatch(false);
export const patchUsedPromptInPlace = notePatch(true);

export const patchNoteTitle: Branch = async (step) => {
  const { port } = step;
  if (!hasPort(port, 'readNode', 'writeNodeData')) fail('missing-note-title-patch-port');
  const live = liveOrStale(step, 'textNode');
  const planned = patchZezazeNoteTitleActionVNext(live.node.data ?? {}, step.proposal.input, scopeOf(step), step.targetId);
  if (planned.status !== 'updated') return reject('zezaze-note-title-patch-rejected', planned.reasonCode);
  checkAbort(step.signal);
  port.writeNodeData!(step.projectId, step.targetId, planned.data);
  const read = liveNode(step, step.targetId);
  const { displayName: _after, ...restAfter } = read?.node.data ?? {};
  const { displayName: _before, ...restBefore } = live.node.data ?? {};
  if (read?.node.type !== 'textNode' || read.node.data.displayName !== planned.title || JSON.stringify(restAfter) !== JSON.stringify(restBefore)) {
    unverified('note-title-patch-not-verified');
  }
  tagLedger(step, 'note-title-patch-history-not-tagged', true);
  return receipt(step, read!.version, { targetId: step.targetId, previousTitle: planned.previousTitle, title: planned.title, changedFields: ['title'] });
};

const approval = (kind: 'document' | 'table'): Branch => async (step) => {
  const { port } = step;
  const document = kind === 'document';
  const data = document ? port.readCreativeDocument?.(step.projectId, step.targetId) : port.read?.(step.projectId, step.targetId);
  const write = document ? port.writeCreativeDocument : port.write;
  if (!data || !write || (document && !port.readCreativeDocument) || activeRevisionOf(data)?.id !== step.targetVersion) fail('stale-or-missing-live-target');
  if (!isSingleEntry(scopeOf(step), step.targetId, ['approval'])) fail(document ? 'invalid-document-approval-action' : 'invalid-production-table-approval-action');
  const approve = document ? approveCreativeDocumentActionVNext : approveProductionTableActionVNext;
  const planned = approve(data as Data, step.proposal.input, step.actionId, step.now());
  if (planned.status !== 'approved') return reject(`${document ? 'creative-document' : 'production-table'}-approval-rejected`, planned.reasonCode);
  checkAbort(step.signal);
  write!(step.projectId, step.targetId, planned.data);
  const read = (document ? port.readCreativeDocument!(step.projectId, step.targetId) : port.read!(step.projectId, step.targetId)) as Data | undefined;
  const active = read ? activeRevisionOf(read) : undefined;
  const verified = active?.id === step.targetVersion && read!.approvedRevisionId === step.targetVersion && active?.status === 'approved' && active?.approvalDecisionId === step.actionId;
  if (!verified) unverified(document ? 'creative-document-approval-not-verified' : 'production-table-approval-not-verified');
  return receipt(step, step.targetVersion!, { targetId: step.targetId, revisionId: step.targetVersion, approved: true });
};
export const approveDocument = approval('document');
export const approveTable = approval('table');

const tableAtVersion = (step: Step): Data => {
  const data = step.port.read?.(step.projectId, step.targetId) as Data | undefined;
  if (!data || !step.port.write || activeRevisionOf(data)?.id !== step.targetVersion) return fail('stale-or-missing-live-target');
  return data;
};

export const appendRows: Branch = async (step) => {
  const data = tableAtVersion(step);
  const planned = appendProductionRowsActionVNext(data, step.proposal.input, step.targetId, scopeOf(step), step.now());
  if (planned.status !== 'appended') return reject('zezaze-append-rows-rejected', planned.reasonCode);
  checkAbort(step.signal);
  step.port.write!(step.projectId, step.targetId, planned.data);
  return receipt(step, planned.revisionId, {
    targetId: step.targetId,
    previousRevisionId: planned.previousRevisionId,
    revisionId: planned.revisionId,
    appendedRowIds: planned.appendedRowIds,
  });
};

const rowsOf = (data: Data): ProductionRow[] => activeOf(data as ProductionTable)?.rows ?? [];

/** A storyboard table's rows count from 1 again, in the planned revision itself. */
function renumbered(data: Data, now: number): Data {
  const table = data as ProductionTable;
  return { ...table, revisions: table.revisions.map((r) => (r.id === table.activeRevisionId ? { ...r, rows: renumberRows(r.rows, now) } : r)) };
}

/** The whole graph the deletion should leave: the new table and, on a storyboard table, its bridges in step. */
function graphAfterRowDeletion(step: Step, planned: Data) {
  const { nodes, edges } = liveGraph(step);
  const prepared = prepareStoryboardWorkbenchUpdate(nodes, edges, step.targetId, planned, { createBridgeId: () => crypto.randomUUID() });
  if (prepared.status === 'prepared') return { nodes: prepared.nodes, edges: prepared.edges };
  const table = nodes.map((n) => (n.id === step.targetId ? { ...n, data: planned } : n));
  const patches = new Map<string, Data>();
  for (const row of rowsOf(planned)) for (const p of shotBridgeFieldPatches(table, step.targetId, row.id)) patches.set(p.nodeId, p.patch);
  return { nodes: table.map((n): ZezazeNode => (patches.has(n.id) ? { ...n, data: { ...n.data, ...patches.get(n.id) } } : n)), edges: [...edges] };
}

export const deleteRow: Branch = async (step) => {
  const { port } = step;
  const data = tableAtVersion(step);
  if (!hasPort(port, 'readZezazeNodes', 'readEdges', 'applyZezazeSnapshot', 'restoreZezazeSnapshot')) fail('stale-or-missing-live-target');
  const validated = deleteProductionRowActionVNext(data, step.proposal.input, scopeOf(step), step.targetId, step.now());
  if (validated.status !== 'deleted') return reject('zezaze-delete-row-rejected', validated.reasonCode);
  const planned = data.creativeProjectKind === 'storyboard' ? renumbered(validated.data, step.now()) : validated.data;
  const snapshot = snapshotOf(step);
  const expected = graphAfterRowDeletion(step, planned);
  checkAbort(step.signal);
  port.applyZezazeSnapshot!(step.projectId, expected.nodes, expected.edges, step.actionId);
  // Any read-back failure puts the previous table back, bridges and all.
  try {
    const read = port.read!(step.projectId, step.targetId) as Data | undefined;
    const rows = read ? rowsOf(read) : [];
    const wanted = rowsOf(planned);
    const rowsRight =
      activeRevisionOf(read ?? {})?.id === validated.revisionId &&
      !rows.some((r) => r.id === validated.deletedRowId) &&
      rows.length === rowsOf(data).length - 1 &&
      rows.every((r, i) => JSON.stringify(r) === JSON.stringify(wanted[i]));
    if (!rowsRight) unverified('production-table-delete-row-not-verified');
    if (!zezazeGraphsEqual(liveGraph(step), expected)) unverified('production-table-delete-row-preservation-not-verified');
    tagLedger(step, 'production-table-delete-row-history-not-tagged', true);
  } catch (error) {
    restoreIfChanged(step, snapshot);
    throw error;
  }
  return receipt(step, validated.revisionId, {
    targetId: step.targetId,
    previousRevisionId: validated.previousRevisionId,
    revisionId: validated.revisionId,
    deletedRowId: validated.deletedRowId,
    preservedRowIds: rowsOf(planned).map((r) => r.id),
    preservedZezaze: true,
  });
};

export const patchTable: Branch = async (step) => {
  const { port } = step;
  const data = tableAtVersion(step);
  const planned = patch_production_table_rows(data as ProductionTable, step.proposal.input, scopeOf(step), step.targetId, step.now());
  if (planned.status !== 'updated') return reject('zezaze-patch-rejected', planned.reasonCode);
  checkAbort(step.signal);
  port.write!(step.projectId, step.targetId, planned.data);
  // The bridges of the changed rows follow the new revision's values.
  if (port.readZezazeNodes && port.writeNodeData) {
    const nodes = port.readZezazeNodes(step.projectId);
    for (const rowId of planned.changedRowIds) for (const p of shotBridgeFieldPatches(nodes, step.targetId, rowId)) port.writeNodeData(step.projectId, p.nodeId, p.patch);
  }
  tagLedger(step, 'production-table-patch-history-not-tagged', true);
  return receipt(step, planned.revisionId, { targetId: step.targetId, previousRevisionId: planned.previousRevisionId, revisionId: planned.revisionId, changedRowIds: planned.changedRowIds });
};

// ---------------------------------------------------------------------------
// Image draft settings, applied as one atomic change that keeps the prompt binding

export const configureImageDraft: Branch = async (step) => {
  const { port } = step;
  const shaped =
    isUnconfirmedMutationOfOne(step) &&
    hasPort(port, 'readNode', 'readZezazeNodes', 'readEdges', 'applyZezazeSnapshot', 'restoreZezazeSnapshot', 'readAgentZezazeChange');
  if (!shaped) fail('invalid-image-draft-configure-action');
  const live = liveNode(step, step.targetId);
  if (live?.node.type !== 'imageNode' || live.version !== step.targetVersion || live.node.data.isGenerating === true) return fail('stale-or-ineligible-image-draft');
  const planned = configureImageDraftActionVNext(live.node.data, step.proposal.input, scopeOf(step), step.targetId);
  if (planned.status !== 'updated') return reject('image-draft-configure-rejected', planned.reasonCode);
  const snapshot = snapshotOf(step);
  const promptBefore = resolveGenerationPrompt(step.targetId, snapshot.nodes, snapshot.edges, String(live.node.data.prompt ?? ''));
  const planNodes = snapshot.nodes.map((n) => (n.id === step.targetId ? { ...n, data: planned.data } : n));
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    port.applyZezazeSnapshot!(step.projectId, planNodes, snapshot.edges, step.actionId);
    const after = liveGraph(step);
    const draft = after.nodes.find((n) => n.id === step.targetId);
    const verified =
      draft?.type === 'imageNode' &&
      zezazeGraphsEqual(after, { nodes: planNodes, edges: snapshot.edges }) &&
      resolveGenerationPrompt(step.targetId, after.nodes, after.edges, String(draft.data.prompt ?? '')) === promptBefore &&
      draft.data.isGenerating !== true;
    if (!verified) unverified('image-draft-configure-not-verified');
    reportLedger(step, 'image-draft-configure-not-verified');
    const read = liveNode(step, step.targetId)!;
    return receipt(step, read.version, {
      targetId: step.targetId,
      previousVersion: live.version,
      revisionId: read.version,
      changedFields: planned.changedFields,
      promptBindingPreserved: true,
      submitted: false,
      generatedMedia: false,
      externalCost: 0,
      existingZezazePreserved: true,
      reversibleLedgerBound: true,
    });
  });
};

// ---------------------------------------------------------------------------
// Creative document sections

export const patchDocument: Branch = async (step) => {
  const { port } = step;
  const data = port.readCreativeDocument?.(step.projectId, step.targetId) as Data | undefined;
  if (!data || !port.writeCreativeDocument || activeRevisionOf(data)?.id !== step.targetVersion) fail('stale-or-missing-live-target');
  const planned = patchCreativeDocumentActionVNext(data!, step.proposal.input, scopeOf(step), step.targetId, step.now());
  if (planned.status !== 'updated') return reject('creative-document-patch-rejected', planned.reasonCode);
  checkAbort(step.signal);
  port.writeCreativeDocument!(step.projectId, step.targetId, planned.data);
  return receipt(step, planned.revisionId, { targetId: step.targetId, previousRevisionId: planned.previousRevisionId, revisionId: planned.revisionId });
};

// ---------------------------------------------------------------------------
// A batch of note bodies as one atomic change

export const patchNotesBatch: Branch = async (step) => {
  const { port } = step;
  const targets = step.proposal.targetIds ?? [];
  const scope = scopeOf(step);
  const shaped =
    targets.length >= 2 &&
    targets.length <= 12 &&
    new Set(targets).size === targets.length &&
    targets.every((id) => versionOf(step, id) !== undefined && scope.filter((e) => e.targetId === id).length === 1 && isSingleEntry(scope.filter((e) => e.targetId === id), id, ['content'])) &&
    (step.proposal.targetVersions ?? []).length === targets.length &&
    scope.length === targets.length &&
    step.proposal.requiresConfirmation === false &&
    receiptKindsAre(step, 'zezaze-mutation') &&
    hasPort(port, 'readNode', 'readZezazeNodes', 'readEdges', 'applyZezazeSnapshot', 'restoreZezazeSnapshot');
  if (!shaped) fail('invalid-batch-note-patch-action');
  const live = targets.map((id) => liveNode(step, id));
  if (live.some((l, i) => l?.node.type !== 'textNode' || l.version !== versionOf(step, targets[i]!))) fail('stale-or-missing-batch-note-patch-target');
  const planned = prepareNoteBatchPatch(
    step.proposal.input,
    targets.map((id, i) => ({ targetId: id, data: live[i]!.node.data ?? {} })),
    scope,
    step.now(),
  );
  if (planned.status !== 'ready') return reject('batch-note-patch-rejected', planned.reasonCode);
  const snapshot = snapshotOf(step);
  const byId = new Map(planned.updates.map((u) => [u.targetId, u]));
  const nextNodes = snapshot.nodes.map((n) => (byId.has(n.id) ? { ...n, data: byId.get(n.id)!.data } : n));
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    port.applyZezazeSnapshot!(step.projectId, nextNodes, snapshot.edges, step.actionId);
    const verified = verifyNodeDataUpdates({
      beforeNodes: snapshot.nodes,
      beforeEdges: snapshot.edges,
      afterNodes: port.readZezazeNodes!(step.projectId),
      afterEdges: port.readEdges!(step.projectId),
      updates: planned.updates.map((u) => ({ targetId: u.targetId, data: u.data })),
    });
    const reads = targets.map((id) => liveNode(step, id));
    if (!verified || reads.some((r) => r === undefined)) unverified('batch-note-patch-not-verified');
    const versions = reads.map((r) => r!.version);
    return receipt(step, versions.join(','), {
      targetId: targets[0],
      relatedTargetIds: targets.slice(1),
      changed: true,
      changedFields: ['content'],
      updatedTargetIds: targets,
      previousRevisionIds: targets.map((id) => byId.get(id)!.previousRevisionId),
      resultingRevisionIds: targets.map((id) => byId.get(id)!.revisionId),
      atomic: true,
    });
  });
};

// ---------------------------------------------------------------------------
// Continuity standards, media reviews and reference migrations

export const setContinuityStandard: Branch = async (step) => {
  const { port } = step;
  const shaped =
    (step.proposal.targetIds ?? []).length === 1 &&
    step.proposal.requiresConfirmation === true &&
    hasPort(port, 'readNode', 'setContinuityStandard') &&
    isSingleEntry(scopeOf(step), step.targetId, ['continuityStandards']);
  if (!shaped) fail('invalid-continuity-standard-action');
  const live = liveNode(step, step.targetId);
  if (!live || live.version !== step.targetVersion) fail('stale-or-missing-continuity-standard-source');
  const parsed = parseContinuityStandardActionVNext(step.proposal.input);
  if (parsed.status !== 'ready') return reject('continuity-standard-rejected', parsed.reasonCode);
  const sourceVersionId = port.setContinuityStandard!(step.projectId, step.targetId, parsed.slot, parsed.role, parsed.label, step.context.threadId, step.actionId);
  const standards = liveNode(step, step.targetId)?.node.data?.continuityStandards;
  const found = Array.isArray(standards) && standards.some((s: Data) => s?.slot === parsed.slot && s.status === 'active' && s.sourceVersionId === sourceVersionId);
  if (!found) unverified('continuity-standard-not-verified');
  return receipt(step, step.targetVersion!, { targetId: step.targetId, revisionId: step.targetVersion, slot: parsed.slot, role: parsed.role });
};

/** The production rows an accepted result is bound to as a keyframe. */
function keyframeBindingOf(data: Data): { nodeId: string; rowId: string }[] {
  const binding = data.keyframeWorkbenchSourceBinding as Data | undefined;
  if (binding && nonBlank(binding.sourceNodeId) && nonBlank(binding.rowId)) return [{ nodeId: binding.sourceNodeId, rowId: binding.rowId }];
  const refs = Array.isArray(data.agentProductionReferences) ? (data.agentProductionReferences as Data[]) : [];
  const ref = refs.find((r) => nonBlank(r?.nodeId) && nonBlank(r.rowId) && Array.isArray(r.roles) && r.roles.includes('keyframe'));
  return ref ? [{ nodeId: ref.nodeId as string, rowId: ref.rowId as string }] : [];
}

/** Registers the result as the row's keyframe candidate, then marks that stage accepted with it. */
function acceptKeyframe(step: Step, resultId: string): void {
  const { port } = step;
  const result = liveNode(step, resultId)?.node;
  const bindings = result ? keyframeBindingOf(result.data ?? {}) : [];
  if (bindings.length === 0 || !port.readZezazeNodes || !port.writeNodeData) return;
  for (const update of recordKeyframeCandidates(port.readZezazeNodes(step.projectId), resultId, bindings)) port.writeNodeData(step.projectId, update.nodeId, update.data);
  for (const binding of bindings) {
    const table = liveNode(step, binding.nodeId)?.node;
    if (table?.type !== 'storyboardWorkbenchNode') continue;
    const data = table.data as ProductionTable;
    const row = activeOf(data)?.rows.find((r) => r.id === binding.rowId);
    if (!row) continue;
    const accepted = { nodeId: resultId, label: 'Keyframe candidate', roles: ['keyframe'] };
    port.writeNodeData(step.projectId, binding.nodeId, setRowStage(data, row, 'keyframe', { status: 'accepted', acceptedRef: accepted }, step.now()));
  }
}

export const reviewMediaResult: Branch = async (step) => {
  const { port } = step;
  const shaped =
    step.proposal.requiresConfirmation === true &&
    receiptKindsAre(step, 'review') &&
    isSingleEntry(scopeOf(step), step.targetId, ['reviewDecisions']) &&
    hasPort(port, 'readNode', 'writeNodeData');
  if (!shaped) fail('invalid-media-review-action');
  const live = liveNode(step, step.targetId);
  if (!live || live.version !== step.targetVersion) fail('stale-or-missing-live-target');
  const planned = reviewMediaResultActionVNext(live!.node, step.proposal.input, step.context.threadId, step.now());
  if (planned.status !== 'reviewed') return reject('media-review-rejected', planned.reasonCode);
  checkAbort(step.signal);
  port.writeNodeData!(step.projectId, step.targetId, planned.data);
  if (planned.decision.disposition === 'keep') acceptKeyframe(step, step.targetId);
  const read = liveNode(step, step.targetId);
  const after = read?.node.data ?? {};
  const before = live!.node.data ?? {};
  const decisions = Array.isArray(after.reviewDecisions) ? (after.reviewDecisions as Data[]) : [];
  const verified =
    // A result's object version follows its media and task, not its reviews, so it is not asked to change.
    read !== undefined &&
    decisions.some((d) => d?.id === planned.decision.id) &&
    ['videoUrl', 'audioUrl', 'imageUrl'].every((k) => after[k] === before[k]);
  if (!verified) unverified('media-review-not-verified');
  return receipt(
    step,
    read!.version,
    {
      targetId: step.targetId,
      previousRevisionId: live!.version,
      revisionId: read!.version,
      decisionId: planned.decision.id,
      decision: (step.proposal.input as Data).decision,
      sourceVersionId: planned.decision.sourceVersionId,
    },
    'review',
  );
};

/** References the owner holds to the source at its new revision: in one row, or in the active revision. */
function referencesAtRevision(owner: Data, sourceId: string, toRevisionId: string, rowId: string | undefined): number {
  const active = activeRevisionOf(owner);
  const rows = Array.isArray(active?.rows) ? active.rows.filter(isObject) : [];
  const row = rowId !== undefined ? rows.find((r) => r.id === rowId) : undefined;
  const lists = rowId !== undefined ? [row?.characterRefs, row?.sceneRefs, row?.propRefs] : [active?.references];
  const refs = lists.flatMap((l) => (Array.isArray(l) ? l.filter(isObject) : []));
  return refs.filter((r) => r.nodeId === sourceId && r.revisionId === toRevisionId).length;
}

export const migrateProductionReference: Branch = async (step) => {
  const { port } = step;
  if (step.proposal.requiresConfirmation !== true || !receiptKindsAre(step, 'zezaze-mutation') || !hasPort(port, 'readNode')) fail('invalid-production-reference-migration-action');
  const input = inputOf(step);
  const owner = liveNode(step, step.targetId);
  const source = nonBlank(input.sourceNodeId) ? liveNode(step, input.sourceNodeId) : undefined;
  if (!owner || owner.version !== step.targetVersion || !source) fail('stale-or-missing-live-target');
  const planned = migrateProductionReferenceActionVNext(owner!.node, source!.node, step.targetId, step.proposal.input, scopeOf(step), step.now());
  if (planned.status !== 'migrated') return reject('production-reference-migration-rejected', planned.reasonCode);
  const type = owner!.node.type;
  if (type === 'creativeScriptNode' && !port.writeCreativeDocument) fail('missing-document-write-port');
  if (type !== 'creativeScriptNode' && type !== 'storyboardWorkbenchNode') fail('unsupported-production-reference-owner');
  checkAbort(step.signal);
  if (type === 'creativeScriptNode') port.writeCreativeDocument!(step.projectId, step.targetId, planned.data);
  else if (port.write) port.write(step.projectId, step.targetId, planned.data);
  const read = liveNode(step, step.targetId);
  const rowId = typeof input.ownerRowId === 'string' ? input.ownerRowId : undefined;
  const count = read ? referencesAtRevision(read.node.data ?? {}, source!.node.id, String(input.toRevisionId), type === 'storyboardWorkbenchNode' ? rowId : undefined) : 0;
  if (read?.version !== planned.revisionId || count < planned.affectedReferenceCount) unverified('production-reference-migration-not-verified');
  return receipt(step, planned.revisionId, {
    targetId: step.targetId,
    relatedTargetIds: [source!.node.id],
    previousRevisionId: planned.previousRevisionId,
    revisionId: planned.revisionId,
    affectedReferenceCount: planned.affectedReferenceCount,
  });
};

// ---------------------------------------------------------------------------
// Storyboard draft frames and settings

const storyboardChange = (kind: 'patch' | 'configure'): Branch => async (step) => {
  const { port } = step;
  if (!hasPort(port, 'readStoryboardDraft', 'writeStoryboardDraft')) fail('invalid-storyboard-draft-port');
  const live = liveNode(step, step.targetId);
  const draft = port.readStoryboardDraft!(step.projectId, step.targetId);
  if (!draft || live?.node.type !== 'storyboardGenNode' || live.version !== step.targetVersion) return fail('stale-or-missing-storyboard-draft');
  const planned =
    kind === 'patch'
      ? patchStoryboardFramesActionVNext(draft, step.proposal.input, scopeOf(step), step.targetId)
      : configureStoryboardDraftActionVNext(draft, step.proposal.input, scopeOf(step), step.targetId);
  if (planned.status !== 'updated') return reject('storyboard-patch-rejected', planned.reasonCode);
  checkAbort(step.signal);
  port.writeStoryboardDraft!(step.projectId, step.targetId, planned.data);
  const read = port.readStoryboardDraft!(step.projectId, step.targetId);
  if (!read) unverified('storyboard-patch-not-verified');
  const frames = (data: Data) => new Map(((Array.isArray(data.frames) ? data.frames : []) as Data[]).map((f) => [f.id, f]));
  const readFrames = frames(read!);
  const plannedFrames = frames(planned.data);
  const same =
    'changedFrameIds' in planned
      ? planned.changedFrameIds.every((id) => ['description', 'referenceIndex'].every((k) => readFrames.get(id)?.[k] === plannedFrames.get(id)?.[k]))
      : planned.changedFields.every((f) => read![f] === planned.data[f]);
  if (!same) unverified('storyboard-patch-not-verified');
  // The draft's version covers its frame texts, not its grid, model or reference indexes.
  const oldFrames = frames(draft);
  const textChanged = 'changedFrameIds' in planned && planned.changedFrameIds.some((id) => plannedFrames.get(id)?.description !== oldFrames.get(id)?.description);
  const after = liveNode(step, step.targetId);
  if (after?.node.type !== 'storyboardGenNode' || (textChanged && after.version === live.version)) fail('storyboard-patch-readback-missing');
  return receipt(step, after!.version, {
    targetId: step.targetId,
    previousRevisionId: live.version,
    revisionId: after!.version,
    ...('changedFrameIds' in planned ? { changedFrameIds: planned.changedFrameIds } : { changedFields: planned.changedFields }),
  });
};
export const patchStoryboardDraft = storyboardChange('patch');
export const configureStoryboardDraft = storyboardChange('configure');

// ---------------------------------------------------------------------------
// Branch revision of a used prompt: a new transmitting note, the old one previewed

export const reviseGenerationPrompt: Branch = async (step) => {
  const { port } = step;
  const shaped =
    isUnconfirmedMutationOfOne(step) &&
    hasPort(port, 'readNode', 'readZezazeNodes', 'readEdges', 'applyZezazeSnapshot', 'restoreZezazeSnapshot', 'readAgentZezazeChange');
  if (!shaped) fail('invalid-generation-prompt-revise-action');
  const live = liveOrStale(step, 'textNode');
  const snapshot = snapshotOf(step);
  const planned = planGenerationPromptRevisionActionVNext({
    targetId: step.targetId,
    oldNode: live.node,
    input: step.proposal.input,
    scope: scopeOf(step),
    nodes: snapshot.nodes,
    edges: snapshot.edges,
    now: step.now(),
    operationId: step.actionId,
    placement: { taskThreadId: step.context.threadId },
  });
  if (planned.status !== 'ready') return reject('generation-prompt-revise-rejected', planned.reasonCode);
  const { plan } = planned;
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    port.applyZezazeSnapshot!(step.projectId, plan.nextNodes, plan.nextEdges, step.actionId);
    const after = liveGraph(step);
    const byId = new Map(after.nodes.map((n) => [n.id, n]));
    const revised = byId.get(plan.revisedNodeId);
    const old = byId.get(plan.oldNodeId);
    const revisions = Array.isArray(revised?.data.revisions) ? (revised!.data.revisions as Data[]) : [];
    const oldBefore = live.node.data ?? {};
    const edge = (id: string) => after.edges.find((e) => e.id === id);
    const verified =
      zezazeGraphsEqual(after, { nodes: plan.nextNodes, edges: plan.nextEdges }) &&
      revised?.type === 'textNode' &&
      getActiveTextRevision(revised.data)?.id === plan.revisionId &&
      getTextMarkdown(revised.data) === plan.content &&
      revisions.length === 1 &&
      revisions[0]!.status === 'working' &&
      revised.data.transmitDefault === true &&
      (revised.data.displayName ?? '') === plan.title &&
      getTextMarkdown(old?.data ?? {}) === getTextMarkdown(oldBefore) &&
      getActiveTextRevision(old?.data ?? {})?.id === getActiveTextRevision(oldBefore)?.id &&
      old?.data.transmitDefault === false &&
      plan.oldEdgeIds.every((id) => edge(id)?.data?.inputSlot?.transmit !== true) &&
      plan.newEdgeIds.every((id) => edge(id)?.source === plan.revisedNodeId && edge(id)?.data?.inputSlot?.transmit === true) &&
      plan.generationNodeIds.every(
        (id) => byId.get(id)?.data.prompt === plan.content && collectPromptSlots(id, after.nodes, after.edges).orderedTransmitPrompts === plan.expectedResolvedPrompts[id],
      );
    if (!verified) unverified('generation-prompt-revise-not-verified');
    reportLedger(step, 'generation-prompt-revise-not-verified');
    const read = liveNode(step, plan.revisedNodeId)!;
    return receipt(step, read.version, {
      targetId: step.targetId,
      previousContentVersion: live.version,
      revisionId: plan.revisionId,
      promptRevised: true,
      revisedPromptTextNodeId: plan.revisedNodeId,
      promptRevisionId: plan.revisionId,
      generationNodeIds: plan.generationNodeIds,
      newEdgeIds: plan.newEdgeIds,
      toggledEdgeIds: plan.oldEdgeIds,
      contentVersion: read.version,
      changedFields: ['transmit'],
    });
  });
};
