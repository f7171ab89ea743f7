// The drafts the reliable hand hangs below a storyboard workbench: a still or a
// video for one shot, bound to that shot's bridge, and a grid of several shots
// behind its own grid bridge. Each plan answers the whole next node and edge
// lists for one atomic change and says what the read-back must find.
import { defaultVideoModelId, listVideoModels } from '../../../generation';
import {
  activeOf,
  buildStoryboardGridFrames,
  getRowStage,
  isCompanionBridge,
  isStoryboardWorkbench,
  workbenchNodeType,
  type ProductionRevision,
  type ProductionRow,
  type ProductionTable,
} from '../../../production';
import { buildRelationEdge, createNode, findNodeOfType, getNodeCatalogueEntry, placeBesideBridge, placeNextShotBridge, type TypedNode, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { createImageDraftActionVNext } from '../validators/drafts';
import { isObject, nonBlank, textsOf, type Data } from '../validators/shared';

const fail = (code: string): never => {
  throw new Error(code);
};

export interface Graph {
  nodes: readonly ZezazeNode[];
  edges: readonly ZezazeEdge[];
}

export interface RelationEdgeSpec {
  edgeId?: string;
  source: string;
  target: string;
  role: string;
  operationId: string;
  sourceRevisionId?: string;
  targetRevisionId?: string;
  sourceScopeIds?: string[];
  targetScopeIds?: string[];
  scope?: 'node' | 'revision';
  inputSlot?: Parameters<typeof buildRelationEdge>[0]['inputSlot'];
  createdAt: number;
}

/** One agent relationship edge: id "e-<source>-<target>-<role>", scope "revision" when both revisions are known. */
export function agentRelationEdge(spec: RelationEdgeSpec, nodes: readonly ZezazeNode[]): ZezazeEdge {
  const { source, target, role } = spec;
  const scope = spec.scope ?? (spec.sourceRevisionId && spec.targetRevisionId ? 'revision' : 'node');
  return buildRelationEdge(
    {
      edgeId: spec.edgeId ?? `e-${source}-${target}-${role}`,
      source,
      target,
      relation: {
        schemaVersion: 2,
        relationId: `relation-${source}-${target}-${role}`,
        role,
        sourceNodeId: source,
        targetNodeId: target,
        scope,
        ...(spec.sourceRevisionId ? { sourceRevisionId: spec.sourceRevisionId } : {}),
        ...(spec.targetRevisionId ? { targetRevisionId: spec.targetRevisionId } : {}),
        ...(spec.sourceScopeIds ? { sourceScopeIds: spec.sourceScopeIds } : {}),
        ...(spec.targetScopeIds ? { targetScopeIds: spec.targetScopeIds } : {}),
        lifecycle: 'active',
        operationId: spec.operationId,
        operationOrigin: 'agent',
        createdAt: spec.createdAt,
      },
      ...(spec.inputSlot ? { inputSlot: spec.inputSlot } : {}),
    },
    nodes,
  );
}

interface ShotSource {
  workbench: TypedNode<typeof workbenchNodeType>;
  revision: ProductionRevision;
  row: ProductionRow;
  bridge: ZezazeNode;
}

/** The storyboard workbench at the target revision, its row and that row's companion bridge. */
function resolveShot(graph: Graph, input: { workbenchId: string; targetRevisionId: string; rowId: string }, subject: string): ShotSource {
  const workbench = findNodeOfType(graph.nodes, input.workbenchId, workbenchNodeType);
  if (!workbench) return fail('main-brain-storyboard-workbench-not-found');
  const revision = activeOf(workbench.data);
  const row = revision?.rows.find((r) => r.id === input.rowId);
  if (!isStoryboardWorkbench(workbench) || revision?.id !== input.targetRevisionId || !row) return fail(`main-brain-storyboard-${subject}-target-invalid`);
  const bridge = graph.nodes.find((n) => isCompanionBridge(n, workbench.id) && n.data.shotRowId === row.id);
  if (!bridge) return fail(`main-brain-storyboard-${subject}-source-missing`);
  return { workbench, revision: revision!, row: row!, bridge };
}

export interface ShotDraftPlan {
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
  draft: ZezazeNode;
  bridgeId: string;
  edgeId: string;
  binding: Data;
  prompt: string;
}

const shotLabel = (row: ProductionRow) => (nonBlank(row.shotNumber) ? row.shotNumber : row.id);

function shotDraft(graph: Graph, source: ShotSource, type: 'imageNode' | 'videoGenNode', data: Data, prompt: string, role: string, operationId: string, now: number): ShotDraftPlan {
  const { workbench, revision, row, bridge } = source;
  const binding = { sourceNodeId: workbench.id, sourceRevisionId: revision.id, rowId: row.id, bridgeNodeId: bridge.id, createdAt: now };
  const draft = createNode(type, placeBesideBridge(bridge, workbench), data);
  draft.data[type === 'imageNode' ? 'keyframeWorkbenchSourceBinding' : 'videoWorkbenchSourceBinding'] = binding;
  const nodes = [...graph.nodes, draft];
  const edgeId = `e-${bridge.id}-${draft.id}-shot-source`;
  const edge = agentRelationEdge(
    {
      edgeId,
      source: bridge.id,
      target: draft.id,
      role,
      operationId,
      scope: 'node',
      sourceRevisionId: revision.id,
      sourceScopeIds: [row.id],
      targetScopeIds: [row.id],
      inputSlot: { kind: 'main-prompt', index: 0, transmit: true },
      createdAt: now,
    },
    nodes,
  );
  return { nodes, edges: [...graph.edges, edge], draft, bridgeId: bridge.id, edgeId, binding, prompt };
}

export interface ShotDraftInput {
  workbenchId: string;
  targetRevisionId: string;
  rowId: string;
  title: string;
}

export function planStaticFrameDraft(graph: Graph, input: ShotDraftInput & { modelId: string; size: string; aspectRatio: string }, operationId: string, now: number): ShotDraftPlan {
  const source = resolveShot(graph, input, 'static-frame');
  if (!nonBlank(source.row.imagePrompt)) fail('main-brain-storyboard-static-frame-source-missing');
  const checked = createImageDraftActionVNext({ title: input.title, prompt: source.row.imagePrompt, modelId: input.modelId, size: input.size, aspectRatio: input.aspectRatio });
  if (checked.status !== 'created') return fail(`main-brain-storyboard-static-frame-rejected:${checked.reasonCode}`);
  const { workbench, revision, row } = source;
  const data = {
    ...checked.data,
    agentProductionReferences: [{ nodeId: workbench.id, revisionId: revision.id, rowId: row.id, label: shotLabel(row), roles: ['keyframe'] }],
  };
  return shotDraft(graph, source, 'imageNode', data, checked.prompt, 'shot-bridge-to-image-prompt', operationId, now);
}

/** The first supported duration not shorter than the shot, else the model's default. */
export function draftVideoDuration(shotSeconds: number, supported: readonly number[], fallback: number): number {
  return supported.find((d) => d >= shotSeconds) ?? fallback;
}

function defaultStoryboardVideoModel() {
  const model = listVideoModels().find((m) => m.id === defaultVideoModelId);
  if (!model) return fail('main-brain-default-video-model-missing');
  const supported = model.supportedDurations.map((d) => Number(d.value)).filter(Number.isFinite);
  const fallback = Number(model.defaultDuration);
  const size = model.resolutions[0]?.value;
  if (!size || (supported.length === 0 && !Number.isFinite(fallback))) return fail('main-brain-default-video-model-parameters-missing');
  return { model: model!, supported, fallback, size: size! };
}

const imageOf = (node: ZezazeNode | undefined) => (nonBlank(node?.data.imageUrl) ? node!.data.imageUrl : nonBlank(node?.data.previewImageUrl) ? node!.data.previewImageUrl : undefined);

export function planVideoDraft(graph: Graph, input: ShotDraftInput, operationId: string, now: number): ShotDraftPlan & { durationSeconds: number } {
  const source = resolveShot(graph, input, 'video-draft');
  const prompt = nonBlank(source.row.videoPrompt) ? source.row.videoPrompt.trim() : fail('main-brain-storyboard-video-draft-source-missing');
  const { model, supported, fallback, size } = defaultStoryboardVideoModel();
  const durationSeconds = draftVideoDuration(Number(source.row.durationSeconds) || 0, supported, fallback);
  if (!Number.isFinite(durationSeconds)) fail('main-brain-default-video-model-parameters-missing');
  const { workbench, revision, row } = source;
  const accepted = getRowStage(workbench.data, row, 'keyframe').acceptedRef;
  const still = imageOf(accepted ? graph.nodes.find((n) => n.id === accepted.nodeId) : undefined);
  const data: Data = {
    ...(getNodeCatalogueEntry('videoGenNode')?.createDefaultData() ?? {}),
    displayName: input.title,
    prompt,
    model: model.id,
    duration: durationSeconds,
    size,
    aspectRatio: model.defaultAspectRatio,
    requestAspectRatio: model.defaultAspectRatio,
    imageMode: model.defaultImageMode ?? 'none',
    ...(still ? { imageUrl: still, previewImageUrl: still, firstFrameImageUrl: still, imageMode: 'first_frame' } : {}),
    agentProductionReferences: [{ nodeId: workbench.id, revisionId: revision.id, rowId: row.id, label: shotLabel(row), roles: ['reference-video'] }],
  };
  return { ...shotDraft(graph, source, 'videoGenNode', data, prompt, 'shot-bridge-to-video-prompt', operationId, now), durationSeconds };
}

/** The draft, its binding and its edge from the bridge are all still there as planned. */
export function shotDraftReadsBack(graph: Graph, plan: ShotDraftPlan, bindingField: 'keyframeWorkbenchSourceBinding' | 'videoWorkbenchSourceBinding', role: string): boolean {
  const draft = graph.nodes.find((n) => n.id === plan.draft.id && n.type === plan.draft.type);
  const binding = draft?.data[bindingField];
  const bound = isObject(binding) && Object.entries(plan.binding).every(([k, v]) => binding[k] === v);
  const edge = graph.edges.find((e) => e.id === plan.edgeId);
  return bound && !!edge && edge.source === plan.bridgeId && edge.target === plan.draft.id && (edge.data?.relations ?? []).some((r) => r.role === role);
}

export interface GridDraftPlan {
  nodes: ZezazeNode[];
  edges: ZezazeEdge[];
  gridId: string;
  bridgeId: string;
  rowIds: string[];
  edgeIds: string[];
}

export function planGridDraft(graph: Graph, input: { workbenchId: string; targetRevisionId: string; rowIds: string[]; title: string }, operationId: string, now: number): GridDraftPlan {
  const workbench = findNodeOfType(graph.nodes, input.workbenchId, workbenchNodeType);
  if (!workbench) return fail('main-brain-storyboard-workbench-not-found');
  const revision = activeOf(workbench.data);
  const rows = new Set(revision?.rows.map((r) => r.id));
  const valid = isStoryboardWorkbench(workbench) && revision?.id === input.targetRevisionId && input.rowIds.length > 0 && new Set(input.rowIds).size === input.rowIds.length;
  if (!valid || !input.rowIds.every((id) => rows.has(id))) return fail('main-brain-storyboard-grid-draft-target-invalid');
  const grid = buildStoryboardGridFrames(getNodeCatalogueEntry('storyboardGenNode')?.createDefaultData() ?? {}, workbench.id, revision, 'replace', now, input.rowIds);
  const binding = isObject(grid.workbenchSourceBinding) ? grid.workbenchSourceBinding : {};
  const covered = textsOf(binding.rowIds);
  if (!input.rowIds.every((id) => covered.includes(id))) fail('main-brain-storyboard-grid-draft-source-missing');
  const bridge = createNode('shotBridgeNode', placeNextShotBridge(workbench, graph.nodes), {
    workbenchNodeId: workbench.id,
    workbenchRevisionId: revision!.id,
    shotRowId: input.rowIds[0],
    isStoryboardBridge: true,
    shotRowIds: [...input.rowIds],
    shotNumber: String(input.rowIds.length),
    scene: '',
    visualDescription: '',
    imagePrompt: '',
    videoPrompt: '',
  });
  const gridNode = createNode('storyboardGenNode', placeBesideBridge(bridge, workbench), {
    ...grid,
    displayName: input.title,
    workbenchSourceBinding: { ...binding, bridgeNodeId: bridge.id },
  });
  const nodes = [...graph.nodes, bridge, gridNode];
  const scoped = { operationId, sourceScopeIds: [...input.rowIds], createdAt: now };
  const owned = agentRelationEdge({ ...scoped, source: workbench.id, target: bridge.id, role: 'workbench-shot-to-bridge' }, nodes);
  const prompt = agentRelationEdge({ ...scoped, source: bridge.id, target: gridNode.id, role: 'shot-bridge-to-storyboard-prompt' }, nodes);
  return { nodes, edges: [...graph.edges, owned, prompt], gridId: gridNode.id, bridgeId: bridge.id, rowIds: [...input.rowIds], edgeIds: [owned.id, prompt.id] };
}

export function gridDraftReadsBack(graph: Graph, plan: GridDraftPlan): boolean {
  const grid = findNodeOfType(graph.nodes, plan.gridId, 'storyboardGenNode');
  const binding = isObject(grid?.data.workbenchSourceBinding) ? grid.data.workbenchSourceBinding : {};
  const rowIds = textsOf(binding.rowIds);
  const bound = binding.bridgeNodeId === plan.bridgeId && plan.rowIds.every((id) => rowIds.includes(id));
  return bound && graph.nodes.some((n) => n.id === plan.bridgeId) && plan.edgeIds.every((id) => graph.edges.some((e) => e.id === id));
}
