// Drafts hung below chosen rows of a production table: a long-format or
// presentation storyboard fed through a multi-row bridge, made one reversible
// step at the end, and a keyframe image for one row built in memory and
// applied as one atomic change.
import { activeOf, getRowProduction, type ProductionRow, type ProductionTable } from '../../../production';
import { createNode, nextInputSlot, relationsOf, zezazeGraphsEqual, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { agentRelationEdge } from '../hand/storyboardDrafts';
import { prepareDownstreamImageDraftActionVNext, preparePresentationDraftActionVNext, prepareVisualCompositionDraftActionVNext } from '../validators/drafts';
import { placeAgentNode } from '../validators/notes';
import type { Data } from '../validators/shared';
import { checkAbort, fail, hasPort, liveGraph, liveNode, receipt, reject, reportLedger, scopeOf, snapshotOf, tagLedger, unverified, withRestore, type Branch, type Step } from './steps';

const placement = (step: Step, referenceNodeIds: string[]) => ({ taskThreadId: step.context.threadId, referenceNodeIds });
const sameList = (a: unknown, b: readonly unknown[]) => Array.isArray(a) && a.length === b.length && a.every((x, i) => x === b[i]);
const textOf = (v: unknown) => (typeof v === 'string' ? v : '');

/** The workbench at the proposal's version, with its active revision's rows. */
function liveTable(step: Step, staleCode: string) {
  const live = liveNode(step, step.targetId);
  const data = live?.node.data as Data | undefined;
  const active = data ? activeOf(data as ProductionTable) : undefined;
  if (live?.node.type !== 'storyboardWorkbenchNode' || !active || live.version !== step.targetVersion) return fail(staleCode);
  return { node: live.node, data: data!, rows: active.rows };
}

export const createCompositionDraft: Branch = async (step) => {
  const { port } = step;
  const ports = hasPort(
    port,
    'createNode',
    'createStoryboardDraft',
    'readStoryboardDraft',
    'writeStoryboardDraft',
    'connectNodes',
    'readConnection',
    'deleteNode',
    'readZezazeNodes',
    'readEdges',
    'applyZezazeSnapshot',
    'restoreZezazeSnapshot',
    'readAgentZezazeChange',
  );
  if ((step.proposal.targetIds ?? []).length !== 1 || !ports) fail('invalid-visual-composition-draft-port');
  const table = liveTable(step, 'stale-or-missing-visual-composition-source');
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    const validate = step.capabilityId === 'zezaze.production-table.presentation-draft.derive' ? preparePresentationDraftActionVNext : prepareVisualCompositionDraftActionVNext;
    const planned = validate(step.targetId, table.data, step.proposal.input, scopeOf(step), step.now());
    if (planned.status !== 'prepared') return reject('visual-composition-draft-rejected', planned.reasonCode);
    if (planned.sourceRevisionId !== step.targetVersion) fail('stale-visual-composition-source-revision');
    const rows = planned.rowIds.map((id) => table.rows.find((r) => r.id === id));
    if (rows.some((r) => r === undefined)) fail('visual-composition-rows-not-found');
    const chosen = rows as ProductionRow[];
    const joined = (field: 'scene' | 'visualDescription', separator: string) =>
      chosen
        .map((r) => textOf(r[field]).trim())
        .filter((v) => v !== '')
        .join(separator);
    const bridgeData: Data = {
      workbenchNodeId: step.targetId,
      workbenchRevisionId: planned.sourceRevisionId,
      shotRowId: planned.rowIds[0],
      isStoryboardBridge: true,
      shotRowIds: planned.rowIds,
      visualCompositionKind: planned.artifactKind,
      shotNumber: String(planned.rowIds.length),
      scene: joined('scene', ' / '),
      visualDescription: joined('visualDescription', '\n'),
      imagePrompt: '',
      videoPrompt: '',
    };
    const bridgeId = port.createNode!(step.projectId, 'shotBridgeNode', undefined, bridgeData, placement(step, [step.targetId]));
    const bridge = liveNode(step, bridgeId)?.node.data ?? {};
    const bridgeRight = Object.entries(bridgeData).every(([key, value]) => (Array.isArray(value) ? sameList(bridge[key], value) : bridge[key] === value));
    if (!bridgeRight) {
      port.deleteNode!(step.projectId, bridgeId);
      unverified('visual-composition-bridge-not-verified');
    }
    const planBinding = planned.data.workbenchSourceBinding as Data;
    const draftData = { ...planned.data, workbenchSourceBinding: { ...planBinding, bridgeNodeId: bridgeId } };
    const draftId = port.createStoryboardDraft!(step.projectId, draftData, placement(step, [bridgeId]));
    const sourceEdgeId = port.connectNodes!(step.projectId, step.targetId, bridgeId, '', step.actionId);
    const downstreamEdgeId = port.connectNodes!(step.projectId, bridgeId, draftId, 'shot-bridge-to-storyboard-prompt', step.actionId);
    const draft = port.readStoryboardDraft!(step.projectId, draftId);
    const sourceEdge = sourceEdgeId ? port.readConnection!(step.projectId, sourceEdgeId) : undefined;
    const downstream = downstreamEdgeId ? port.readConnection!(step.projectId, downstreamEdgeId) : undefined;
    const frames = Array.isArray(draft?.frames) ? (draft.frames as Data[]) : [];
    const plannedFrames = planned.data.frames as Data[];
    const binding = (draft?.workbenchSourceBinding ?? {}) as Data;
    const verified =
      draft !== undefined &&
      draft.gridRows === planned.data.gridRows &&
      draft.gridCols === planned.data.gridCols &&
      frames.length === planned.rowIds.length &&
      frames.every((f, i) => f.description === plannedFrames[i]!.description) &&
      draft.model === planned.data.model &&
      draft.size === planned.data.size &&
      draft.requestAspectRatio === planned.data.requestAspectRatio &&
      binding.bridgeNodeId === bridgeId &&
      binding.artifactKind === planned.artifactKind &&
      sameList(binding.rowIds, planned.rowIds) &&
      sourceEdge?.sourceId === step.targetId &&
      sourceEdge.targetId === bridgeId &&
      downstream?.sourceId === bridgeId &&
      downstream.targetId === draftId &&
      (downstream.role === undefined || downstream.role === 'shot-bridge-to-storyboard-prompt');
    if (!verified) {
      port.deleteNode!(step.projectId, draftId);
      port.deleteNode!(step.projectId, bridgeId);
      unverified('visual-composition-draft-not-verified');
    }
    // The bridge, draft and edges were written one by one; the snapshot goes back and
    // the finished graph with its lineage edge lands as one change the agent can undo.
    const live = liveGraph(step);
    if (!live.nodes.some((n) => n.id === step.targetId) || !live.nodes.some((n) => n.id === draftId)) fail('visual-composition-lineage-target-missing');
    const lineageRole = 'workbench-to-storyboard-draft';
    const existing = live.edges.find((e) => e.source === step.targetId && e.target === draftId && relationsOf(e).some((r) => r.role === lineageRole));
    const lineage =
      existing ??
      agentRelationEdge(
        { edgeId: `e-${step.targetId}-${draftId}`, source: step.targetId, target: draftId, role: lineageRole, operationId: step.actionId, scope: 'node', sourceScopeIds: planned.rowIds, createdAt: step.now() },
        live.nodes,
      );
    const nextNodes = structuredClone(live.nodes);
    const nextEdges = [...structuredClone(live.edges), ...(existing ? [] : [lineage])];
    port.restoreZezazeSnapshot!(step.projectId, snapshot.nodes, snapshot.edges);
    port.applyZezazeSnapshot!(step.projectId, nextNodes, nextEdges, step.actionId);
    if (!port.readStoryboardDraft!(step.projectId, draftId)) unverified('visual-composition-atomic-change-not-verified');
    reportLedger(step, 'visual-composition-atomic-change-not-verified');
    return receipt(step, liveNode(step, draftId)!.version, {
      targetId: draftId,
      relatedTargetIds: [step.targetId, bridgeId],
      sourceNodeId: step.targetId,
      sourceRevisionId: planned.sourceRevisionId,
      rowIds: planned.rowIds,
      artifactKind: planned.artifactKind,
      gridRows: planned.data.gridRows,
      gridCols: planned.data.gridCols,
      bridgeNodeId: bridgeId,
      sourceEdgeId,
      downstreamEdgeId,
      lineageEdgeId: lineage.id,
      providerSubmitted: false,
      externalCost: 0,
    });
  });
};

export const createDownstreamImageDraft: Branch = async (step) => {
  const { port } = step;
  if (!hasPort(port, 'readNode', 'readZezazeNodes', 'readEdges', 'applyZezazeSnapshot', 'restoreZezazeSnapshot', 'markLatestZezazeChange')) fail('invalid-downstream-draft-port');
  const table = liveTable(step, 'stale-or-missing-production-table');
  const planned = prepareDownstreamImageDraftActionVNext(step.targetId, table.data, step.proposal.input, scopeOf(step), step.now());
  if (planned.status !== 'prepared') return reject('downstream-draft-rejected', planned.reasonCode);
  const row = table.rows.find((r) => r.id === planned.rowId);
  if (!row) return fail('missing-downstream-source-row');
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    const tableId = step.targetId;
    const nodes: ZezazeNode[] = snapshot.nodes.map((n) => (n.id === tableId ? { ...n, data: planned.sourceData } : n));
    const image = createNode('imageNode', placeAgentNode({ nodes, nodeType: 'imageNode', taskThreadId: step.context.threadId, referenceNodeIds: [tableId] }), planned.imageData);
    const bridge = createNode('shotBridgeNode', placeAgentNode({ nodes: [...nodes, image], nodeType: 'shotBridgeNode', taskThreadId: step.context.threadId, referenceNodeIds: [tableId] }), {
      workbenchNodeId: tableId,
      workbenchRevisionId: planned.sourceRevisionId,
      shotRowId: planned.rowId,
      shotNumber: row.shotNumber,
      scene: row.scene,
      visualDescription: row.visualDescription,
      imagePrompt: planned.prompt,
      videoPrompt: row.videoPrompt,
    });
    image.data = { ...image.data, keyframeWorkbenchSourceBinding: { ...(planned.imageData.keyframeWorkbenchSourceBinding as Data), bridgeNodeId: bridge.id } };
    const all = [...nodes, image, bridge];
    const scoped = { operationId: step.actionId, scope: 'node' as const, sourceScopeIds: planned.rowIds, targetScopeIds: planned.rowIds, createdAt: step.now() };
    const sourceEdge: ZezazeEdge = { id: `e-${tableId}-${bridge.id}`, source: tableId, target: bridge.id, sourceHandle: 'source', targetHandle: 'target', type: 'disconnectableEdge' };
    const promptEdge = agentRelationEdge(
      { ...scoped, source: bridge.id, target: image.id, role: 'shot-bridge-to-image-prompt', inputSlot: nextInputSlot('imageNode', snapshot.edges, image.id, 'main-prompt', true) },
      all,
    );
    const lineageEdge = agentRelationEdge({ ...scoped, source: tableId, target: image.id, role: 'workbench-shot-to-keyframe-draft' }, all);
    port.applyZezazeSnapshot!(step.projectId, all, [...snapshot.edges, sourceEdge, promptEdge, lineageEdge], step.actionId);

    const after = liveGraph(step);
    const failed = downstreamReadback(after, snapshot, { tableId, imageId: image.id, bridgeId: bridge.id, edgeIds: [sourceEdge.id, promptEdge.id, lineageEdge.id], ...planned });
    if (failed.length > 0) fail(`downstream-draft-not-verified:${failed.join(',')}`);
    tagLedger(step, 'downstream-draft-history-not-tagged');
    return receipt(step, liveNode(step, image.id)!.version, {
      targetId: image.id,
      relatedTargetIds: [tableId, bridge.id],
      sourceNodeId: tableId,
      sourceRevisionId: planned.sourceRevisionId,
      rowId: planned.rowId,
      rowIds: planned.rowIds,
      promptSourceNodeId: bridge.id,
      bridgeNodeId: bridge.id,
      sourceEdgeId: sourceEdge.id,
      promptEdgeId: promptEdge.id,
      lineageEdgeId: lineageEdge.id,
      workbenchStatus: 'ready',
      providerSubmitted: false,
      externalCost: 0,
      preservedZezaze: true,
    });
  });
};

interface DownstreamExpectation {
  tableId: string;
  imageId: string;
  bridgeId: string;
  edgeIds: string[];
  sourceRevisionId: string;
  rowId: string;
  rowIds: string[];
  prompt: string;
}

/** Every item of the keyframe draft that did not read back as planned, in a fixed order. */
function downstreamReadback(after: { nodes: ZezazeNode[]; edges: ZezazeEdge[] }, snapshot: { nodes: ZezazeNode[]; edges: ZezazeEdge[] }, want: DownstreamExpectation): string[] {
  const failed: string[] = [];
  const check = (ok: boolean, item: string) => {
    if (!ok) failed.push(item);
  };
  const image = after.nodes.find((n) => n.id === want.imageId);
  const bridge = after.nodes.find((n) => n.id === want.bridgeId);
  const table = after.nodes.find((n) => n.id === want.tableId);
  check(image !== undefined, 'missing-image');
  check(bridge !== undefined, 'missing-bridge');
  if (image) check(image.type === 'imageNode', 'wrong-image-type');
  if (bridge) {
    check(bridge.type === 'shotBridgeNode', 'wrong-bridge-type');
    check(bridge.data.workbenchNodeId === want.tableId, 'bridge-workbench');
    check(bridge.data.workbenchRevisionId === want.sourceRevisionId, 'bridge-revision');
    check(bridge.data.shotRowId === want.rowId, 'bridge-row');
    check(bridge.data.imagePrompt === want.prompt, 'bridge-prompt');
  }
  if (image) {
    const binding = (image.data.keyframeWorkbenchSourceBinding ?? {}) as Data;
    check(binding.sourceNodeId === want.tableId, 'image-workbench');
    check(binding.sourceRevisionId === want.sourceRevisionId, 'image-revision');
    check(binding.rowId === want.rowId, 'image-row');
    check(image.data.prompt === want.prompt, 'image-prompt');
  }
  const tableData = table?.data as ProductionTable | undefined;
  const rows = tableData ? (activeOf(tableData)?.rows ?? []) : [];
  check(
    !!tableData &&
      want.rowIds.every((id) => {
        const row = rows.find((r) => r.id === id);
        return row !== undefined && getRowProduction(tableData, row).status === 'ready';
      }),
    'workbench-status',
  );
  const edgeBetween = (source: string, target: string, role?: string) =>
    after.edges.find((e) => e.source === source && e.target === target && (role === undefined ? relationsOf(e).length === 0 : relationsOf(e).some((r) => r.role === role)));
  check(edgeBetween(want.tableId, want.bridgeId) !== undefined, 'source-edge');
  const slot = edgeBetween(want.bridgeId, want.imageId, 'shot-bridge-to-image-prompt')?.data?.inputSlot as Data | undefined;
  check(slot?.kind === 'main-prompt' && slot.transmit === true, 'prompt-edge');
  check(edgeBetween(want.tableId, want.imageId, 'workbench-shot-to-keyframe-draft') !== undefined, 'lineage-edge');
  check(after.nodes.length === snapshot.nodes.length + 2, 'node-count');
  check(after.edges.length === snapshot.edges.length + 3, 'edge-count');
  const oldTable = snapshot.nodes.find((n) => n.id === want.tableId);
  const rest = {
    nodes: after.nodes.filter((n) => n.id !== want.imageId && n.id !== want.bridgeId).map((n) => (n.id === want.tableId && oldTable ? oldTable : n)),
    edges: after.edges.filter((e) => !want.edgeIds.includes(e.id)),
  };
  check(zezazeGraphsEqual(rest, snapshot), 'zezaze-preservation');
  return failed;
}
