// The storyboard workbench's changes as whole canvas lists: a commit of its
// rows (renumbered, written into the active draft, bridges carried along in the
// same atomic change), the prompts and durations of the drafts it makes per
// shot, and the acceptance of one stage result.
import { createRelationshipConnection, findNodeOfType, placeNextShotBridge, type ZezazeEdge, type ZezazeNode } from '../zezaze';
import { mediaVersionId, recordReviewDecision } from './approvals';
import {
  activeOf,
  activeRevisionOfData,
  getRowProduction,
  getRowStage,
  setRowStage,
  updateProductionDraft,
  updateRowProduction,
  type ProductionReference,
  type ProductionRow,
  type ProductionStage,
  type ProductionTable,
  type ScriptSourceBinding,
} from '../documents';
import { bridgeFields, prepareStoryboardWorkbenchUpdate, shotBridgeFieldPatches, shotBridgeNodeType, workbenchNodeType } from './shotBridges';
import type { Data } from '../shell/records';

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export const isStoryboardWorkbench = (node: ZezazeNode | undefined) => node?.data.creativeProjectKind === 'storyboard';

/** Row i carries the number i + 1; a renumbered row gets a new shot revision and an unprotected number. */
export function renumberRows(rows: readonly ProductionRow[], now = Date.now()): ProductionRow[] {
  return rows.map((row, index) => {
    const number = String(index + 1);
    if (row.shotNumber === number) return row;
    return {
      ...row,
      shotNumber: number,
      shotRevisionId: crypto.randomUUID(),
      fieldMetadata: { ...row.fieldMetadata, shotNumber: { isUserProtected: false, updatedAt: now } },
    };
  });
}

export type WorkbenchChange =
  | { status: 'prepared'; nodes: ZezazeNode[]; edges: ZezazeEdge[]; operationId: string }
  | { status: 'rejected'; reason: string };

export interface WorkbenchChangeOptions {
  /** The field values just edited in one row, copied into that row's bridges. */
  fieldPatch?: { rowId: string; patch: Data };
}

/**
 * The canvas after the workbench's data becomes `nextData`, its bridges
 * following in the same lists: the atomic preparation for "storyboard"
 * workbenches, else bridges of removed rows dropped, new rows bridged and
 * renumbered or edited rows copied into their bridges.
 */
export function planWorkbenchDataChange(
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  workbenchId: string,
  nextData: Data,
  options: WorkbenchChangeOptions = {},
): WorkbenchChange {
  const workbench = findNodeOfType(nodes, workbenchId, workbenchNodeType);
  if (!workbench) return { status: 'rejected', reason: 'workbench-not-found' };
  if (isStoryboardWorkbench(workbench)) {
    const prepared = prepareStoryboardWorkbenchUpdate(nodes, edges, workbenchId, nextData, { createBridgeId: () => crypto.randomUUID() });
    if (prepared.status === 'rejected') return prepared;
    return { ...prepared, operationId: `update-storyboard-workbench-${workbenchId}-${crypto.randomUUID()}` };
  }

  const before = activeOf(workbench.data);
  const after = activeRevisionOfData(nextData)?.rows ?? [];
  const beforeRows = new Map((before?.rows ?? []).map((r) => [r.id, r]));
  const nextIds = new Set(after.map((r) => r.id));
  const removed = new Set([...beforeRows.keys()].filter((id) => !nextIds.has(id)));
  const namesRemoved = (n: ZezazeNode) =>
    removed.has(text(n.data.shotRowId)) || (Array.isArray(n.data.shotRowIds) && n.data.shotRowIds.some((id) => removed.has(text(id))));
  const isOwnBridge = (n: ZezazeNode) => n.type === shotBridgeNodeType && n.data.workbenchNodeId === workbenchId;
  const dropped = new Set(nodes.filter((n) => isOwnBridge(n) && namesRemoved(n)).map((n) => n.id));

  const nextWorkbench = { ...workbench, data: nextData };
  let nextNodes = nodes.filter((n) => !dropped.has(n.id)).map((n) => (n.id === workbenchId ? nextWorkbench : n));
  const nextEdges = edges.filter((e) => !dropped.has(e.source) && !dropped.has(e.target));

  const patches = new Map<string, Data>();
  const addPatch = (nodeId: string, patch: Data) => patches.set(nodeId, { ...patches.get(nodeId), ...patch });
  for (const row of after) {
    const old = beforeRows.get(row.id);
    if (old && old.shotNumber !== row.shotNumber) {
      for (const p of shotBridgeFieldPatches(nextNodes, workbenchId, row.id, { shotNumber: row.shotNumber })) addPatch(p.nodeId, p.patch);
    }
  }
  if (options.fieldPatch) {
    for (const p of shotBridgeFieldPatches(nextNodes, workbenchId, options.fieldPatch.rowId, options.fieldPatch.patch)) {
      addPatch(p.nodeId, p.patch);
    }
  }
  nextNodes = nextNodes.map((n) => (patches.has(n.id) ? { ...n, data: { ...n.data, ...patches.get(n.id) } } : n));

  for (const row of after.filter((r) => !beforeRows.has(r.id))) {
    const bridge: ZezazeNode = {
      id: crypto.randomUUID(),
      type: shotBridgeNodeType,
      position: placeNextShotBridge(nextWorkbench, nextNodes),
      data: {
        workbenchNodeId: workbenchId,
        workbenchRevisionId: before?.id ?? '',
        shotRowId: row.id,
        ...Object.fromEntries(bridgeFields.map((f) => [f, row[f]])),
      },
    };
    const connection = createRelationshipConnection(nextWorkbench, bridge, { existingEdges: nextEdges });
    nextNodes.push(bridge);
    if (connection) nextEdges.push(connection.edge);
  }
  return { status: 'prepared', nodes: nextNodes, edges: nextEdges, operationId: `update-workbench-${workbenchId}-${crypto.randomUUID()}` };
}

/** A commit of the workbench's rows: renumbered, written into the active draft (forked after approval), bridges following. */
export function planWorkbenchCommit(
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  workbenchId: string,
  rows: readonly ProductionRow[],
  options: WorkbenchChangeOptions & { now?: number; scriptSourceBindings?: ScriptSourceBinding[] } = {},
): WorkbenchChange {
  const workbench = findNodeOfType(nodes, workbenchId, workbenchNodeType);
  if (!workbench) return { status: 'rejected', reason: 'workbench-not-found' };
  const now = options.now ?? Date.now();
  const table = workbench.data;
  const next = updateProductionDraft(
    table,
    { rows: renumberRows(rows, now), references: activeOf(table)?.references ?? [], scriptSourceBindings: options.scriptSourceBindings },
    now,
  );
  return planWorkbenchDataChange(nodes, edges, workbenchId, next, options);
}

const editableBridgeFields = new Set(['scene', 'visualDescription', 'imagePrompt', 'videoPrompt']);

/**
 * A bridge's edit as one change: the bridge's own copy and its row of the
 * workbench's active revision, never an older one. On a draft both are data
 * patches (the row in place); on an approved plan the commit forks a draft and
 * the whole graph is the change. `rowWritten` is false when the row is not in
 * the active revision (or the commit is refused): the bridge keeps its copy alone.
 */
export type ShotBridgeFieldWrite =
  | { kind: 'patches'; patches: Record<string, Data>; rowWritten: boolean }
  | { kind: 'graph'; nodes: ZezazeNode[]; edges: ZezazeEdge[]; operationId: string; rowWritten: true };

export function planShotBridgeFieldWrite(
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  bridgeId: string,
  field: string,
  value: string,
): ShotBridgeFieldWrite | undefined {
  const bridge = nodes.find((n) => n.id === bridgeId && n.type === shotBridgeNodeType);
  if (!bridge || !editableBridgeFields.has(field)) return undefined;
  const own: ShotBridgeFieldWrite = { kind: 'patches', patches: { [bridgeId]: { [field]: value } }, rowWritten: false };
  const workbench = findNodeOfType(nodes, bridge.data.workbenchNodeId, workbenchNodeType);
  const table = workbench?.data;
  const active = table ? activeOf(table) : undefined;
  const rowId = bridge.data.shotRowId;
  if (!workbench || !table || !active?.rows.some((r) => r.id === rowId)) return own;
  const rows = active.rows.map((r) => (r.id === rowId ? { ...r, [field]: value } : r));
  if (active.status === 'draft') {
    const revisions = table.revisions.map((r) => (r.id === active.id ? { ...r, rows } : r));
    return { kind: 'patches', patches: { ...own.patches, [workbench.id]: { revisions } }, rowWritten: true };
  }
  const withCopy = nodes.map((n) => (n.id === bridgeId ? { ...n, data: { ...n.data, [field]: value } } : n));
  const change = planWorkbenchCommit(withCopy, edges, workbench.id, rows, { fieldPatch: { rowId: String(rowId), patch: { [field]: value } } });
  return change.status === 'prepared' ? { kind: 'graph', nodes: change.nodes, edges: change.edges, operationId: change.operationId, rowWritten: true } : own;
}

// ---- drafts per shot ---------------------------------------------------------------------

const joinLines = (entries: [string, unknown][]) =>
  entries
    .filter(([, v]) => text(v).trim())
    .map(([label, v]) => `${label}${text(v).trim()}`)
    .join('\n');

/** The still draft's prompt: the row's image prompt, else its described lines in English. */
export function keyframeDraftPrompt(row: ProductionRow): { explicit: string; prompt: string } {
  const explicit = text(row.imagePrompt).trim();
  const prompt =
    explicit ||
    joinLines([
      ['Scene: ', row.scene],
      ['Shot size: ', row.shotSize],
      ['Camera: ', row.camera],
      ['Visual: ', row.visualDescription],
      ['Dialogue / narration: ', row.dialogue],
    ]);
  return { explicit, prompt };
}

/** The video draft's prompt: the row's video prompt, else its described lines in Chinese. */
export function videoDraftPrompt(row: ProductionRow): { explicit: string; prompt: string } {
  const explicit = text(row.videoPrompt).trim();
  const prompt =
    explicit ||
    joinLines([
      ['场景：', row.scene],
      ['镜头：', row.camera],
      ['画面：', row.visualDescription],
      ['台词/旁白：', row.dialogue],
      ['声音：', row.soundDirection],
    ]);
  return { explicit, prompt };
}

export interface VideoModelDurations {
  supportedDurations?: { value: number }[];
  defaultDuration: number;
}

export const defaultVideoDraftSeconds = 6;

/** The row's duration (6 when unset, at least 1) when the model offers it, else the model's default. */
export function videoDraftDuration(row: Pick<ProductionRow, 'durationSeconds'>, model: VideoModelDurations): number {
  const wanted = Math.max(1, Number(row.durationSeconds) > 0 ? Number(row.durationSeconds) : defaultVideoDraftSeconds);
  return (model.supportedDurations ?? []).some((d) => d.value === wanted) ? wanted : model.defaultDuration;
}

// ---- acceptance ------------------------------------------------------------------------

const stageWord: Record<ProductionStage, string> = { storyboard: 'Storyboard', keyframe: 'Keyframe', video: 'Video' };

export interface StageAcceptance {
  nodes: ZezazeNode[];
  resultNodeId: string;
  sourceVersionId: string;
  workbenchNodeId: string;
  workbenchRevisionId: string;
  rowId: string;
}

/** The node list with the candidate kept (a review decision) and accepted for the row's stage. */
export function acceptStageResult(
  nodes: readonly ZezazeNode[],
  request: { stage: ProductionStage; workbenchNodeId: string; rowId: string; candidateNodeId: string; reason: string; now?: number },
): StageAcceptance {
  const { stage, workbenchNodeId, rowId, candidateNodeId } = request;
  const word = stageWord[stage];
  const workbench = findNodeOfType(nodes, workbenchNodeId, workbenchNodeType);
  const candidate = nodes.find((n) => n.id === candidateNodeId);
  if (!workbench || !candidate) throw new Error(`${word} acceptance target is unavailable`);
  const table = workbench.data;
  const revision = activeOf(table);
  const row = revision?.rows.find((r) => r.id === rowId);
  const unavailable = new Error(`${word} candidate is not an available result for this storyboard shot`);
  if (!revision || !row) throw unavailable;
  const candidates: ProductionReference[] =
    stage === 'video' ? (getRowProduction(table, row).resultRefs ?? []) : getRowStage(table, row, stage).candidateRefs;
  const reference = candidates.find((c) => c.nodeId === candidateNodeId);
  const version = mediaVersionId(candidate);
  if (!reference || !version) throw unavailable;

  const now = request.now ?? Date.now();
  const reviewed = recordReviewDecision(nodes, { nodeId: candidateNodeId, sourceVersionId: version, disposition: 'keep', reason: request.reason }, now);
  let nextTable = setRowStage(table, row, stage, { status: 'accepted', acceptedRef: { ...reference } }, now);
  if (stage === 'keyframe') {
    const record = getRowProduction(nextTable, row);
    if (record.status === 'generating' && getRowStage(nextTable, row, 'video').status !== 'generating') {
      nextTable = updateRowProduction(nextTable, row, { status: 'ready' }, now);
    }
  }
  const nextNodes = reviewed.nodes.map((n) => (n.id === workbenchNodeId ? { ...n, data: { ...n.data, ...nextTable } } : n));
  return { nodes: nextNodes, resultNodeId: candidateNodeId, sourceVersionId: version, workbenchNodeId, workbenchRevisionId: revision.id, rowId };
}

// ---- production progress ---------------------------------------------------------------

export interface GenerationFailure {
  nodeId: string;
  stage: ProductionStage;
  rowIds: string[];
  message: string;
}

const objectOf = (v: unknown): Data | undefined => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Data) : undefined);

/** Drafts and results of this workbench revision whose generation failed, with the stage and rows they were for. */
export function workbenchGenerationFailures(nodes: readonly ZezazeNode[], workbenchId: string, revisionId: string): GenerationFailure[] {
  const failures: GenerationFailure[] = [];
  for (const node of nodes) {
    const message = text(node.data.generationError).trim();
    if (!message) continue;
    const bound = (key: string) => {
      const b = objectOf(node.data[key]);
      return b && b.sourceNodeId === workbenchId && b.sourceRevisionId === revisionId ? b : undefined;
    };
    const add = (stage: ProductionStage, rowIds: unknown[]) => {
      const ids = rowIds.filter((r): r is string => typeof r === 'string' && r !== '');
      if (ids.length > 0) failures.push({ nodeId: node.id, stage, rowIds: ids, message });
    };
    if (node.type === 'imageNode') {
      const b = bound('keyframeWorkbenchSourceBinding');
      if (b) add('keyframe', [b.rowId]);
    } else if (node.type === 'videoGenNode') {
      const b = bound('videoWorkbenchSourceBinding');
      if (b) add('video', [b.rowId]);
    } else if (node.type === 'storyboardGenNode') {
      const b = bound('workbenchSourceBinding');
      if (b && Array.isArray(b.rowIds)) add('storyboard', b.rowIds);
    } else if (node.type === 'exportImageNode' || node.type === 'exportVideoNode') {
      const refs = Array.isArray(node.data.agentProductionReferences) ? node.data.agentProductionReferences : [];
      const rows = refs.map(objectOf).filter((r) => r?.nodeId === workbenchId && r.revisionId === revisionId).map((r) => r!.rowId);
      add(node.type === 'exportImageNode' ? 'keyframe' : 'video', rows);
    }
  }
  return failures;
}

/** The distinct stages (in stage order) and shots the failures touch. */
export function summarizeFailures(failures: readonly GenerationFailure[]): { stages: ProductionStage[]; shotCount: number } {
  const stages = (['storyboard', 'keyframe', 'video'] as const).filter((s) => failures.some((f) => f.stage === s));
  return { stages, shotCount: new Set(failures.flatMap((f) => f.rowIds)).size };
}

/** The stage a row should be made next when nothing waits for review: a still after an accepted grid, a video after an accepted still. */
export function nextProductionStep(table: ProductionTable, row: ProductionRow): 'keyframe' | 'video' | undefined {
  const storyboard = getRowStage(table, row, 'storyboard');
  const keyframe = getRowStage(table, row, 'keyframe');
  if (storyboard.status === 'accepted' && keyframe.status !== 'accepted' && keyframe.candidateRefs.length === 0) return 'keyframe';
  if (keyframe.status === 'accepted' && (getRowProduction(table, row).resultRefs ?? []).length === 0) return 'video';
  return undefined;
}

/** The statuses a user may pick for a row; "accepted" only when the row already is. */
export function productionStatusChoices(current: string): string[] {
  const choices = ['draft', 'ready', 'generating', 'review', 'needs-rework'];
  return current === 'accepted' ? [...choices, 'accepted'] : choices;
}

export type WorkbenchEditorField = 'durationSeconds' | 'shotSize' | 'camera' | 'scene' | 'visualDescription' | 'dialogue' | 'soundDirection' | 'imagePrompt' | 'videoPrompt';

/** The field editors of a workbench and their label keys: composition workbenches name four fields their own way. */
export function workbenchFieldEditors(kind: unknown): { field: WorkbenchEditorField; labelKey: string }[] {
  const columns = (entries: [WorkbenchEditorField, string][]) => entries.map(([field, key]) => ({ field, labelKey: `node.productionTable.columns.${key}` }));
  if (kind === 'product-detail-page') {
    return columns([['scene', 'productSectionTitle'], ['visualDescription', 'productSellingPoint'], ['dialogue', 'productCopy'], ['imagePrompt', 'productVisualPrompt']]);
  }
  if (kind === 'presentation') {
    return columns([['scene', 'presentationPageTitle'], ['visualDescription', 'presentationKeyMessage'], ['dialogue', 'presentationBodyCopy'], ['imagePrompt', 'presentationVisualPrompt']]);
  }
  return columns([
    ['durationSeconds', 'duration'], ['shotSize', 'shotSize'], ['camera', 'camera'], ['scene', 'scene'], ['visualDescription', 'visualDescription'],
    ['dialogue', 'dialogue'], ['soundDirection', 'soundDirection'], ['imagePrompt', 'imagePrompt'], ['videoPrompt', 'videoPrompt'],
  ]);
}
