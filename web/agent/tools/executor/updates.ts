// Updates of one observed object: a note's body (and the confirmed in-place
// overwrite of a used prompt), its title, the approval of a document or a
// table, appended rows, and the deletion of one table row, which on a
// storyboard table renumbers the rows and keeps every bridge in step.
import { activeOf, getTextMarkdown, getActiveTextRevision, prepareStoryboardWorkbenchUpdate, renumberRows, shotBridgeFieldPatches, type ProductionRow, type ProductionTable } from '../../../production';
import { zezazeGraphsEqual, type ZezazeNode } from '../../../zezaze';
import { approveCreativeDocumentActionVNext, approveProductionTableActionVNext } from '../validators/documents';
import { hasRunEvidence, patchZezazeNoteActionVNext, patchZezazeNoteTitleActionVNext } from '../validators/notes';
import { isSingleEntry, type Data } from '../validators/shared';
import { appendProductionRowsActionVNext, deleteProductionRowActionVNext } from '../validators/tables';
import { checkAbort, fail, hasPort, liveGraph, liveNode, receipt, restoreIfChanged, scopeOf, snapshotOf, tagLedger, type Branch, type Step } from './steps';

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
  if (planned.status !== 'updated') return fail(`zezaze-note-patch-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  port.writeNodeData!(step.projectId, step.targetId, planned.data);
  const read = liveNode(step, step.targetId);
  const data = read?.node.data ?? {};
  const same = read?.node.type === 'textNode' && getTextMarkdown(data) === getTextMarkdown(planned.data) && getActiveTextRevision(data)?.id === planned.revisionId;
  if (!same || data.displayName !== live.node.data?.displayName) fail('note-patch-not-verified');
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
  if (planned.status !== 'updated') return fail(`zezaze-note-title-patch-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  port.writeNodeData!(step.projectId, step.targetId, planned.data);
  const read = liveNode(step, step.targetId);
  const { displayName: _after, ...restAfter } = read?.node.data ?? {};
  const { displayName: _before, ...restBefore } = live.node.data ?? {};
  if (read?.node.type !== 'textNode' || read.node.data.displayName !== planned.title || JSON.stringify(restAfter) !== JSON.stringify(restBefore)) {
    fail('note-title-patch-not-verified');
  }
  tagLedger(step, 'note-title-patch-history-not-tagged', true);
  return receipt(step, read!.version, { targetId: step.targetId, previousTitle: planned.previousTitle, title: planned.title, changedFields: ['title'] });
};

const approval = (kind: 'document' | 'table'): Branch => async (step) => {
  const { port } = step;
  const document = kind === 'document';
  const data = document ? port.readCreativeDocument?.(step.projectId, step.targetId) : port.read?.(step.projectId, step.targetId);
  const write = document ? port.writeCreativeDocument : port.write;
  if (!data || !write || (document && !port.readCreativeDocument) || activeOf(data as never)?.id !== step.targetVersion) fail('stale-or-missing-live-target');
  if (!isSingleEntry(scopeOf(step), step.targetId, ['approval'])) fail(document ? 'invalid-document-approval-action' : 'invalid-production-table-approval-action');
  const approve = document ? approveCreativeDocumentActionVNext : approveProductionTableActionVNext;
  const planned = approve(data as Data, step.proposal.input, step.actionId, step.now());
  if (planned.status !== 'approved') return fail(`${document ? 'creative-document' : 'production-table'}-approval-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  write!(step.projectId, step.targetId, planned.data);
  const read = (document ? port.readCreativeDocument!(step.projectId, step.targetId) : port.read!(step.projectId, step.targetId)) as Data | undefined;
  const active = read ? (activeOf(read as never) as Data | undefined) : undefined;
  const verified = active?.id === step.targetVersion && read!.approvedRevisionId === step.targetVersion && active?.status === 'approved' && active?.approvalDecisionId === step.actionId;
  if (!verified) fail(document ? 'creative-document-approval-not-verified' : 'production-table-approval-not-verified');
  return receipt(step, step.targetVersion!, { targetId: step.targetId, revisionId: step.targetVersion, approved: true });
};
export const approveDocument = approval('document');
export const approveTable = approval('table');

const tableAtVersion = (step: Step): Data => {
  const data = step.port.read?.(step.projectId, step.targetId) as Data | undefined;
  if (!data || !step.port.write || activeOf(data as never)?.id !== step.targetVersion) return fail('stale-or-missing-live-target');
  return data;
};

export const appendRows: Branch = async (step) => {
  const data = tableAtVersion(step);
  const planned = appendProductionRowsActionVNext(data, step.proposal.input, step.targetId, scopeOf(step), step.now());
  if (planned.status !== 'appended') return fail(`zezaze-append-rows-rejected:${planned.reasonCode}`);
  checkAbort(step.signal);
  step.port.write!(step.projectId, step.targetId, planned.data);
  return receipt(step, planned.revisionId, {
    targetId: step.targetId,
    previousRevisionId: planned.previousRevisionId,
    revisionId: planned.revisionId,
    appendedRowIds: planned.appendedRowIds,
  });
};

const rowsOf = (data: Data): ProductionRow[] => activeOf(data as unknown as ProductionTable)?.rows ?? [];

/** A storyboard table's rows count from 1 again, in the planned revision itself. */
function renumbered(data: Data, now: number): Data {
  const table = data as unknown as ProductionTable;
  return { ...table, revisions: table.revisions.map((r) => (r.id === table.activeRevisionId ? { ...r, rows: renumberRows(r.rows, now) } : r)) } as unknown as Data;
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
  if (validated.status !== 'deleted') return fail(`zezaze-delete-row-rejected:${validated.reasonCode}`);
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
      activeOf((read ?? {}) as never)?.id === validated.revisionId &&
      !rows.some((r) => r.id === validated.deletedRowId) &&
      rows.length === rowsOf(data).length - 1 &&
      rows.every((r, i) => JSON.stringify(r) === JSON.stringify(wanted[i]));
    if (!rowsRight) fail('production-table-delete-row-not-verified');
    if (!zezazeGraphsEqual(liveGraph(step), expected)) fail('production-table-delete-row-preservation-not-verified');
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
