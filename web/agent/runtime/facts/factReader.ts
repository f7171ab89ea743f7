// The agent's perception of the active canvas: one read of the canvas store
// turned into fact packets (one per object, plus the directory, project map,
// delivery audit, opportunities, semantic catalogue, the agent's last change
// and the selection). It never writes.
import { absolutePosition, nodeSize, useProjectStore, useZezazeStore, viewportNow, zezazeGraphsEqual, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { getRowProduction, getRowStage, type ProductionRow, type ProductionTable } from '../../../production';
import { buildCreativeOpportunities, buildZezazeProjectMap, typeLabelOf, type ProjectMapInput } from './canvasFacts';
import { nodeIndexOf } from '../../contracts/zezazeHelpers';
import {
  assetIdsOf,
  assetVersionBlockOf,
  assetVersionReadingOf,
  lockedFieldsOf,
  nodeGenerationTaskStatus,
  objectContentOf,
  objectTitleOf,
  objectVersionOf,
  outdatedRowStages,
  productionTableFactsOf,
  type AssetVersionReading,
  type GenerationStatus,
} from './objectFacts';
import { zezazeSemanticCatalog } from '../hands/handRegistry';
import type { ZezazeFactReader as FactReaderPort } from '../brain/mainBrainContext';
import type { FactPacket } from '../thread/turnInput';
import type { Data } from '../../../shell/records';

const isObject = (v: unknown): v is Data => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);

export const canvasFactReferences = {
  directory: 'zezaze-directory:current',
  projectMap: 'zezaze-project-map:current',
  deliveryAudit: 'zezaze-delivery-audit:current',
  creativeOpportunities: 'zezaze-creative-opportunities:current',
  semanticCatalog: 'zezaze-semantic-catalog:current',
  agentChange: 'zezaze-agent-change:current',
  selection: 'zezaze-selection:current',
} as const;

export interface ZezazeReadModel {
  zezazeVersion: number;
  selectedNodeIds: string[];
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
  viewport?: unknown;
  viewportSize?: unknown;
  agentChange?: { operationId: string; status: 'applied' | 'undone'; snapshotNodeCount: number; snapshotEdgeCount: number };
}

export const kNotActiveProject = 'The requested project is not the active canvas project.';

/** The canvas store as a read model, with the agent's change only while the graph is still what it left. */
export function readActiveCanvas(projectId: string): ZezazeReadModel {
  if (useProjectStore.getState().currentProjectId !== projectId) throw new Error(kNotActiveProject);
  const s = useZezazeStore.getState();
  const model: ZezazeReadModel = {
    zezazeVersion: s.graphDataVersion,
    selectedNodeIds: [...s.selectedNodeIds],
    nodes: s.nodes,
    edges: s.edges,
    viewport: viewportNow(s),
    viewportSize: s.zezazeViewportSize,
  };
  const change = s.agentZezazeChange;
  if (change) {
    const graph = { nodes: s.nodes, edges: s.edges };
    const left = change.status === 'applied' ? change.after : change.before;
    const restorable = change.status === 'applied' ? change.before : change.after;
    if (zezazeGraphsEqual(graph, left)) {
      model.agentChange = {
        operationId: change.operationId,
        status: change.status,
        snapshotNodeCount: restorable.nodes.length,
        snapshotEdgeCount: restorable.edges.length,
      };
    }
  }
  return model;
}

const geometryOf = (node: ZezazeNode, index: ReadonlyMap<string, ZezazeNode>) => {
  const at = absolutePosition(node, index);
  const size = nodeSize(node);
  return { position: { x: at.x, y: at.y }, size: { width: size.width, height: size.height }, coordinateSpace: 'zezaze-absolute' };
};

function objectFactValue(node: ZezazeNode, readings: GraphReadings, selected: boolean): Data {
  const { nodes, edges } = readings;
  const value: Data = {
    title: objectTitleOf(node),
    type: node.type ?? '',
    selected,
    lockedFields: lockedFieldsOf(node),
    geometry: readings.geometry(node),
  };
  const table = productionTableFactsOf(node, edges, nodes);
  if (table) value.productionTable = table;
  const content = objectContentOf(node, edges, nodes, table);
  if (content) value.content = content;
  const block = assetVersionBlockOf(node, readings.assetVersion(node));
  if (block.assetVersion) value.assetVersion = block.assetVersion;
  return value;
}

const packet = (id: string, reference: string, version: string, value: Data, observedAt: number): FactPacket => ({
  id,
  scopeKind: 'zezaze',
  reference,
  value,
  version,
  observedAt,
});

interface NodeReadings {
  version?: string;
  geometry?: ReturnType<typeof geometryOf>;
  task?: ReturnType<typeof nodeGenerationTaskStatus> | null;
  assetVersion?: AssetVersionReading;
}

/**
 * What the directory, the object facts and the audit each read of a node, kept per graph (the
 * store replaces its node and edge lists on every change), so a whole read works each out once.
 */
class GraphReadings {
  readonly index: ReadonlyMap<string, ZezazeNode>;
  private readonly byNode = new Map<ZezazeNode, NodeReadings>();

  constructor(
    readonly nodes: readonly ZezazeNode[],
    readonly edges: readonly ZezazeEdge[],
  ) {
    this.index = nodeIndexOf(nodes);
  }

  private of(node: ZezazeNode): NodeReadings {
    let readings = this.byNode.get(node);
    if (!readings) this.byNode.set(node, (readings = {}));
    return readings;
  }

  version(node: ZezazeNode): string {
    const readings = this.of(node);
    return (readings.version ??= objectVersionOf(node, this.edges, this.nodes));
  }

  /** A copy per answer; the position and size inside are shared. */
  geometry(node: ZezazeNode) {
    const readings = this.of(node);
    return { ...(readings.geometry ??= geometryOf(node, this.index)) };
  }

  task(node: ZezazeNode) {
    const readings = this.of(node);
    if (readings.task === undefined) readings.task = nodeGenerationTaskStatus(node, this.nodes, this.edges) ?? null;
    return readings.task ?? undefined;
  }

  assetVersion(node: ZezazeNode): AssetVersionReading {
    const readings = this.of(node);
    return (readings.assetVersion ??= assetVersionReadingOf(node));
  }
}

const readingsCache = new WeakMap<readonly ZezazeNode[], WeakMap<readonly ZezazeEdge[], GraphReadings>>();
function graphReadingsOf(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): GraphReadings {
  let byEdges = readingsCache.get(nodes);
  if (!byEdges) readingsCache.set(nodes, (byEdges = new WeakMap()));
  let readings = byEdges.get(edges);
  if (!readings) byEdges.set(edges, (readings = new GraphReadings(nodes, edges)));
  return readings;
}

export function factsForSnapshot(model: ZezazeReadModel, ids: ReadonlySet<string>, selected: boolean, observedAt: number): FactPacket[] {
  return objectPackets(model, (node) => ids.has(node.id), selected, observedAt);
}

function objectPackets(model: ZezazeReadModel, include: (node: ZezazeNode) => boolean, selected: boolean, observedAt: number): FactPacket[] {
  const readings = graphReadingsOf(model.nodes, model.edges);
  const packets: FactPacket[] = [];
  for (const node of model.nodes) {
    if (!include(node)) continue;
    packets.push(packet(`fact:canvas:${model.zezazeVersion}:${node.id}`, node.id, readings.version(node), objectFactValue(node, readings, selected), observedAt));
  }
  return packets;
}

export function selectionFactsForSnapshot(model: ZezazeReadModel, observedAt: number): FactPacket[] {
  const selected = new Set(model.selectedNodeIds);
  const observed = model.nodes.filter((n) => selected.has(n.id)).length;
  const v = model.zezazeVersion;
  const status = packet(
    `fact:canvas-selection:${v}`,
    canvasFactReferences.selection,
    `zezaze:${v}:selection`,
    { kind: 'zezaze-selection-status', readStatus: 'succeeded', selectedCount: selected.size, observedSelectedNodeCount: observed },
    observedAt,
  );
  return [status, ...factsForSnapshot(model, selected, true, observedAt)];
}

/** Type labels by type and result kind, looked up once per read. */
function typeLabelsOfRead(): (node: ZezazeNode) => string {
  const labels = new Map<string, Map<string | undefined, string>>();
  return (node) => {
    const type = node.type ?? '';
    const data = node.data ?? {};
    const kind = typeof data.resultKind === 'string' ? data.resultKind : undefined;
    let byKind = labels.get(type);
    if (!byKind) labels.set(type, (byKind = new Map()));
    let label = byKind.get(kind);
    if (label === undefined) byKind.set(kind, (label = typeLabelOf(type, data)));
    return label;
  };
}

function objectDirectory(model: ZezazeReadModel): Data {
  const readings = graphReadingsOf(model.nodes, model.edges);
  const selected = new Set(model.selectedNodeIds);
  const typeLabel = typeLabelsOfRead();
  const objects = model.nodes.map((node) => {
    const entry: Data = {
      objectId: node.id,
      title: objectTitleOf(node),
      type: node.type ?? '',
      typeLabel: typeLabel(node),
      version: readings.version(node),
      selected: selected.has(node.id),
      geometry: readings.geometry(node),
    };
    const task = readings.task(node);
    if (task) entry.generationTask = task;
    if (node.type === 'imageNode') {
      entry.generationReuse = { canPrepareNewGeneration: true, eachConfirmationCreatesIndependentResult: true, previousTaskDoesNotBlock: true };
    }
    const version = readings.assetVersion(node).facts;
    if (version) entry.assetVersion = version;
    return entry;
  });
  return { kind: 'zezaze-object-directory', readStatus: 'succeeded', objectCount: objects.length, objects };
}

// ---------------------------------------------------------------------------
// Delivery audit

const stages = ['storyboard', 'keyframe', 'video'] as const;
const refNodeId = (ref: unknown) => (isObject(ref) ? nonBlank(ref.nodeId) : undefined);
const isFiniteAtLeastZero = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const lastSegment = (path: unknown) => {
  if (typeof path !== 'string') return undefined;
  const parts = path.split(/[\\/]/).map((p) => p.trim()).filter((p) => p !== '');
  return parts[parts.length - 1];
};
const mediaUrlKeys = ['imageUrl', 'videoUrl', 'audioUrl', 'musicUrl', 'ttsUrl'];
/** The fields an asset's export is described by, copied when they are plain values. */
const exportDetailKeys = [
  'aspectRatio',
  'pixelSize',
  'generationResolution',
  'resolution',
  'duration',
  'fps',
  'sampleRate',
  'bitrate',
  'fileSize',
  'generationModelId',
  'generationProviderId',
];

export function projectDeliveryAudit(model: { nodes: readonly ZezazeNode[]; edges?: readonly ZezazeEdge[] }): Data {
  const nodes = model.nodes;
  const edges = model.edges ?? [];
  const readings = graphReadingsOf(nodes, edges);
  const counts: Record<GenerationStatus, number> = { 'not-started': 0, running: 0, succeeded: 0, failed: 0, unknown: 0 };
  const tasks: Data[] = [];
  const byStatus: Record<GenerationStatus, string[]> = { 'not-started': [], running: [], succeeded: [], failed: [], unknown: [] };
  const statusById = new Map<string, GenerationStatus>();
  for (const node of nodes) {
    const status = readings.task(node);
    if (!status) continue;
    counts[status.status] += 1;
    byStatus[status.status].push(node.id);
    statusById.set(node.id, status.status);
    const task: Data = { objectId: node.id, title: objectTitleOf(node), type: node.type ?? '', status: status.status, evidence: status.evidence };
    if (status.failureReason !== undefined) task.failureReason = status.failureReason;
    tasks.push(task);
  }

  const accepted = new Set<string>();
  const workbenches: Data[] = [];
  for (const node of nodes) {
    const data = node.data ?? {};
    if (node.type !== 'storyboardWorkbenchNode' || !Array.isArray(data.revisions) || data.revisions.length === 0) continue;
    const revisions = data.revisions.filter(isObject);
    const active = revisions.find((r) => r.id === data.activeRevisionId) ?? revisions[0];
    const rows = (Array.isArray(active?.rows) ? active.rows : []).filter(isObject) as ProductionRow[];
    const table = data as ProductionTable;
    workbenches.push({
      objectId: node.id,
      title: objectTitleOf(node),
      projectKind: data.creativeProjectKind ?? 'storyboard',
      activeRevisionId: active?.id,
      approvedRevisionId: data.approvedRevisionId,
      rows: rows.map((row) => {
        const entries = stages.map((kind) => {
          const state = getRowStage(table, row, kind);
          const entry: Data = { kind, status: state.status, candidateNodeIds: state.candidateRefs.map(refNodeId).filter((id): id is string => id !== undefined) };
          const acceptedId = refNodeId(state.acceptedRef);
          if (acceptedId) {
            entry.acceptedNodeId = acceptedId;
            accepted.add(acceptedId);
          }
          const assetId = isObject(state.acceptedRef) ? nonBlank(state.acceptedRef.assetId) : undefined;
          if (assetId) entry.acceptedAssetId = assetId;
          return entry;
        });
        const production = getRowProduction(table, row);
        if (production.status === 'accepted') for (const ref of production.resultRefs) if (refNodeId(ref)) accepted.add(refNodeId(ref)!);
        return {
          rowId: row.id,
          shotRevisionId: row.shotRevisionId,
          shotNumber: row.shotNumber,
          durationSeconds: row.durationSeconds,
          outdatedStages: outdatedRowStages(data, row),
          stages: entries,
        };
      }),
    });
  }
  const missing = [...accepted].filter((id) => !readings.index.has(id)).sort();

  const assets: Data[] = [];
  for (const node of nodes) {
    const data = node.data ?? {};
    const version = readings.assetVersion(node).facts;
    const exportable = mediaUrlKeys.some((key) => nonBlank(data[key]) !== undefined);
    if (!version && !exportable && !accepted.has(node.id)) continue;
    const exportDetails: Data = {};
    for (const key of exportDetailKeys) {
      const v = data[key];
      if (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') exportDetails[key] = v;
    }
    exportDetails.mediaPresent = exportable;
    assets.push({
      objectId: node.id,
      title: objectTitleOf(node),
      type: node.type ?? '',
      version: readings.version(node),
      assetIds: version?.assetIds ?? assetIdsOf(node),
      adopted: accepted.has(node.id) || data.workflowMaterialDisposition === 'adopted',
      exportable,
      exportDetails,
    });
  }

  const unsettled = nodes
    .filter((n) => statusById.get(n.id) === 'succeeded' && (n.data?.generationActualCost === null || n.data?.generationCostStatus === 'unavailable'))
    .map((n) => n.id);
  const actualCostTotal = nodes.reduce((sum, n) => {
    const cost = n.data?.generationActualCost;
    return sum + (typeof cost === 'number' && Number.isFinite(cost) ? cost : 0);
  }, 0);

  const localExportReceipts: Data[] = [];
  const handoffExportReceipts: Data[] = [];
  for (const node of nodes) {
    const data = node.data ?? {};
    const locals = [data.lastLocalExport, ...(Array.isArray(data.lastLocalExports) ? data.lastLocalExports : [])];
    for (const entry of locals) {
      if (!isObject(entry)) continue;
      const fileName = nonBlank(entry.fileName) ?? lastSegment(entry.path);
      if (!fileName || !isFiniteAtLeastZero(entry.byteLength) || !isFiniteAtLeastZero(entry.exportedAt)) continue;
      localExportReceipts.push({ objectId: node.id, fileName, byteLength: entry.byteLength, exportedAt: entry.exportedAt });
    }
    const handoff = data.lastHandoffExport;
    if (isObject(handoff)) {
      const packageName = nonBlank(handoff.packageName) ?? lastSegment(handoff.directory);
      const counts = [handoff.copiedAssetCount, handoff.missingAssetCount];
      if (packageName && counts.every((c) => Number.isSafeInteger(c) && (c as number) >= 0) && isFiniteAtLeastZero(handoff.exportedAt)) {
        handoffExportReceipts.push({
          objectId: node.id,
          packageName,
          copiedAssetCount: handoff.copiedAssetCount,
          missingAssetCount: handoff.missingAssetCount,
          exportedAt: handoff.exportedAt,
        });
      }
    }
  }

  return {
    kind: 'zezaze-project-delivery-audit',
    evidenceOnly: true,
    objectCount: nodes.length,
    edgeCount: edges.length,
    generation: { counts, tasks },
    workbenches,
    assets,
    acceptedAssetNodeIds: assets.filter((a) => a.adopted === true).map((a) => a.objectId),
    missingAcceptedReferenceNodeIds: missing,
    failedTaskNodeIds: byStatus.failed,
    runningTaskNodeIds: byStatus.running,
    unknownTaskNodeIds: byStatus.unknown,
    notStartedTaskNodeIds: byStatus['not-started'],
    exportableAssetNodeIds: assets.filter((a) => a.exportable === true).map((a) => a.objectId),
    unsettledCostNodeIds: unsettled,
    actualCostTotal,
    filesystemExportEvidence: localExportReceipts.length + handoffExportReceipts.length > 0 ? 'recorded-in-canvas' : 'not-recorded-in-canvas',
    localExportReceipts,
    handoffExportReceipts,
    finalDeliveryRequiresUserConfirmation: true,
  };
}

// ---------------------------------------------------------------------------
// The reader

export interface CanvasReadSource {
  read(projectId: string): ZezazeReadModel;
}

export class ZezazeFactReader implements FactReaderPort {
  constructor(
    private readonly source: CanvasReadSource = { read: readActiveCanvas },
    private readonly clock: () => number = Date.now,
  ) {}

  readSelectionNow(projectId: string): FactPacket[] {
    return selectionFactsForSnapshot(this.source.read(projectId), this.clock());
  }

  /** The last whole-canvas read, kept while the graph (the same node and edge lists) and its view are unchanged. */
  private lastWholeRead?: { nodes: readonly ZezazeNode[]; edges: readonly ZezazeEdge[]; key: string; packets: FactPacket[] };

  readCurrentZezazeNow(projectId: string): FactPacket[] {
    const model = this.source.read(projectId);
    const at = this.clock();
    const key = JSON.stringify([projectId, model.zezazeVersion, model.selectedNodeIds, model.viewport ?? null, model.viewportSize ?? null, model.agentChange ?? null]);
    const kept = this.lastWholeRead;
    if (!kept || kept.nodes !== model.nodes || kept.edges !== model.edges || kept.key !== key) {
      this.lastWholeRead = { nodes: model.nodes, edges: model.edges, key, packets: this.wholeCanvasPackets(model, at) };
      return this.lastWholeRead.packets;
    }
    return kept.packets.map((fact) => ({ ...fact, observedAt: at }));
  }

  private wholeCanvasPackets(model: ZezazeReadModel, at: number): FactPacket[] {
    const v = model.zezazeVersion;
    const whole = (name: string, reference: string, suffix: string, value: Data) => packet(`fact:${name}:${v}`, reference, `zezaze:${v}:${suffix}`, value, at);
    const opportunities = buildCreativeOpportunities(model.nodes, model.edges);
    const packets = [
      whole('canvas-directory', canvasFactReferences.directory, 'directory', objectDirectory(model)),
      whole(
        'canvas-project-map',
        canvasFactReferences.projectMap,
        'project-map',
        buildZezazeProjectMap({
          zezazeVersion: v,
          nodes: model.nodes,
          edges: model.edges,
          selectedNodeIds: model.selectedNodeIds,
          // The map checks the viewport's numbers itself; a malformed one gives no window.
          viewport: (model.viewport ?? undefined) as ProjectMapInput['viewport'],
          viewportSize: (model.viewportSize ?? undefined) as ProjectMapInput['viewportSize'],
        }),
      ),
      whole('canvas-delivery-audit', canvasFactReferences.deliveryAudit, 'delivery-audit', projectDeliveryAudit(model)),
      whole('canvas-creative-opportunities', canvasFactReferences.creativeOpportunities, 'creative-opportunities', {
        kind: 'zezaze-creative-opportunities',
        readStatus: 'succeeded',
        opportunities,
      }),
      whole('canvas-semantic-catalog', canvasFactReferences.semanticCatalog, 'semantic-catalog', {
        ...zezazeSemanticCatalog(model.nodes, model.edges, opportunities),
        readStatus: 'succeeded',
      }),
    ];
    if (model.agentChange) {
      const change = model.agentChange;
      packets.push(
        whole('canvas-agent-change', canvasFactReferences.agentChange, `agent-change:${change.status}`, {
          kind: 'zezaze-agent-change',
          ...change,
          currentNodeCount: model.nodes.length,
          currentEdgeCount: model.edges.length,
        }),
      );
    }
    packets.push(...selectionFactsForSnapshot(model, at));
    const selected = new Set(model.selectedNodeIds);
    packets.push(...objectPackets(model, (node) => !selected.has(node.id), false, at));
    return packets;
  }

  readTargetsNow(projectId: string, ids: readonly string[]): FactPacket[] {
    return factsForSnapshot(this.source.read(projectId), new Set(ids), false, this.clock());
  }

  async readSelection(projectId: string): Promise<FactPacket[]> {
    return this.readSelectionNow(projectId);
  }

  async readCurrentZezaze(projectId: string): Promise<FactPacket[]> {
    return this.readCurrentZezazeNow(projectId);
  }

  async readTargets(projectId: string, ids: string[]): Promise<FactPacket[]> {
    return this.readTargetsNow(projectId, ids);
  }

  projectDeliveryAudit = projectDeliveryAudit;
}

/** The page's one reader of the active canvas. */
export const zezazeFactReader = new ZezazeFactReader();
