// The one gate through which the canvas action executor reads and changes the
// canvas: every operation checks the project is the active one, and every
// agent write is one tagged atomic change the agent can undo as a whole.
import { drawStoryboardGuideImage, prepareNodeImage, reduceAspectRatio } from '../../../generation';
import { mediaToolProcessor } from '../../../tools';
import { exportHandoffPackage as exportHandoffFiles, writeTextDocument, type HandoffExportInput } from '../../../production';
import { translate } from '../../../shell/i18n';
import {
  ancestorsOf,
  buildRelationshipEdge,
  createImageResultNode,
  createNode,
  indexNodes,
  keepInVisibleCanvas,
  nextInputSlot,
  relationsOf,
  toolResultRole,
  useProjectStore,
  useZezazeStore,
  zezazeGraphsEqual,
  type NodeTypeString,
  type XY,
  type ZezazeEdge,
  type ZezazeNode,
  type ZezazeRelation,
} from '../../../zezaze';
import { boundTextNodeOf, textNoteData } from '../../contracts/zezazeHelpers';
import { agentNodeSize, placeAgentNode } from '../validators/notes';
import { applyContinuityStandard } from '../validators/reviews';
import { AgentImageSubmitPort, AgentMediaSubmitPort } from '../../runtime/media/mediaSubmit';
import { objectVersionOf } from '../../runtime/facts/objectFacts';
import { ActionFailure, reject } from './steps';
import type { Data } from '../../../shell/records';

export interface PlacementHints {
  taskThreadId?: string;
  referenceNodeIds?: string[];
  requestedPosition?: XY;
}

export interface MediaToolRunner {
  process(toolType: string, source: string, options: Data): Promise<{ outputImageUrl?: string; outputVideoUrl?: string; videoMetadata?: Data }>;
}

export interface ActionPortParts {
  submitImage?(request: unknown, providerId: string): Promise<string>;
  submitVideo?(request: unknown, providerId: string): Promise<string>;
  submitMusic?(request: unknown, providerId: string): Promise<string>;
  submitTts?(request: unknown, providerId: string): Promise<string>;
  tools?: MediaToolRunner;
  prepareImage?: (source: string) => Promise<{ imageUrl: string; previewImageUrl: string; aspectRatio: string }>;
  exportHandoff?: (request: Data) => Promise<{ directory: string; copiedAssetCount: number; missingAssetCount: number }>;
  /** The grid reference image (a PNG data URL) for a ratio, a grid and a resolution tier. */
  drawGridImage?: (aspectRatio: string, rows: number, cols: number, resolution: string) => string;
  now?: () => number;
  newId?: () => string;
  warn?: (message: string) => void;
}

const store = () => useZezazeStore.getState();

function guard(projectId: string): void {
  if (useProjectStore.getState().currentProjectId !== projectId) throw new Error('inactive-project');
}

const find = (nodeId: string) => store().nodes.find((n) => n.id === nodeId);
const dataOfType = (nodeId: string, type: string) => {
  const node = find(nodeId);
  return node?.type === type ? node.data : undefined;
};

/** Tool types by the media their result must be; anything else the processor returns is no result. */
const expectedOutput: Record<string, 'image' | 'video'> = { crop: 'image', 'extract-video-frame': 'image', 'trim-video': 'video' };
const resultTitleKeys: Record<string, string> = {
  crop: 'toolDialog.cropResultTitle',
  'extract-video-frame': 'toolDialog.videoFrameResultTitle',
  'trim-video': 'toolDialog.trimVideoResultTitle',
};

/** The parts a port works with, each the page's own unless given. */
function portContext(parts: ActionPortParts) {
  // Without parts given, submissions go out as the agent's and the package is written by the host.
  const imagePort = new AgentImageSubmitPort();
  const mediaPort = new AgentMediaSubmitPort();
  return {
    now: parts.now ?? Date.now,
    newId: parts.newId ?? (() => crypto.randomUUID()),
    warn: parts.warn ?? ((message: string) => console.warn(message)),
    tools: parts.tools ?? mediaToolProcessor,
    prepareImage: parts.prepareImage ?? ((source: string) => prepareNodeImage(source, 512)),
    submitImage: parts.submitImage ?? ((request: unknown, providerId: string) => imagePort.submit(request, providerId)),
    submitVideo: parts.submitVideo ?? ((request: unknown, providerId: string) => mediaPort.submitVideo(request, providerId)),
    submitMusic: parts.submitMusic ?? ((request: unknown, providerId: string) => mediaPort.submitMusic(request, providerId)),
    submitTts: parts.submitTts ?? ((request: unknown, providerId: string) => mediaPort.submitTts(request, providerId)),
    exportHandoff: parts.exportHandoff ?? ((request: Data) => exportHandoffFiles(request as unknown as HandoffExportInput)),
    drawGridImage: parts.drawGridImage ?? drawStoryboardGuideImage,
  };
}

type PortContext = ReturnType<typeof portContext>;

/** A place the agent asked for is kept; one the placement chose is moved into the part of the canvas the user sees when there is room. */
function place(nodes: readonly ZezazeNode[], nodeType: string, hints: PlacementHints = {}, position?: XY, thread = 'agent-turn-vnext') {
  const requested = hints.requestedPosition ?? position;
  const at = placeAgentNode({ nodes, nodeType, taskThreadId: hints.taskThreadId ?? thread, referenceNodeIds: hints.referenceNodeIds, requestedPosition: requested });
  return requested && at.x === requested.x && at.y === requested.y ? at : keepInVisibleCanvas(at, nodeType, nodes);
}

function addAt(projectId: string, nodeType: string, data: Data, hints?: PlacementHints, position?: XY) {
  guard(projectId);
  return store().addNode(nodeType as NodeTypeString, place(store().nodes, nodeType, hints, position), data);
}

function writeDraft(ctx: PortContext, projectId: string, nodeId: string, data: Data) {
  guard(projectId);
  const node = find(nodeId);
  const current = node?.data.prompt;
  if (node && typeof current === 'string' && current !== data.prompt) {
    const noteId = boundTextNodeOf(nodeId, store().nodes, store().edges);
    if (noteId) {
      const note = find(noteId)!;
      store().updateNodeData(noteId, writeTextDocument(note.data, String(data.prompt ?? ''), ctx.now()));
    } else ctx.warn(`[agent-vnext] no bound text node for ${nodeId}; keeping local prompt field`);
  }
  store().updateNodeData(nodeId, data);
}

function relationEdge(ctx: PortContext, source: ZezazeNode, target: ZezazeNode, role: string, operationId: string, edgeId: string, inputSlot?: ReturnType<typeof nextInputSlot>, nodes = store().nodes) {
  const relation: ZezazeRelation = {
    schemaVersion: 1,
    relationId: `relation-${source.id}-${target.id}-${role}`,
    role,
    sourceNodeId: source.id,
    targetNodeId: target.id,
    scope: 'node',
    lifecycle: 'active',
    operationId,
    operationOrigin: 'agent',
    createdAt: ctx.now(),
  };
  return buildRelationshipEdge({ edgeId, source: source.id, target: target.id, relation, inputSlot }, nodes);
}

function createDraftWithNote(ctx: PortContext, projectId: string, nodeType: NodeTypeString, data: Data, hints: PlacementHints, operationId: string | undefined, missing: string) {
  if (!operationId) throw new Error(missing);
  guard(projectId);
  const nodes = store().nodes;
  const draft = createNode(nodeType, place(nodes, nodeType, hints), data);
  const noteNodes = [...nodes, draft];
  const note = createNode('textNode', place(noteNodes, 'textNode', { ...hints, taskThreadId: hints.taskThreadId ?? operationId, referenceNodeIds: [draft.id] }), textNoteData(String(data.prompt ?? ''), ctx.now()));
  const slot = nextInputSlot(nodeType, store().edges, draft.id, 'main-prompt', true);
  const all = [...noteNodes, note];
  const edge = relationEdge(ctx, note, draft, 'generation-text-slot', operationId, `e-${note.id}-${draft.id}`, slot, all);
  store().applyAtomicZezazeChange(all, [...store().edges, edge], operationId);
  return draft.id;
}

/** Stored positions, which for a grouped node are relative to its group; the layout check catches a wrong write. */
function applyNodePositions(projectId: string, positions: { nodeId: string; x: number; y: number }[]) {
  guard(projectId);
  const nodes = store().nodes;
  const index = indexNodes(nodes);
  if (positions.some((p) => !index.has(p.nodeId))) throw new Error('missing-layout-target');
  const locked = new Set<string>();
  for (const node of nodes) {
    if (node.data?.isPositionLocked !== true) continue;
    locked.add(node.id);
    for (const ancestor of ancestorsOf(node, index)) locked.add(ancestor.id);
  }
  if (positions.some((p) => locked.has(p.nodeId))) throw new Error('locked-layout-target');
  const byId = new Map(positions.map((p) => [p.nodeId, p]));
  const moved = nodes.map((n) => (byId.has(n.id) ? { ...n, position: { x: byId.get(n.id)!.x, y: byId.get(n.id)!.y } } : n));
  store().applyAtomicZezazeChange(moved, store().edges, 'agent-turn-vnext-layout');
}

/** A production table; a storyboard table comes with one shot bridge per row, connected, as one change. */
function createProductionTable(ctx: PortContext, projectId: string, data: Data, hints?: PlacementHints) {
  guard(projectId);
  if (data.creativeProjectKind !== 'storyboard') return addAt(projectId, 'storyboardWorkbenchNode', data, hints);
  const nodes = store().nodes;
  const workbench = createNode('storyboardWorkbenchNode', place(nodes, 'storyboardWorkbenchNode', hints), data);
  const active = (Array.isArray(data.revisions) ? data.revisions : []).find((r: Data) => r.id === data.activeRevisionId) as Data | undefined;
  const rows = (Array.isArray(active?.rows) ? active.rows : []) as Data[];
  if (!active || rows.some((row) => typeof row.id !== 'string')) return reject('storyboard-workbench-structure-rejected', 'storyboard-workbench-companion-bridge:invalid-next-data');
  const operationId = `agent-storyboard-workbench-create:${workbench.id}`;
  const bridges = rows.map((row, k) => {
    const bridge = createNode('shotBridgeNode', { x: workbench.position.x + 480, y: workbench.position.y + 220 * k }, {
      workbenchNodeId: workbench.id,
      workbenchRevisionId: active.id,
      shotRowId: row.id,
      shotNumber: row.shotNumber,
      scene: row.scene,
      visualDescription: row.visualDescription,
      imagePrompt: row.imagePrompt,
      videoPrompt: row.videoPrompt,
    });
    return { ...bridge, id: ctx.newId() };
  });
  const all = [...nodes, workbench, ...bridges];
  const edges = bridges.map((bridge) => relationEdge(ctx, workbench, bridge, 'workbench-shot-to-bridge', operationId, `e-${workbench.id}-${bridge.id}`, undefined, all));
  store().applyAtomicZezazeChange(all, [...store().edges, ...edges], operationId);
  return workbench.id;
}

/** A local media tool's result beside its source; its kind follows the tool, else nothing changes. */
async function runZezazeTool(ctx: PortContext, projectId: string, sourceId: string, toolType: string, options: Data, operationId: string) {
  guard(projectId);
  const source = find(sourceId);
  if (!source) throw new ActionFailure('not-applied', 'missing-media-tool-source');
  const url = toolType === 'crop' ? source.data.imageUrl : source.data.videoUrl;
  if (typeof url !== 'string' || url.trim() === '') throw new ActionFailure('not-applied', 'missing-media-tool-source-url');
  const output = await ctx.tools.process(toolType, url, options);
  guard(projectId);
  const expected = expectedOutput[toolType];
  const title = translate(resultTitleKeys[toolType] ?? 'toolDialog.cropResultTitle');
  let result: ZezazeNode;
  if (expected === 'image' && typeof output.outputImageUrl === 'string' && output.outputImageUrl !== '') {
    const prepared = await ctx.prepareImage(output.outputImageUrl);
    guard(projectId);
    result = createImageResultNode(store().nodes, sourceId, prepared.imageUrl, prepared.aspectRatio, prepared.previewImageUrl, {
      defaultTitle: title,
      resultKind: 'generic',
      sizeStrategy: 'autoMinEdge',
    });
  } else if (expected === 'video' && typeof output.outputVideoUrl === 'string' && output.outputVideoUrl !== '') {
    const meta = output.videoMetadata ?? {};
    const width = typeof meta.width === 'number' ? meta.width : undefined;
    const height = typeof meta.height === 'number' ? meta.height : undefined;
    result = createNode('exportVideoNode', store().findNodePosition(sourceId, 384, 288), {
      displayName: title,
      videoUrl: output.outputVideoUrl,
      thumbnailUrl: '',
      duration: typeof meta.duration === 'number' ? meta.duration : 0,
      resolution: width && height ? `${width}x${height}` : '',
      fps: typeof meta.fps === 'number' ? meta.fps : 0,
      aspectRatio: width && height ? reduceAspectRatio(width, height) : '16:9',
      fileSize: meta.byteSize,
    });
  } else throw new ActionFailure('not-applied', 'media-tool-returned-no-supported-result');
  const role = toolResultRole(source.type ?? '', result.type ?? '');
  const nodes = [...store().nodes, result];
  const edge: ZezazeEdge = role
    ? relationEdge(ctx, find(sourceId) ?? source, result, role, operationId, `e-${sourceId}-${result.id}`, undefined, nodes)
    : { id: `e-${sourceId}-${result.id}`, source: sourceId, target: result.id, sourceHandle: 'source', targetHandle: 'target', type: 'disconnectableEdge' };
  store().applyAtomicZezazeChange(nodes, [...store().edges, edge], operationId);
  return result.id;
}

/** The package goes only to the folder the user picked for this call; the host's guard refuses others. */
async function exportHandoffPackage(ctx: PortContext, projectId: string, documentNodeId: string, revisionId: string, outputDirectory: string) {
  guard(projectId);
  if (typeof outputDirectory !== 'string' || outputDirectory.trim() === '') throw new Error('handoff-export-destination-missing');
  const project = useProjectStore.getState().currentProject;
  const node = find(documentNodeId);
  const revisions = Array.isArray(node?.data.revisions) ? (node.data.revisions as Data[]) : [];
  const active = revisions.find((r) => r.id === node?.data.activeRevisionId) ?? revisions[0];
  if (!project || node?.type !== 'creativeScriptNode' || active?.id !== revisionId || active.status !== 'approved') {
    throw new Error('handoff-export-source-version-unavailable');
  }
  const result = await ctx.exportHandoff({
    outputDirectory,
    projectId,
    projectName: project.name,
    documentNodeId,
    documentTitle: active.title,
    revision: active,
    nodes: store().nodes,
    edges: store().edges,
  });
  const segments = result.directory.split(/[\\/]/).filter((s) => s.trim() !== '');
  const receipt = {
    schemaVersion: 1,
    packageName: segments[segments.length - 1] ?? 'handoff-package',
    copiedAssetCount: result.copiedAssetCount,
    missingAssetCount: result.missingAssetCount,
    exportedAt: ctx.now(),
  };
  guard(projectId);
  store().updateNodeData(documentNodeId, { lastHandoffExport: receipt });
  return receipt;
}

export function createZezazeActionPort(parts: ActionPortParts = {}) {
  const ctx = portContext(parts);
  const writeDraftOf = (projectId: string, nodeId: string, data: Data) => writeDraft(ctx, projectId, nodeId, data);
  const port = {
    // ---- reading
    read: (projectId: string, nodeId: string) => (guard(projectId), dataOfType(nodeId, 'storyboardWorkbenchNode')),
    readNode(projectId: string, nodeId: string) {
      guard(projectId);
      const node = find(nodeId);
      return node ? { version: objectVersionOf(node, store().edges, store().nodes), node } : undefined;
    },
    readZezazeNodes: (projectId: string) => (guard(projectId), store().nodes),
    readEdges: (projectId: string) => (guard(projectId), store().edges),
    readAgentZezazeChange(projectId: string) {
      guard(projectId);
      const s = store();
      const change = s.agentZezazeChange;
      if (!change) return undefined;
      const left = change.status === 'applied' ? change.after : change.before;
      if (!zezazeGraphsEqual({ nodes: s.nodes, edges: s.edges }, left)) return undefined;
      return { operationId: change.operationId, status: change.status, currentNodeCount: s.nodes.length, currentEdgeCount: s.edges.length };
    },
    readConnection(projectId: string, edgeId: string) {
      guard(projectId);
      const edge = store().edges.find((e) => e.id === edgeId);
      if (!edge) return undefined;
      const role = relationsOf(edge)[0]?.role;
      return { sourceId: edge.source, targetId: edge.target, version: `zezaze:${store().graphDataVersion}:${edge.id}`, ...(role ? { role } : {}) };
    },
    readImageDraft: (projectId: string, nodeId: string) => (guard(projectId), dataOfType(nodeId, 'imageNode')),
    readVideoDraft: (projectId: string, nodeId: string) => (guard(projectId), dataOfType(nodeId, 'videoGenNode')),
    readMusicDraft: (projectId: string, nodeId: string) => (guard(projectId), dataOfType(nodeId, 'musicGenNode')),
    readTtsDraft: (projectId: string, nodeId: string) => (guard(projectId), dataOfType(nodeId, 'ttsGenNode')),
    readStoryboardDraft: (projectId: string, nodeId: string) => (guard(projectId), dataOfType(nodeId, 'storyboardGenNode')),
    readCreativeDocument: (projectId: string, nodeId: string) => (guard(projectId), dataOfType(nodeId, 'creativeScriptNode')),

    // ---- writing data and structure
    write: (projectId: string, nodeId: string, data: Data) => (guard(projectId), store().updateNodeData(nodeId, data)),
    writeNodeData: (projectId: string, nodeId: string, data: Data) => (guard(projectId), store().updateNodeData(nodeId, data)),
    writeStoryboardDraft: (projectId: string, nodeId: string, data: Data) => (guard(projectId), store().updateNodeData(nodeId, data)),
    writeCreativeDocument: (projectId: string, nodeId: string, data: Data) => (guard(projectId), store().updateNodeData(nodeId, data)),
    writeImageDraft: writeDraftOf,
    writeVideoDraft: writeDraftOf,
    writeMusicDraft: writeDraftOf,
    writeTtsDraft: writeDraftOf,
    deleteNode: (projectId: string, id: string) => (guard(projectId), store().deleteNode(id)),
    deleteNodes: (projectId: string, ids: string[]) => (guard(projectId), store().deleteNodes(ids)),
    /** Stored positions, which for a grouped node are relative to its group; the layout check catches a wrong write. */
    applyNodePositions,

    /** One atomic change over every node whose standards it touches; answers the new standard's source version. */
    setContinuityStandard(projectId: string, nodeId: string, slot: string, role: string, label: string, taskThreadId: string, operationId: string) {
      guard(projectId);
      const applied = applyContinuityStandard(store().nodes, { nodeId, slot, role, label, taskThreadId }, ctx.now());
      store().applyAtomicZezazeChange(applied.nodes, store().edges, operationId);
      return String(applied.standard.sourceVersionId);
    },
    storyboardGridImage: (aspectRatio: string, rows: number, cols: number, resolution: string) => ctx.drawGridImage(aspectRatio, rows, cols, resolution),
    markLatestZezazeChange: (projectId: string, operationId: string) => (guard(projectId), store().markLatestZezazeChange(operationId)),
    undoAgentZezazeChange: (projectId: string, operationId: string) => (guard(projectId), store().undoAtomicZezazeChange(operationId)),
    redoAgentZezazeChange: (projectId: string, operationId: string) => (guard(projectId), store().redoAtomicZezazeChange(operationId)),
    applyZezazeSnapshot: (projectId: string, nodes: ZezazeNode[], edges: ZezazeEdge[], operationId: string) => (
      guard(projectId), store().applyAtomicZezazeChange(structuredClone(nodes), structuredClone(edges), operationId)
    ),
    restoreZezazeSnapshot: (projectId: string, nodes: ZezazeNode[], edges: ZezazeEdge[]) => (guard(projectId), store().applyAtomicZezazeChange(structuredClone(nodes), structuredClone(edges))),
    groupNodes: (projectId: string, memberIds: string[], options?: { data?: Data; operationId?: string }) => (guard(projectId), store().groupNodes(memberIds, options)),
    patchGroup: (projectId: string, patch: Parameters<ReturnType<typeof store>['patchGroup']>[0]) => (guard(projectId), store().patchGroup(patch)),
    ungroupNode: (projectId: string, groupId: string) => (guard(projectId), store().ungroupNode(groupId)),
    connectNodes(projectId: string, sourceId: string, targetId: string, role: string, operationId?: string) {
      guard(projectId);
      store().onConnect({ source: sourceId, target: targetId, sourceHandle: null, targetHandle: null }, role, undefined, operationId ? { operationId, operationOrigin: 'agent' } : undefined);
      return store().edges.find((e) => e.source === sourceId && e.target === targetId)?.id ?? null;
    },
    deleteConnection: (projectId: string, edgeId: string) => (guard(projectId), store().deleteEdge(edgeId)),

    // ---- creating nodes
    createNode: (projectId: string, nodeType: string, position: XY | undefined, data: Data, hints?: PlacementHints) => addAt(projectId, nodeType, data, hints, position),
    createZezazeNote: (projectId: string, data: Data, hints?: PlacementHints) => addAt(projectId, 'textNode', data, hints),
    createCreativeDocument: (projectId: string, data: Data, hints?: PlacementHints) => addAt(projectId, 'creativeScriptNode', data, hints),
    createProductionTable: (projectId: string, data: Data, hints?: PlacementHints) => createProductionTable(ctx, projectId, data, hints),
    createZezazeNotes(projectId: string, notes: Data[], hints: PlacementHints = {}, operationId: string) {
      guard(projectId);
      const placed: ZezazeNode[] = [];
      for (const data of notes) {
        const position = place([...store().nodes, ...placed], 'textNode', hints, undefined, hints.taskThreadId ?? operationId);
        placed.push(createNode('textNode', position, data));
      }
      store().applyAtomicZezazeChange([...store().nodes, ...placed], store().edges, operationId);
      return placed.map((n) => n.id);
    },
    createImageDraft: (projectId: string, data: Data, hints: PlacementHints, operationId?: string) =>
      createDraftWithNote(ctx, projectId, 'imageNode', data, hints, operationId, 'missing-image-draft-operation-id'),
    createVideoDraft: (projectId: string, data: Data, hints: PlacementHints, operationId?: string) =>
      createDraftWithNote(ctx, projectId, 'videoGenNode', data, hints, operationId, 'missing-media-draft-operation-id'),
    createMusicDraft: (projectId: string, data: Data, hints: PlacementHints, operationId?: string) =>
      createDraftWithNote(ctx, projectId, 'musicGenNode', data, hints, operationId, 'missing-media-draft-operation-id'),
    createTtsDraft: (projectId: string, data: Data, hints: PlacementHints, operationId?: string) =>
      createDraftWithNote(ctx, projectId, 'ttsGenNode', data, hints, operationId, 'missing-media-draft-operation-id'),
    createStoryboardDraft: (projectId: string, data: Data, hints?: PlacementHints) => addAt(projectId, 'storyboardGenNode', data, hints),

    /** A local media tool's result beside its source; its kind follows the tool, else nothing changes. */
    runZezazeTool: (projectId: string, sourceId: string, toolType: string, options: Data, operationId: string) => runZezazeTool(ctx, projectId, sourceId, toolType, options, operationId),

    // ---- submissions and hand-off export
    submitImage: ctx.submitImage,
    submitVideo: ctx.submitVideo,
    submitMusic: ctx.submitMusic,
    submitTts: ctx.submitTts,

    /** The package goes only to the folder the user picked for this call; the host's guard refuses others. */
    exportHandoffPackage: (projectId: string, documentNodeId: string, revisionId: string, outputDirectory: string) => exportHandoffPackage(ctx, projectId, documentNodeId, revisionId, outputDirectory),

  };
  return port;
}

export type ZezazeActionPort = ReturnType<typeof createZezazeActionPort>;
