// Text notes: batch creation, body and title patches, the generation bindings
// and run evidence of a prompt note, where a new agent node goes, and the
// branch revision of a prompt a generation already used.
import { createTextDocument, createZezazeNoteActionVNext, getActiveTextRevision, writeTextDocument } from '../../../production';
import {
  absolutePosition,
  buildRelationshipEdge,
  collectPromptSlots,
  collides,
  createNode,
  defaultNodeSize,
  indexNodes,
  nextInputSlot,
  relationsOf,
  type Rect,
  type XY,
  type ZezazeEdge,
  type ZezazeNode,
  type ZezazeRelation,
} from '../../../zezaze';
import { exactKeys, isObject, isSingleEntry, isText, nonBlank, rejected, type Data, type Rejected, type ScopeEntry } from './shared';

export function createZezazeNotesActionVNext(input: unknown, now: number): { status: 'ready'; items: { title: string; content: string; data: Data }[] } | Rejected {
  if (!isObject(input) || !exactKeys(input, ['items']) || !Array.isArray(input.items)) return rejected('invalid-batch-input');
  const items = input.items as unknown[];
  if (items.length < 2 || items.length > 12) return rejected('invalid-batch-count');
  const out = [];
  for (const [index, item] of items.entries()) {
    if (!isObject(item) || !exactKeys(item, ['title', 'content']) || !nonBlank(item.title) || !isText(item.content)) return rejected('invalid-batch-item');
    const created = createZezazeNoteActionVNext({ title: item.title, content: item.content }, now + index);
    if (created.status !== 'created') return rejected('invalid-batch-item');
    out.push({ title: created.title, content: created.content, data: created.data });
  }
  return { status: 'ready', items: out };
}

export function patchZezazeNoteActionVNext(
  data: Data,
  input: unknown,
  scope: readonly ScopeEntry[] | undefined,
  targetId: string,
  now: number,
): { status: 'updated'; data: Data; previousRevisionId: string; revisionId: string } | Rejected {
  if (!isObject(input) || !exactKeys(input, ['targetRevisionId', 'content']) || !nonBlank(input.targetRevisionId) || !isText(input.content)) {
    return rejected('invalid-input');
  }
  const active = getActiveTextRevision(data);
  if (!active) return rejected('missing-active-revision');
  if (active.id !== input.targetRevisionId) return rejected('stale-revision');
  if (!isSingleEntry(scope, targetId, ['content'])) return rejected('invalid-change-scope');
  const next = writeTextDocument(data, input.content, now) as Data;
  const written = getActiveTextRevision(next);
  if (!written) return rejected('missing-active-revision');
  return { status: 'updated', data: next, previousRevisionId: active.id, revisionId: written.id };
}

export const maxNoteTitleLength = 200;

export function patchZezazeNoteTitleActionVNext(
  data: Data,
  input: unknown,
  scope: readonly ScopeEntry[] | undefined,
  targetId: string,
): { status: 'updated'; data: Data; previousTitle: string; title: string } | Rejected {
  if (!isObject(input) || !exactKeys(input, ['currentTitle', 'title']) || !nonBlank(input.currentTitle) || !nonBlank(input.title)) return rejected('invalid-input');
  if (input.title.length > maxNoteTitleLength) return rejected('invalid-input');
  const stored = typeof data.displayName === 'string' ? data.displayName : '';
  if (stored !== input.currentTitle) return rejected('stale-title');
  if (input.title === input.currentTitle) return rejected('no-change');
  if (!isSingleEntry(scope, targetId, ['title'])) return rejected('invalid-change-scope');
  return { status: 'updated', data: { ...data, displayName: input.title }, previousTitle: stored, title: input.title };
}

// ---------------------------------------------------------------------------
// Generation bindings and run evidence

const generationTypes = new Set(['imageNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);
const resultTypes = new Set(['exportImageNode', 'exportVideoNode', 'exportMusicNode', 'exportTtsNode']);
const resultUrlKeys = ['imageUrl', 'videoUrl', 'audioUrl', 'musicUrl', 'ttsUrl'];

/** Whether a node's own data shows a run: running, a receipt, a result, a task or an error. */
function ownRunEvidence(data: Data): boolean {
  const run = isObject(data.generationRunReceipt) ? data.generationRunReceipt : {};
  const external = isObject(data.agentVNextExternalReceipt) ? data.agentVNextExternalReceipt : {};
  return (
    data.isGenerating === true ||
    run.status === 'running' ||
    nonBlank(external.status) ||
    run.status === 'succeeded' ||
    run.status === 'failed' ||
    resultUrlKeys.some((k) => nonBlank(data[k])) ||
    [data.generationExternalTaskId, data.generationJobId, run.taskId].some(nonBlank) ||
    nonBlank(data.generationErrorDetails) ||
    nonBlank(data.generationError)
  );
}

export const isGenerationTextSlot = (edge: ZezazeEdge) => edge.data?.inputSlot !== undefined || relationsOf(edge).some((r) => r.role === 'generation-text-slot');

export interface GenerationBinding {
  nodeId: string;
  type: string;
  hasRunEvidence: boolean;
}

export function findGenerationBindings(noteId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): GenerationBinding[] {
  const index = indexNodes(nodes);
  const out: GenerationBinding[] = [];
  for (const edge of edges) {
    if (edge.source !== noteId || !isGenerationTextSlot(edge) || edge.data?.inputSlot?.transmit !== true) continue;
    const target = index.get(edge.target);
    if (!target || !generationTypes.has(target.type ?? '') || out.some((b) => b.nodeId === target.id)) continue;
    const results = nodes.filter(
      (n) => resultTypes.has(n.type ?? '') && (n.data?.generationSourceNodeId === target.id || edges.some((e) => e.source === target.id && e.target === n.id)),
    );
    const evidence = ownRunEvidence(target.data ?? {}) || results.some((r) => ownRunEvidence(r.data ?? {}));
    out.push({ nodeId: target.id, type: target.type!, hasRunEvidence: evidence });
  }
  return out;
}

export const hasRunEvidence = (noteId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]) =>
  findGenerationBindings(noteId, nodes, edges).some((b) => b.hasRunEvidence);

// ---------------------------------------------------------------------------
// Placement of new agent nodes

const agentNodeSizes: Record<string, { width: number; height: number }> = {
  creativeScriptNode: { width: 620, height: 400 },
  storyboardWorkbenchNode: { width: 720, height: 460 },
  textNode: { width: 420, height: 260 },
  imageNode: { width: 600, height: 500 },
  videoGenNode: { width: 480, height: 380 },
  musicGenNode: { width: 600, height: 470 },
  ttsGenNode: { width: 480, height: 340 },
};
const otherAgentNodeSize = { width: 240, height: 240 };
/** The size an agent node of a type is placed with. */
export const agentNodeSize = (nodeType: string) => agentNodeSizes[nodeType] ?? otherAgentNodeSize;
/** Two boxes closer than this on both axes collide. */
export const placementGap = 28;
const emptyCanvasAnchor: XY = { x: 120, y: 120 };
const candidateRows = [0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5];
const candidateColumns = 4;

const positive = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : undefined);

function existingBox(node: ZezazeNode, index: ReadonlyMap<string, ZezazeNode>): Rect {
  const style = (node.style ?? {}) as { width?: unknown; height?: unknown };
  const table = agentNodeSizes[node.type ?? ''];
  const fallback = defaultNodeSize(node.type ?? '');
  const width = positive(node.measured?.width) ?? positive(node.width) ?? positive(style.width) ?? table?.width ?? fallback.width;
  const height = positive(node.measured?.height) ?? positive(node.height) ?? positive(style.height) ?? table?.height ?? fallback.height;
  return { ...absolutePosition(node, index), width, height };
}

function bounds(boxes: readonly Rect[]): Rect | undefined {
  if (boxes.length === 0) return undefined;
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  return { x, y, width: Math.max(...boxes.map((b) => b.x + b.width)) - x, height: Math.max(...boxes.map((b) => b.y + b.height)) - y };
}

export function placeAgentNode(input: {
  nodes: readonly ZezazeNode[];
  nodeType: string;
  taskThreadId?: string;
  referenceNodeIds?: readonly string[];
  requestedPosition?: XY;
}): XY {
  const index = indexNodes(input.nodes);
  const size = agentNodeSize(input.nodeType);
  const boxes = input.nodes.map((n) => existingBox(n, index));
  const free = (at: XY) => boxes.every((b) => !collides({ ...at, ...size }, b, placementGap));
  if (input.requestedPosition && free(input.requestedPosition)) return { ...input.requestedPosition };
  const referenced = bounds(input.nodes.filter((n) => input.referenceNodeIds?.includes(n.id)).map((n) => existingBox(n, index)));
  const threadOf = (n: ZezazeNode) => n.data?.agentTaskThreadId ?? (isObject(n.data?.provenance) ? n.data.provenance.taskThreadId : undefined);
  const thread = input.taskThreadId ? bounds(input.nodes.filter((n) => threadOf(n) === input.taskThreadId).map((n) => existingBox(n, index))) : undefined;
  const all = bounds(boxes);
  const anchor: XY = referenced
    ? { x: referenced.x + referenced.width + 64, y: referenced.y + Math.max(0, (referenced.height - size.height) / 2) }
    : thread
      ? { x: thread.x, y: thread.y + thread.height + 64 }
      : all
        ? { x: all.x + all.width + 80, y: all.y }
        : { ...emptyCanvasAnchor };
  for (let m = 0; m < candidateColumns; m++) {
    for (const h of candidateRows) {
      const at = { x: anchor.x + m * (size.width + 64), y: anchor.y + h * (size.height + 48) };
      if (free(at)) return at;
    }
  }
  const last = all ?? { ...emptyCanvasAnchor, width: 0, height: 0 };
  return { x: last.x + last.width + 96, y: last.y + last.height + 96 };
}

// ---------------------------------------------------------------------------
// Branch revision of a prompt a generation already used

export interface PromptRevisionPlan {
  nextNodes: ZezazeNode[];
  nextEdges: ZezazeEdge[];
  oldNodeId: string;
  revisedNodeId: string;
  generationNodeIds: string[];
  oldEdgeIds: string[];
  newEdgeIds: string[];
  revisionId: string;
  content: string;
  title: string;
  expectedResolvedPrompts: Record<string, string>;
}

export function planGenerationPromptRevisionActionVNext(args: {
  targetId: string;
  oldNode: ZezazeNode;
  input: unknown;
  scope: readonly ScopeEntry[] | undefined;
  nodes: readonly ZezazeNode[];
  edges: readonly ZezazeEdge[];
  now: number;
  operationId: string;
  placement?: { taskThreadId?: string; referenceNodeIds?: string[] };
}): { status: 'ready'; plan: PromptRevisionPlan } | Rejected {
  const { targetId, oldNode, input, nodes, edges, now, operationId } = args;
  const valid =
    isObject(input) &&
    Object.keys(input).every((k) => ['targetRevisionId', 'content', 'title'].includes(k)) &&
    nonBlank(input.targetRevisionId) &&
    isText(input.content) &&
    (input.title === undefined || nonBlank(input.title));
  if (!valid) return rejected('invalid-input');
  if (!isSingleEntry(args.scope, targetId, ['transmit'])) return rejected('invalid-change-scope');
  const oldData = oldNode.data ?? {};
  const active = getActiveTextRevision(oldData);
  if (!active) return rejected('missing-active-revision');
  if (active.id !== input.targetRevisionId) return rejected('stale-revision');
  const bindings = findGenerationBindings(targetId, nodes, edges);
  if (bindings.length === 0) return rejected('prompt-not-transmit-bound');
  if (!bindings.some((b) => b.hasRunEvidence)) return rejected('prompt-not-yet-used');
  const content = input.content as string;
  const title = isText(input.title) ? input.title : isText(oldData.displayName) ? oldData.displayName : '';
  const position = absolutePosition(oldNode, indexNodes(nodes));
  const at = placeAgentNode({
    nodes,
    nodeType: 'textNode',
    taskThreadId: args.placement?.taskThreadId ?? operationId,
    referenceNodeIds: args.placement?.referenceNodeIds?.length ? args.placement.referenceNodeIds : [targetId],
    requestedPosition: { x: position.x + 48, y: position.y + 48 },
  });
  const revised = createNode('textNode', at, { ...createTextDocument(content, now), displayName: title, transmitDefault: true });
  const slotEdges = edges.filter((e) => e.source === targetId && isGenerationTextSlot(e));
  const oldEdgeIds = slotEdges.map((e) => e.id);
  const withOldOff = edges.map((e) => (oldEdgeIds.includes(e.id) && e.data?.inputSlot ? { ...e, data: { ...e.data, inputSlot: { ...e.data.inputSlot, transmit: false } } } : e));
  const bound = new Set(bindings.map((b) => b.nodeId));
  let nextNodes: ZezazeNode[] = nodes.map((n) => {
    if (n.id === targetId) return { ...n, data: { ...n.data, transmitDefault: false } };
    if (bound.has(n.id)) return { ...n, data: { ...n.data, prompt: content, validationState: 'valid' } };
    return n;
  });
  nextNodes = [...nextNodes, revised];
  let nextEdges = withOldOff;
  const newEdgeIds: string[] = [];
  for (const binding of bindings) {
    const target = nextNodes.find((n) => n.id === binding.nodeId)!;
    const kind = (slotEdges.find((e) => e.target === binding.nodeId)?.data?.inputSlot?.kind ?? 'main-prompt') as Parameters<typeof nextInputSlot>[3];
    const relation: ZezazeRelation = {
      schemaVersion: 1,
      relationId: `relation-${revised.id}-${target.id}-generation-text-slot`,
      role: 'generation-text-slot',
      sourceNodeId: revised.id,
      targetNodeId: target.id,
      scope: 'node',
      lifecycle: 'active',
      operationId,
      operationOrigin: 'agent',
      createdAt: now,
    };
    const edgeId = `e-${revised.id}-${target.id}`;
    const inputSlot = nextInputSlot(target.type ?? '', nextEdges, target.id, kind, true);
    nextEdges = [...nextEdges, buildRelationshipEdge({ edgeId, source: revised.id, target: target.id, relation, inputSlot }, nextNodes)];
    newEdgeIds.push(edgeId);
  }
  const expectedResolvedPrompts = Object.fromEntries(bindings.map((b) => [b.nodeId, collectPromptSlots(b.nodeId, nextNodes, nextEdges).orderedTransmitPrompts]));
  return {
    status: 'ready',
    plan: {
      nextNodes,
      nextEdges,
      oldNodeId: targetId,
      revisedNodeId: revised.id,
      generationNodeIds: bindings.map((b) => b.nodeId),
      oldEdgeIds,
      newEdgeIds,
      revisionId: String(revised.data.activeRevisionId),
      content,
      title,
      expectedResolvedPrompts,
    },
  };
}
