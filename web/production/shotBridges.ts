// The companion shot bridges of a storyboard workbench: one bridge per row of
// the active revision, bound to that revision and owned through one scoped
// edge. The preparations answer whole node and edge lists that keep the
// structure intact, or a rejection; they never touch the canvas.
import { buildRelationEdge, createNode, findNodeOfType, type XY, type ZezazeEdge, type ZezazeNode } from '../zezaze';
import { activeOf, activeRevisionOfData, type ProductionRow } from '../documents';
import type { Data } from '../shell/records';

export const workbenchNodeType = 'storyboardWorkbenchNode';
export const shotBridgeNodeType = 'shotBridgeNode';
const ownershipRole = 'workbench-shot-to-bridge';
const keyframeDraftType = 'imageNode';
const videoDraftType = 'videoGenNode';

export const bridgeFields = ['shotNumber', 'scene', 'visualDescription', 'imagePrompt', 'videoPrompt'] as const;

const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

export const isCompanionBridge = (node: ZezazeNode, workbenchId: string) =>
  node.type === shotBridgeNodeType && node.data.workbenchNodeId === workbenchId && node.data.isStoryboardBridge !== true;

const rowsOfTable = (data: Data): ProductionRow[] => activeRevisionOfData(data)?.rows ?? [];

export interface StructureReport {
  workbenchId: string;
  workbenchExists: boolean;
  boundRevisionId?: string;
  rowIds: string[];
  singleShotBridgeIdsByRowId: Record<string, string[]>;
  missingRowIds: string[];
  duplicateRowIds: string[];
  orphanBridgeIds: string[];
  staleBridgeIds: string[];
  missingOwnershipBridgeIds: string[];
  downstreamEdgeIdsByBridgeId: Record<string, string[]>;
  healthy: boolean;
}

/** The workbench's own edges to a bridge: `fromWorkbench` holds the edges whose source is the workbench. */
const hasOwnership = (fromWorkbench: readonly ZezazeEdge[], bridge: ZezazeNode) => {
  const rowId = text(bridge.data.shotRowId);
  return fromWorkbench.some(
    (e) =>
      e.target === bridge.id &&
      (e.data?.relations ?? []).some(
        (r) => r.role === ownershipRole && (r.sourceScopeIds ?? []).includes(rowId) && (r.targetScopeIds ?? []).includes(rowId),
      ),
  );
};

export function inspectStoryboardWorkbenchStructure(
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  workbenchId: string,
): StructureReport {
  const report: StructureReport = {
    workbenchId,
    workbenchExists: false,
    rowIds: [],
    singleShotBridgeIdsByRowId: {},
    missingRowIds: [],
    duplicateRowIds: [],
    orphanBridgeIds: [],
    staleBridgeIds: [],
    missingOwnershipBridgeIds: [],
    downstreamEdgeIdsByBridgeId: {},
    healthy: false,
  };
  const workbench = findNodeOfType(nodes, workbenchId, workbenchNodeType);
  if (!workbench) return report;
  const revision = activeOf(workbench.data);
  report.workbenchExists = true;
  report.boundRevisionId = revision?.id;
  report.rowIds = (revision?.rows ?? []).map((r) => r.id);
  const rows = new Set(report.rowIds);
  const bySource = new Map<string, ZezazeEdge[]>();
  for (const edge of edges) {
    const list = bySource.get(edge.source);
    if (list) list.push(edge);
    else bySource.set(edge.source, [edge]);
  }
  const fromWorkbench = bySource.get(workbenchId) ?? [];
  for (const bridge of nodes.filter((n) => isCompanionBridge(n, workbenchId))) {
    const rowId = text(bridge.data.shotRowId);
    (report.singleShotBridgeIdsByRowId[rowId] ??= []).push(bridge.id);
    if (!rows.has(rowId)) report.orphanBridgeIds.push(bridge.id);
    const bound = text(bridge.data.boundWorkbenchRevisionId) || text(bridge.data.workbenchRevisionId);
    if (bound !== report.boundRevisionId) report.staleBridgeIds.push(bridge.id);
    if (!hasOwnership(fromWorkbench, bridge)) report.missingOwnershipBridgeIds.push(bridge.id);
    report.downstreamEdgeIdsByBridgeId[bridge.id] = (bySource.get(bridge.id) ?? []).map((e) => e.id);
  }
  report.missingRowIds = report.rowIds.filter((id) => !report.singleShotBridgeIdsByRowId[id]);
  report.duplicateRowIds = report.rowIds.filter((id) => (report.singleShotBridgeIdsByRowId[id]?.length ?? 0) > 1);
  report.healthy =
    report.missingRowIds.length === 0 &&
    report.duplicateRowIds.length === 0 &&
    report.orphanBridgeIds.length === 0 &&
    report.staleBridgeIds.length === 0 &&
    report.missingOwnershipBridgeIds.length === 0;
  return report;
}

export type Preparation =
  | { status: 'prepared'; nodes: ZezazeNode[]; edges: ZezazeEdge[]; health: StructureReport }
  | { status: 'rejected'; reason: 'invalid-next-data' | 'workbench-not-found' | 'structure-unhealthy' };

export interface PreparationOptions {
  createBridgeId: () => string;
  placeBridge?: (workbench: ZezazeNode, row: ProductionRow, index: number) => XY;
}

const defaultPlacement = (workbench: ZezazeNode, _row: ProductionRow, index: number): XY => ({
  x: workbench.position.x + 480,
  y: workbench.position.y + index * 220,
});

const bridgeCopy = (row: ProductionRow, revisionId: string): Data => ({
  displayName: `镜头 ${row.shotNumber}`,
  boundWorkbenchRevisionId: revisionId,
  ...Object.fromEntries(bridgeFields.map((f) => [f, row[f]])),
});

function newBridge(workbench: ZezazeNode, row: ProductionRow, index: number, revisionId: string, options: PreparationOptions) {
  const position = (options.placeBridge ?? defaultPlacement)(workbench, row, index);
  const node = createNode(shotBridgeNodeType, position, {
    workbenchNodeId: workbench.id,
    workbenchRevisionId: revisionId,
    shotRowId: row.id,
    ...bridgeCopy(row, revisionId),
  });
  return { ...node, id: options.createBridgeId() };
}

export function buildOwnershipEdge(workbench: ZezazeNode, bridge: ZezazeNode, rowId: string): ZezazeEdge {
  const base = `${workbench.id}-${bridge.id}-${ownershipRole}`;
  return buildRelationEdge(
    {
      edgeId: `edge-${base}`,
      source: workbench.id,
      target: bridge.id,
      relation: {
        schemaVersion: 2,
        relationId: `relation-${base}`,
        role: ownershipRole,
        sourceNodeId: workbench.id,
        targetNodeId: bridge.id,
        scope: 'node',
        sourceScopeIds: [rowId],
        targetScopeIds: [rowId],
        lifecycle: 'active',
        operationId: `system-companion-bridge-${workbench.id}-${rowId}`,
        operationOrigin: 'system',
        createdAt: 0,
      },
    },
    [workbench, bridge],
  );
}

const healthyOr = (nodes: ZezazeNode[], edges: ZezazeEdge[], workbenchId: string, reason: 'invalid-next-data' | 'structure-unhealthy'): Preparation => {
  const health = inspectStoryboardWorkbenchStructure(nodes, edges, workbenchId);
  return health.healthy ? { status: 'prepared', nodes, edges, health } : { status: 'rejected', reason };
};

export function prepareStoryboardWorkbenchCreation(
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  workbench: ZezazeNode,
  options: PreparationOptions,
): Preparation {
  const revision = activeRevisionOfData(workbench.data);
  if (workbench.type !== workbenchNodeType || !revision || revision.rows.length === 0 || nodes.some((n) => n.id === workbench.id)) {
    return { status: 'rejected', reason: 'invalid-next-data' };
  }
  const bridges = revision.rows.map((row, index) => newBridge(workbench, row, index, revision.id, options));
  const owned = bridges.map((b, i) => buildOwnershipEdge(workbench, b, revision.rows[i]!.id));
  return healthyOr([...nodes, workbench, ...bridges], [...edges, ...owned], workbench.id, 'invalid-next-data');
}

/** The draft's name with its shot number replaced ("镜头 2" and "Shot 2" alike). */
function renumberedName(name: string, shotNumber: string): string {
  return name.replace(/镜头\s*\d+/, `镜头 ${shotNumber}`).replace(/\bshot\s*\d+/i, `Shot ${shotNumber}`);
}

const draftBinding = (node: ZezazeNode) =>
  node.type === keyframeDraftType
    ? node.data.keyframeWorkbenchSourceBinding
    : node.type === videoDraftType
      ? node.data.videoWorkbenchSourceBinding
      : undefined;

/** A bound still or video draft follows its row's shot number. */
function refreshDraft(node: ZezazeNode, workbenchId: string, rows: Map<string, ProductionRow>): ZezazeNode {
  const binding = draftBinding(node);
  if (!isObject(binding) || binding.sourceNodeId !== workbenchId) return node;
  const row = rows.get(text(binding.rowId));
  if (!row) return node;
  const data: Data = { ...node.data };
  if (typeof data.displayName === 'string') {
    const name = renumberedName(data.displayName, row.shotNumber);
    if (name.trim()) data.displayName = name;
    else delete data.displayName;
  }
  if (Array.isArray(data.agentProductionReferences)) {
    data.agentProductionReferences = data.agentProductionReferences.map((ref) =>
      isObject(ref) && ref.nodeId === workbenchId && ref.rowId === row.id ? { ...ref, label: row.shotNumber } : ref,
    );
  }
  return { ...node, data };
}

export function prepareStoryboardWorkbenchUpdate(
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  workbenchId: string,
  nextData: Data,
  options: PreparationOptions,
): Preparation {
  const workbench = findNodeOfType(nodes, workbenchId, workbenchNodeType);
  if (!workbench) return { status: 'rejected', reason: 'workbench-not-found' };
  if (!inspectStoryboardWorkbenchStructure(nodes, edges, workbenchId).healthy) return { status: 'rejected', reason: 'structure-unhealthy' };
  const revision = activeRevisionOfData(nextData);
  if (!revision || revision.rows.length === 0) return { status: 'rejected', reason: 'invalid-next-data' };

  const rows = new Map(revision.rows.map((r) => [r.id, r]));
  const nextWorkbench = { ...workbench, data: nextData };
  const dropped = new Set<string>();
  const bridged = new Set<string>();
  const nextNodes: ZezazeNode[] = [];
  for (const node of nodes) {
    if (node.id === workbenchId) {
      nextNodes.push(nextWorkbench);
    } else if (isCompanionBridge(node, workbenchId)) {
      const row = rows.get(text(node.data.shotRowId));
      if (!row) {
        dropped.add(node.id);
        continue;
      }
      bridged.add(row.id);
      const copy = bridgeCopy(row, revision.id);
      // A bridge whose copy is unchanged stays the same object, so the canvas leaves it alone.
      const same = Object.entries(copy).every(([key, value]) => node.data[key] === value);
      nextNodes.push(same ? node : { ...node, data: { ...node.data, ...copy } });
    } else {
      nextNodes.push(refreshDraft(node, workbenchId, rows));
    }
  }
  const added: ZezazeEdge[] = [];
  revision.rows.forEach((row, index) => {
    if (bridged.has(row.id)) return;
    const bridge = newBridge(nextWorkbench, row, index, revision.id, options);
    nextNodes.push(bridge);
    added.push(buildOwnershipEdge(nextWorkbench, bridge, row.id));
  });
  const nextEdges = [...edges.filter((e) => !dropped.has(e.source) && !dropped.has(e.target)), ...added];
  return healthyOr(nextNodes, nextEdges, workbenchId, 'invalid-next-data');
}

export function repairStoryboardWorkbenchOwnership(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], workbenchId: string): Preparation {
  const report = inspectStoryboardWorkbenchStructure(nodes, edges, workbenchId);
  if (!report.workbenchExists) return { status: 'rejected', reason: 'workbench-not-found' };
  if (report.missingOwnershipBridgeIds.length === 0) return healthyOr([...nodes], [...edges], workbenchId, 'structure-unhealthy');
  if (report.missingRowIds.length || report.duplicateRowIds.length || report.orphanBridgeIds.length || report.staleBridgeIds.length) {
    return { status: 'rejected', reason: 'structure-unhealthy' };
  }
  const workbench = nodes.find((n) => n.id === workbenchId)!;
  const missing = new Set(report.missingOwnershipBridgeIds);
  const added = nodes.filter((n) => missing.has(n.id)).map((b) => buildOwnershipEdge(workbench, b, text(b.data.shotRowId)));
  // An edge between the same two nodes gives way to the rebuilt one.
  const kept = edges.filter((e) => !added.some((a) => a.id === e.id));
  return healthyOr([...nodes], [...kept, ...added], workbenchId, 'structure-unhealthy');
}

/** The bridge patches that copy a row's fields (or `patch`'s of them) into its bridges. */
export function shotBridgeFieldPatches(
  nodes: readonly ZezazeNode[],
  workbenchId: string,
  rowId: string,
  patch?: Partial<Record<string, unknown>>,
): { nodeId: string; patch: Data }[] {
  let values: Data;
  if (patch) {
    values = Object.fromEntries(bridgeFields.filter((f) => f in patch).map((f) => [f, patch[f]]));
    if (Object.keys(values).length === 0) return [];
  } else {
    const workbench = findNodeOfType(nodes, workbenchId, workbenchNodeType);
    const row = workbench ? rowsOfTable(workbench.data).find((r) => r.id === rowId) : undefined;
    if (!row) return [];
    values = { ...Object.fromEntries(bridgeFields.map((f) => [f, row[f]])), displayName: `镜头 ${row.shotNumber}` };
  }
  return nodes
    .filter((n) => n.type === shotBridgeNodeType && n.data.workbenchNodeId === workbenchId && n.data.shotRowId === rowId)
    .map((n) => ({ nodeId: n.id, patch: values }));
}
