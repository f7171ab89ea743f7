// The workbench's writes to the canvas: commits, restores and script updates
// as one atomic change each (bridges included), a bridge's prompt edit, and the
// acceptance of a stage result with its formal decision.
import { executeZezazeOperation, createZezazeOperationProposal, useZezazeStore, type ZezazeNode } from '../zezaze';
import { recordFormalDecision } from './approvals';
import { activeOf, restoreProductionRevision, type CreativeRevision, type ProductionRow, type ProductionStage, type ProductionTable } from './model';
import { applyWorkbenchScriptUpdate, type ScriptUpdateCheck, type ScriptUpdateChoices } from './scriptUpdates';
import { shotBridgeNodeType, workbenchNodeType } from './shotBridges';
import { acceptStageResult, planWorkbenchCommit, planWorkbenchDataChange, type WorkbenchChange, type WorkbenchChangeOptions } from './workbench';

type Data = Record<string, unknown>;
const canvas = () => useZezazeStore.getState();
const workbenchOf = (id: string) => canvas().nodes.find((n) => n.id === id && n.type === workbenchNodeType);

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
  const next = restoreProductionRevision(workbench.data as unknown as ProductionTable, revisionId);
  return applyWorkbenchChange(planWorkbenchDataChange(canvas().nodes, canvas().edges, workbenchId, { ...workbench.data, ...(next as unknown as Data) }));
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
  const table = workbench?.data as unknown as ProductionTable | undefined;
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
      const same = now && activeOf(now.data as unknown as ProductionTable)?.id === checkedRevision;
      return same ? { valid: true, errors: [] } : { valid: false, errors: ['update_target_changed'] };
    },
    commit: () => {
      const current = workbenchOf(workbenchId)!;
      const next = applyWorkbenchScriptUpdate(current.data as unknown as ProductionTable, check, newer, choices, Date.now(), includeStructure);
      const change = planWorkbenchDataChange(canvas().nodes, canvas().edges, workbenchId, { ...current.data, ...(next as unknown as Data) });
      if (!applyWorkbenchChange(change)) throw new Error('update_bridges_rejected');
    },
    readBack: () => {
      const now = workbenchOf(workbenchId);
      if (!now) return false;
      if (!moveBinding) return true;
      return (activeOf(now.data as unknown as ProductionTable)?.scriptSourceBindings ?? []).some((b) => b.sourceRevisionId === newer.id);
    },
  });
}

const editableBridgeFields = new Set(['scene', 'visualDescription', 'imagePrompt', 'videoPrompt']);

/**
 * A bridge's edit goes into its row of the workbench's active revision: in
 * place on a draft, through a commit (which forks a draft) on an approved
 * plan, never into an older revision.
 */
export function writeShotBridgeField(bridgeId: string, field: string, value: string): boolean {
  const bridge = canvas().nodes.find((n) => n.id === bridgeId && n.type === shotBridgeNodeType);
  const workbench = bridge ? workbenchOf(String(bridge.data.workbenchNodeId ?? '')) : undefined;
  if (!bridge || !workbench || !editableBridgeFields.has(field)) return false;
  const table = workbench.data as unknown as ProductionTable;
  const active = activeOf(table);
  const rowId = bridge.data.shotRowId;
  if (!active?.rows.some((r) => r.id === rowId)) return false;
  const rows = active.rows.map((r) => (r.id === rowId ? { ...r, [field]: value } : r));
  if (active.status !== 'draft') return commitWorkbenchRows(workbench.id, rows);
  const revisions = table.revisions.map((r) => (r.id === active.id ? { ...r, rows } : r));
  canvas().updateNodeData(workbench.id, { revisions });
  return true;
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
  const table = workbenchOf(workbenchId)?.data as unknown as ProductionTable | undefined;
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
