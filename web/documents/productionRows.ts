// Bookkeeping of generation results in production tables: each operation takes
// the canvas nodes and answers the table updates {nodeId, data} the caller
// writes in one change. Updates for several rows of one table accumulate into
// that table's one update.
import { getRowProduction, getRowStage, setRowStage, updateRowProduction } from './productionTables';
import { activeOf } from './revisions';
import type { ProductionReference, ProductionRow, ProductionStage, ProductionTable, RowProduction } from './types';
import type { Data } from '../shell/records';

export interface CanvasNode {
  id: string;
  type?: string;
  data: Data;
}
export interface TableUpdate {
  nodeId: string;
  data: Data;
}

export const tableNodeType = 'storyboardWorkbenchNode';

export const referenceRoles = [
  'subject', 'character', 'scene', 'prop', 'style', 'composition', 'layout', 'pose', 'color', 'lighting',
  'first-frame', 'last-frame', 'reference-video', 'reference-audio', 'voice', 'script', 'storyboard', 'keyframe', 'video', 'other',
] as const;

const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';

export function sanitizeReferenceRoles(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const r of value) if (isText(r) && (referenceRoles as readonly string[]).includes(r) && !out.includes(r)) out.push(r);
  return out;
}

export function normalizeProductionReferences(value: unknown): ProductionReference[] {
  if (!Array.isArray(value)) return [];
  const out: ProductionReference[] = [];
  for (const e of value) {
    if (!isObject(e) || !isText(e.nodeId) || !e.nodeId) continue;
    const ref: ProductionReference = { nodeId: e.nodeId };
    if (isText(e.revisionId)) ref.revisionId = e.revisionId;
    if (isText(e.rowId)) ref.rowId = e.rowId;
    if (isText(e.label)) ref.label = e.label;
    out.push(ref);
  }
  return out;
}

const sameCandidate = (a: ProductionReference, b: ProductionReference) => a.nodeId === b.nodeId && a.assetId === b.assetId;
/** A stage already decided keeps its decision when a candidate it holds is written again (the workbench reconciles while open). */
const settled = (status: string, held: boolean) => held && status === 'accepted';
const rolesKey = (r: ProductionReference) => (r.roles ?? []).join('|');
export function sameCandidateLists(a: readonly ProductionReference[], b: readonly ProductionReference[]): boolean {
  if (a === b) return true;
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i]!;
      return x.nodeId === y.nodeId && x.assetId === y.assetId && x.revisionId === y.revisionId && x.rowId === y.rowId && x.label === y.label && rolesKey(x) === rolesKey(y);
    })
  );
}

/** Tables per table id, changed in place of the canvas's as rows are written. */
class Tables {
  private readonly changed = new Map<string, ProductionTable>();
  constructor(private readonly nodes: readonly CanvasNode[]) {}
  /** The table and row a reference counts for; undefined when it does not count. */
  find(tableId: string, rowId: string | undefined): { table: ProductionTable; row: ProductionRow } | undefined {
    if (!rowId) return undefined;
    const node = this.nodes.find((n) => n.id === tableId && n.type === tableNodeType);
    if (!node) return undefined;
    // A table node's data is a production table: its node type's validator made it whole when it was loaded.
    const table = this.changed.get(tableId) ?? (node.data as unknown as ProductionTable);
    const row = (activeOf(table)?.rows ?? []).find((r) => r.id === rowId);
    return row ? { table, row } : undefined;
  }
  write(tableId: string, table: ProductionTable) {
    this.changed.set(tableId, table);
  }
  updates(): TableUpdate[] {
    return [...this.changed.entries()].map(([nodeId, table]) => ({ nodeId, data: { ...table } }));
  }
}

export function setVideoStageStatus(nodes: readonly CanvasNode[], references: readonly ProductionReference[], status: string): TableUpdate[] {
  const tables = new Tables(nodes);
  for (const ref of references) {
    const found = tables.find(ref.nodeId, ref.rowId);
    if (found) tables.write(ref.nodeId, setRowStage(found.table, found.row, 'video', { status }));
  }
  return tables.updates();
}

const hasRole = (r: unknown, role: string) => isObject(r) && Array.isArray(r.roles) && r.roles.includes(role);

export function recordVideoResultInProduction(nodes: readonly CanvasNode[], resultNodeId: string, data: Data): TableUpdate[] {
  const references = normalizeProductionReferences(data.agentProductionReferences);
  const cost = typeof data.generationActualCost === 'number' && Number.isFinite(data.generationActualCost) ? data.generationActualCost : undefined;
  const task = isText(data.generationExternalTaskId) ? data.generationExternalTaskId : undefined;
  const candidate: ProductionReference = { nodeId: resultNodeId, label: isText(data.videoUrl) && data.videoUrl ? 'Video candidate' : 'Video result', roles: ['video'] };
  const tables = new Tables(nodes);
  for (const ref of references) {
    const found = tables.find(ref.nodeId, ref.rowId);
    if (!found) continue;
    const production = getRowProduction(found.table, found.row);
    const results = (production.resultRefs ?? []) as ProductionReference[];
    const held = results.some((r) => sameCandidate(r, candidate));
    const nextResults = held
      ? results.map((r) => (sameCandidate(r, candidate) ? { ...r, roles: sanitizeReferenceRoles([...(r.roles ?? []), 'video']), label: r.label || candidate.label } : r))
      : [...results, candidate];
    const taskIds = production.taskIds ?? [];
    const nextTasks = task && !taskIds.includes(task) ? [...taskIds, task] : taskIds;
    const stage = getRowStage(found.table, found.row, 'video');
    if (settled(stage.status, held)) continue;
    const unchanged =
      held &&
      results.some((r) => r.nodeId === resultNodeId && hasRole(r, 'video')) &&
      stage.status === 'review' &&
      sameCandidateLists(stage.candidateRefs as ProductionReference[], results) &&
      nextTasks === taskIds &&
      (cost === undefined || cost === production.actualCost);
    if (unchanged) continue;
    let next = setRowStage(found.table, found.row, 'video', { status: 'review', candidateRefs: nextResults });
    next = updateRowProduction(next, found.row, { taskIds: nextTasks, ...(cost !== undefined ? { actualCost: cost } : {}) });
    tables.write(ref.nodeId, next);
  }
  return tables.updates();
}

/** The candidates of an exportImageNode that is a whole-grid result bound to several rows are stale. */
function isStale(nodes: readonly CanvasNode[], candidate: ProductionReference): boolean {
  const node = nodes.find((n) => n.id === candidate.nodeId);
  if (!node) return true;
  if (node.type !== 'exportImageNode' || node.data.resultKind !== 'storyboardGenOutput') return false;
  const binding = node.data.storyboardWorkbenchSourceBinding;
  return isObject(binding) && Array.isArray(binding.rowIds) && binding.rowIds.length > 1;
}

export function recordStoryboardCandidates(nodes: readonly CanvasNode[], resultNodeId: string, binding: unknown, stage: ProductionStage = 'storyboard'): TableUpdate[] {
  if (!isObject(binding) || !isText(binding.sourceNodeId) || !Array.isArray(binding.rowIds)) return [];
  const rowIds = binding.rowIds.filter((r): r is string => isText(r) && r !== '');
  if (rowIds.length === 0) return [];
  const tables = new Tables(nodes);
  const candidate: ProductionReference = { nodeId: resultNodeId, label: 'Storyboard candidate', roles: ['storyboard'] };
  for (const rowId of rowIds) {
    const found = tables.find(binding.sourceNodeId, rowId);
    if (!found) continue;
    const current = getRowStage(found.table, found.row, stage);
    const kept = (current.candidateRefs as ProductionReference[]).filter((c) => !isStale(nodes, c));
    if (settled(current.status, kept.some((c) => sameCandidate(c, candidate)))) continue;
    const list = kept.some((c) => sameCandidate(c, candidate)) ? kept : [...kept, candidate];
    if (current.status === 'review' && sameCandidateLists(current.candidateRefs as ProductionReference[], list)) continue;
    tables.write(binding.sourceNodeId, setRowStage(found.table, found.row, stage, { status: 'review', candidateRefs: list }));
  }
  return tables.updates();
}

export function recordKeyframeCandidates(
  nodes: readonly CanvasNode[],
  resultNodeId: string,
  references: readonly ProductionReference[],
  options: { taskId?: string; actualCost?: number | null } = {},
): TableUpdate[] {
  const tables = new Tables(nodes);
  const candidate: ProductionReference = { nodeId: resultNodeId, label: 'Keyframe candidate', roles: ['keyframe'] };
  for (const ref of references) {
    const found = tables.find(ref.nodeId, ref.rowId);
    if (!found) continue;
    const stage = getRowStage(found.table, found.row, 'keyframe');
    const list = stage.candidateRefs as ProductionReference[];
    if (settled(stage.status, list.some((c) => sameCandidate(c, candidate)))) continue;
    const nextList = list.some((c) => sameCandidate(c, candidate)) ? list : [...list, candidate];
    const production = getRowProduction(found.table, found.row);
    const taskIds = production.taskIds ?? [];
    const cost = options.actualCost;
    if (
      stage.status === 'review' &&
      sameCandidateLists(list, nextList) &&
      (!options.taskId || taskIds.includes(options.taskId)) &&
      (cost === undefined || cost === null || cost === production.actualCost)
    )
      continue;
    let next = setRowStage(found.table, found.row, 'keyframe', { status: 'review', candidateRefs: nextList });
    next = updateRowProduction(next, found.row, {
      taskIds: options.taskId && !taskIds.includes(options.taskId) ? [...taskIds, options.taskId] : taskIds,
      ...(typeof cost === 'number' ? { actualCost: cost } : {}),
      error: undefined,
    });
    tables.write(ref.nodeId, next);
  }
  return tables.updates();
}

function markKeyframe(nodes: readonly CanvasNode[], references: readonly ProductionReference[], status: string, taskId: string | undefined, rowPatch: Partial<RowProduction>): TableUpdate[] {
  const tables = new Tables(nodes);
  for (const ref of references) {
    const found = tables.find(ref.nodeId, ref.rowId);
    if (!found) continue;
    const taskIds = getRowProduction(found.table, found.row).taskIds ?? [];
    let next = setRowStage(found.table, found.row, 'keyframe', { status });
    next = updateRowProduction(next, found.row, { taskIds: taskId && !taskIds.includes(taskId) ? [...taskIds, taskId] : taskIds, ...rowPatch });
    tables.write(ref.nodeId, next);
  }
  return tables.updates();
}

export const markKeyframeGenerating = (nodes: readonly CanvasNode[], references: readonly ProductionReference[], taskId: string) =>
  markKeyframe(nodes, references, 'generating', taskId, { error: undefined });

export const markKeyframeFailed = (nodes: readonly CanvasNode[], references: readonly ProductionReference[], f: { taskId?: string; message: string; actualCost?: number | null }) =>
  markKeyframe(nodes, references, 'needs-rework', f.taskId, { error: f.message, ...(typeof f.actualCost === 'number' ? { actualCost: f.actualCost } : {}) });

const bindingOf = (data: Data, key: string) => (isObject(data[key]) ? (data[key] as Data) : undefined);

export function relinkProductionResults(nodes: readonly CanvasNode[], tableNodeId: string): TableUpdate[] {
  let working = nodes.map((n) => ({ ...n }));
  const apply = (updates: TableUpdate[]) => {
    for (const u of updates) working = working.map((n) => (n.id === u.nodeId ? { ...n, data: u.data } : n));
  };
  for (const node of nodes) {
    const d = node.data;
    const image = isText(d.imageUrl) && d.imageUrl !== '' && !d.isGenerating;
    const video = isText(d.videoUrl) && d.videoUrl !== '' && !d.isGenerating;
    const keyframe = bindingOf(d, 'keyframeWorkbenchSourceBinding');
    const videoBinding = bindingOf(d, 'videoWorkbenchSourceBinding');
    const storyboard = bindingOf(d, 'storyboardWorkbenchSourceBinding');
    if (image && keyframe?.sourceNodeId === tableNodeId && isText(keyframe.rowId)) {
      apply(recordKeyframeCandidates(working, node.id, [{ nodeId: tableNodeId, rowId: keyframe.rowId }]));
    } else if (video && videoBinding?.sourceNodeId === tableNodeId && isText(videoBinding.rowId)) {
      apply(recordVideoResultInProduction(working, node.id, { videoUrl: d.videoUrl, agentProductionReferences: [{ nodeId: tableNodeId, rowId: videoBinding.rowId }] }));
    } else if (
      node.type === 'exportImageNode' &&
      image &&
      d.resultKind === 'storyboardSplitExport' &&
      storyboard?.sourceNodeId === tableNodeId &&
      Array.isArray(storyboard.rowIds) &&
      storyboard.rowIds.length === 1
    ) {
      apply(recordStoryboardCandidates(working, node.id, storyboard));
    }
  }
  const table = working.find((n) => n.id === tableNodeId && n.type === tableNodeType);
  return table ? [{ nodeId: table.id, data: table.data }] : [];
}

// The names the generation side calls these updates by.
export const markKeyframeCandidate = recordKeyframeCandidates;
export const markKeyframeNeedsRework = markKeyframeFailed;
export const markVideoResultCandidate = recordVideoResultInProduction;

/** The workbench's data with every finished draft bound to it written back; the stored object itself when nothing changed. */
export function reconcileWorkbenchResults(nodes: readonly CanvasNode[], workbenchId: string): Data | undefined {
  return relinkProductionResults(nodes, workbenchId)[0]?.data;
}
