// The workbench's writes to the canvas: commits, restores and script updates
// as one atomic change each (bridges included), a bridge's prompt edit, and the
// acceptance of a stage result with its formal decision.
import { translate } from '../shell/i18n';
import { createZezazeOperationProposal, executeZezazeOperation, findNodeOfType, getNodeCatalogueEntry, listTextSlotEdges, placeBesideBridge, placeNextShotBridge, useZezazeStore, type ZezazeNode } from '../zezaze';
import { recordFormalDecision } from './approvals';
import {
  activeOf,
  createTextDocument,
  getRowProduction,
  getRowStage,
  restoreProductionRevision,
  sealTextDocument,
  updateRowProduction,
  writeTextDocument,
  type CreativeRevision,
  type ProductionRow,
  type ProductionStage,
  type ProductionTable,
} from '../documents';
import { buildStoryboardGridFrames, maxGridFrames } from '../documents';
import { applyWorkbenchScriptUpdate, type ScriptUpdateCheck, type ScriptUpdateChoices } from './scriptUpdates';
import { shotBridgeNodeType, workbenchNodeType } from './shotBridges';
import {
  acceptStageResult,
  keyframeDraftPrompt,
  planWorkbenchCommit,
  planWorkbenchDataChange,
  planShotBridgeFieldWrite,
  videoDraftDuration,
  videoDraftPrompt,
  type WorkbenchChange,
  type WorkbenchChangeOptions,
} from './workbench';
import type { Data } from '../shell/records';

const canvas = () => useZezazeStore.getState();
const workbenchOf = (id: string) => findNodeOfType(canvas().nodes, id, workbenchNodeType);

/** Applies a prepared change as one undo step; answers false for a rejected one, which changes nothing. */
export function applyWorkbenchChange(change: WorkbenchChange): boolean {
  if (change.status !== 'prepared') return false;
  canvas().applyAtomicZezazeChange(change.nodes, change.edges, change.operationId);
  return true;
}

export const commitWorkbenchRows = (workbenchId: string, rows: readonly ProductionRow[], options: WorkbenchChangeOptions = {}) =>
  applyWorkbenchChange(planWorkbenchCommit(canvas().nodes, canvas().edges, workbenchId, rows, options));

/** An older revision restored as the new draft, its bridges carried along like a commit's. */
export function restoreWorkbenchRevision(workbenchId: string, revisionId: string): boolean {
  const workbench = workbenchOf(workbenchId);
  if (!workbench) return false;
  const next = restoreProductionRevision(workbench.data, revisionId);
  return applyWorkbenchChange(planWorkbenchDataChange(canvas().nodes, canvas().edges, workbenchId, { ...workbench.data, ...next }));
}

/** The reviewed script update as a verified operation; its commit carries the bridges. */
export async function applyScriptUpdateFromNode(
  workbenchId: string,
  check: ScriptUpdateCheck,
  newer: CreativeRevision,
  choices: ScriptUpdateChoices,
  includeStructure: boolean,
) {
  const workbench = workbenchOf(workbenchId);
  const table = workbench?.data;
  const checkedRevision = table ? activeOf(table)?.id : undefined;
  const moveBinding = check.structuralChanges.length === 0 || includeStructure;
  const proposal = createZezazeOperationProposal({
    kind: 'update-proposal',
    origin: 'manual',
    risk: 'reversible',
    title: includeStructure ? 'Apply reviewed shot updates and structure changes' : 'Apply reviewed shot updates',
    affectedNodeIds: [workbenchId],
    affectedRevisionIds: [checkedRevision, newer.id],
    confirmedByUser: false,
  });
  return executeZezazeOperation({
    proposal,
    nodes: () => canvas().nodes,
    validate: () => {
      const now = workbenchOf(workbenchId);
      const same = now && activeOf(now.data)?.id === checkedRevision;
      return same ? { valid: true, errors: [] } : { valid: false, errors: ['update_target_changed'] };
    },
    commit: () => {
      const current = workbenchOf(workbenchId)!;
      const next = applyWorkbenchScriptUpdate(current.data, check, newer, choices, Date.now(), includeStructure);
      const change = planWorkbenchDataChange(canvas().nodes, canvas().edges, workbenchId, { ...current.data, ...next });
      if (!applyWorkbenchChange(change)) throw new Error('update_bridges_rejected');
    },
    readBack: () => {
      const now = workbenchOf(workbenchId);
      if (!now) return false;
      if (!moveBinding) return true;
      return (activeOf(now.data)?.scriptSourceBindings ?? []).some((b) => b.sourceRevisionId === newer.id);
    },
  });
}

/**
 * A bridge's prompt edit, written with its row as one change (see
 * `planShotBridgeFieldWrite`); `history: 'skip'` lets a burst of typing ride on
 * its first keystroke's undo step. Answers whether the row was written.
 */
export function writeShotBridgeField(bridgeId: string, field: string, value: string, options: { history?: 'skip' } = {}): boolean {
  const write = planShotBridgeFieldWrite(canvas().nodes, canvas().edges, bridgeId, field, value);
  if (!write) return false;
  if (write.kind === 'graph') canvas().applyAtomicZezazeChange(write.nodes, write.edges, write.operationId);
  else canvas().updateNodesData(write.patches, options);
  return write.rowWritten;
}

const acceptanceReasons: Record<ProductionStage, (shot: string) => string> = {
  storyboard: (shot) => `Accepted as the formal storyboard for shot ${shot}`,
  keyframe: (shot) => `Accepted as the formal still for shot ${shot}`,
  video: (shot) => `Accepted for storyboard shot ${shot}`,
};
const acceptanceKinds = { storyboard: 'accept-storyboard-result', keyframe: 'accept-keyframe-result', video: 'accept-video-result' } as const;

/** Keeps and accepts one candidate for a row's stage, recorded as a formal decision. */
export async function acceptWorkbenchResult(stage: ProductionStage, workbenchId: string, rowId: string, candidateNodeId: string): Promise<void> {
  const nodes: ZezazeNode[] = canvas().nodes;
  const table = workbenchOf(workbenchId)?.data;
  const shot = (table && activeOf(table)?.rows.find((r) => r.id === rowId)?.shotNumber) || '—';
  const accepted = acceptStageResult(nodes, { stage, workbenchNodeId: workbenchId, rowId, candidateNodeId, reason: acceptanceReasons[stage](shot) });
  await recordFormalDecision(accepted.nodes, canvas().edges, {
    nodeId: candidateNodeId,
    revisionId: accepted.sourceVersionId,
    kind: acceptanceKinds[stage],
    context: { workbenchNodeId: workbenchId, workbenchRevisionId: accepted.workbenchRevisionId, rowId },
    affectedNodeIds: [candidateNodeId, workbenchId],
    affectedRevisionIds: [accepted.sourceVersionId, accepted.workbenchRevisionId],
  });
}

// ---- drafts per shot ---------------------------------------------------------------------

const textSlotRole = 'generation-text-slot';

/** Puts `prompt` into the text node feeding `nodeId`, creating and connecting one when there is none. */
export function ensurePromptTextNode(nodeId: string, prompt: string): string | undefined {
  const target = canvas().nodes.find((n) => n.id === nodeId);
  if (!prompt.trim() || !target) return undefined;
  const feeding = () =>
    listTextSlotEdges(nodeId, canvas().edges)
      .map((e) => canvas().nodes.find((n) => n.id === e.source))
      .find((n) => n?.type === 'textNode');
  const existing = feeding();
  if (existing) {
    canvas().updateNodeData(existing.id, writeTextDocument(sealTextDocument(existing.data), prompt));
    return existing.id;
  }
  const created = canvas().addNode('textNode', { x: target.position.x - 280, y: target.position.y }, {
    ...createTextDocument(prompt),
    transmitDefault: true,
  });
  canvas().onConnect({ source: created, target: nodeId, sourceHandle: 'source', targetHandle: 'target' }, textSlotRole);
  if (feeding()?.id !== created) {
    canvas().deleteNode(created);
    return undefined;
  }
  return created;
}

const markReady = (workbenchId: string, rowId: string) => {
  const workbench = workbenchOf(workbenchId);
  const table = workbench?.data;
  const row = table && activeOf(table)?.rows.find((r) => r.id === rowId);
  if (!table || !row || getRowProduction(table, row).status !== 'draft') return;
  canvas().updateNodeData(workbenchId, updateRowProduction(table, row, { status: 'ready' }));
};

/** A still draft from a row: its prompt, its binding and production reference; answers the new node's id. */
export function createKeyframeDraft(workbenchId: string, row: ProductionRow, remakeFromNodeId?: string): string | undefined {
  const workbench = workbenchOf(workbenchId);
  const revisionId = workbench ? activeOf(workbench.data)?.id : undefined;
  const { explicit, prompt } = keyframeDraftPrompt(row);
  if (!workbench || !revisionId || !prompt) return undefined;
  if (remakeFromNodeId && canvas().nodes.find((n) => n.id === remakeFromNodeId)?.type !== 'exportImageNode') return undefined;
  const shot = row.shotNumber || '-';
  const created = canvas().addConnectedNode(workbenchId, 'imageNode', undefined, {
    displayName: translate(remakeFromNodeId ? 'node.productionTable.keyframeRevisionDraftTitle' : 'node.productionTable.keyframeDraftTitle', { shot }),
    prompt,
    agentProductionReferences: [{ nodeId: workbenchId, revisionId, rowId: row.id, label: `Shot ${shot}`, roles: ['keyframe'] }],
    keyframeWorkbenchSourceBinding: { sourceNodeId: workbenchId, sourceRevisionId: revisionId, rowId: row.id, createdAt: Date.now() },
  });
  if (!created) return undefined;
  if (remakeFromNodeId) canvas().addEdge(remakeFromNodeId, created);
  if (explicit) ensurePromptTextNode(created, explicit);
  markReady(workbenchId, row.id);
  return created;
}

export interface DraftVideoModel {
  id: string;
  defaultDuration: string;
  supportedDurations: { value: string }[];
  defaultAspectRatio: string;
  resolutions: { value: string }[];
}

/** A video draft from a row, with the accepted still as its first frame; answers the new node's id. */
export function createVideoDraft(workbenchId: string, row: ProductionRow, model: DraftVideoModel, remake = false): string | undefined {
  const workbench = workbenchOf(workbenchId);
  const table = workbench?.data;
  const revisionId = table ? activeOf(table)?.id : undefined;
  const { explicit, prompt } = videoDraftPrompt(row);
  if (!workbench || !table || !revisionId || !prompt) return undefined;
  const duration = videoDraftDuration(row, {
    supportedDurations: model.supportedDurations.map((d) => ({ value: Number(d.value) })),
    defaultDuration: Number(model.defaultDuration),
  });
  const stillRef = getRowStage(table, row, 'keyframe').acceptedRef;
  const still = stillRef ? canvas().nodes.find((n) => n.id === stillRef.nodeId) : undefined;
  const image = (typeof still?.data.imageUrl === 'string' && still.data.imageUrl) || (typeof still?.data.previewImageUrl === 'string' && still.data.previewImageUrl) || undefined;
  const shot = row.shotNumber || '—';
  const created = canvas().addConnectedNode(workbenchId, 'videoGenNode', undefined, {
    displayName: translate(remake ? 'node.productionTable.videoRevisionDraftTitle' : 'node.productionTable.videoDraftTitle', { shot }),
    prompt,
    model: model.id,
    duration,
    aspectRatio: model.defaultAspectRatio,
    requestAspectRatio: model.defaultAspectRatio,
    fps: 24,
    size: model.resolutions[0]?.value,
    videoWorkbenchSourceBinding: { sourceNodeId: workbenchId, sourceRevisionId: revisionId, rowId: row.id, createdAt: Date.now() },
    imageUrl: image,
    previewImageUrl: image,
    imageMode: image ? 'first_frame' : 'none',
    ...(image ? { firstFrameImageUrl: image } : {}),
    agentProductionReferences: [
      ...(stillRef ? [{ ...stillRef, roles: ['keyframe', 'first-frame'] }] : []),
      { nodeId: workbenchId, revisionId, rowId: row.id, label: `Shot ${shot}` },
    ],
  });
  if (!created) return undefined;
  if (explicit) ensurePromptTextNode(created, explicit);
  if (still) {
    canvas().addEdge(still.id, created, {
      selectedRole: 'image-to-video-first-frame',
      operationOrigin: 'manual',
      operationId: `workbench-video-first-frame-${still.id}-${created}`,
    });
  }
  markReady(workbenchId, row.id);
  return created;
}

/** A storyboard grid draft of the chosen rows, behind a grid bridge; answers the grid node's id. */
export function createStoryboardDraft(workbenchId: string, rowIds: readonly string[]): string | undefined {
  const workbench = workbenchOf(workbenchId);
  const revision = workbench ? activeOf(workbench.data) : undefined;
  if (!workbench || !revision) return undefined;
  const reselectId = typeof workbench.data.reselectBridgeNodeId === 'string' ? workbench.data.reselectBridgeNodeId : '';
  if (reselectId) canvas().updateNodeData(workbenchId, { reselectBridgeNodeId: undefined }, { history: 'skip' });
  if (rowIds.length === 0) return undefined;
  const chosen = rowIds.slice(0, maxGridFrames);
  const grid = buildStoryboardGridFrames(getNodeCatalogueEntry('storyboardGenNode')?.createDefaultData() ?? {}, workbenchId, revision, 'replace', Date.now(), chosen);
  const first = revision.rows.find((r) => r.id === chosen[0]);
  const shotNumber = chosen.length > 1 ? `${chosen.length} ${translate('node.shotBridge.shotsCount')}` : (first?.shotNumber ?? '');
  const reselected = reselectId ? canvas().nodes.find((n) => n.id === reselectId && n.type === shotBridgeNodeType) : undefined;
  if (reselected) return reselectGridBridge(reselected.id, chosen, shotNumber, grid);
  if (!grid.workbenchSourceBinding) return undefined;
  const bridge = canvas().addConnectedNode(workbenchId, 'shotBridgeNode', placeNextShotBridge(workbench, canvas().nodes), {
    workbenchNodeId: workbenchId,
    workbenchRevisionId: revision.id,
    shotRowId: chosen[0],
    isStoryboardBridge: true,
    shotRowIds: [...chosen],
    shotNumber,
    scene: '',
    visualDescription: '',
    imagePrompt: '',
    videoPrompt: '',
  });
  const bridgeNode = bridge ? canvas().nodes.find((n) => n.id === bridge) : undefined;
  const position = bridgeNode ? placeBesideBridge(bridgeNode, workbench) : undefined;
  return canvas().addConnectedNode(bridge ?? workbenchId, 'storyboardGenNode', position, grid) ?? undefined;
}

/** An existing grid bridge takes the newly chosen rows and its grid node their frames, in one change; answers the grid node's id. */
function reselectGridBridge(bridgeId: string, chosen: string[], shotNumber: string, grid: Data): string | undefined {
  const { nodes, edges } = canvas();
  const promptEdge = edges.find((e) => e.source === bridgeId && (e.data?.relations ?? []).some((r) => r.role === 'shot-bridge-to-storyboard-prompt'));
  const gridNode = promptEdge ? nodes.find((n) => n.id === promptEdge.target && n.type === 'storyboardGenNode') : undefined;
  const framesFollow = !!gridNode && !!grid.workbenchSourceBinding;
  const next = nodes.map((n) => {
    if (n.id === bridgeId) return { ...n, data: { ...n.data, shotRowIds: [...chosen], shotRowId: chosen[0], shotNumber } };
    if (framesFollow && n.id === gridNode!.id) {
      const { frames, gridRows, gridCols, workbenchSourceBinding } = grid;
      return { ...n, data: { ...n.data, frames, gridRows, gridCols, workbenchSourceBinding } };
    }
    return n;
  });
  canvas().applyAtomicZezazeChange(next, edges, `reselect-storyboard-shots-${bridgeId}-${crypto.randomUUID()}`);
  return gridNode?.id;
}
