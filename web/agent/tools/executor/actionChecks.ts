// What the canvas action executor trusts of its own writes: inputs turned into
// exact new data before a write, and the graph read back after it compared
// with the graph before, allowing exactly the intended difference.
import { absolutePosition, computeValidationState, getGenerationInputSlots, indexNodes, zezazeGraphsEqual, type ZezazeEdge, type ZezazeNode } from '../../../zezaze';
import { textNoteMarkdown } from '../../contracts/zezazeHelpers';
import { createSpecializedDocumentActionVNext } from '../validators/documents';
import { patchZezazeNoteActionVNext } from '../validators/notes';
import type { ActionConclusion, ActionProposal } from '../../runtime/coordination/coordinationExecutor';
import type { Data } from '../../../shell/records';

const isObject = (v: unknown): v is Data => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
const sameKeys = (value: Data, keys: readonly string[]) => {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((k) => own.includes(k));
};
type Rejected = { status: 'rejected'; reasonCode: string };
const rejected = (reasonCode: string): Rejected => ({ status: 'rejected', reasonCode });

// ---------------------------------------------------------------------------
// Preparations

export interface HandoffManifest {
  schemaVersion: 1;
  auditVersion: string;
  capturedAt: number;
  audit: Data;
}

export function prepareHandoffPackageDocument(input: { value: unknown; auditVersion: string; audit: Data; now: number }):
  | { status: 'ready'; title: string; revisionId: string; manifest: HandoffManifest; data: Data }
  | Rejected {
  const { value } = input;
  if (!isObject(value)) return rejected('invalid-input');
  if (value.auditVersion !== input.auditVersion) return rejected('stale-audit');
  if (!sameKeys(value, ['title', 'creationReason', 'auditVersion', 'sections'])) return rejected('invalid-input');
  const built = createSpecializedDocumentActionVNext({ title: value.title, creationReason: value.creationReason, documentKind: 'handoff-package', sections: value.sections }, input.now);
  if (built.status !== 'created' || built.documentKind !== 'handoff-package') return rejected('invalid-sections');
  const manifest: HandoffManifest = { schemaVersion: 1, auditVersion: input.auditVersion, capturedAt: input.now, audit: structuredClone(input.audit) };
  return { status: 'ready', title: built.title, revisionId: built.revisionId, manifest, data: { ...built.data, agentProjectDeliveryManifest: manifest } };
}

export interface ScopeEntry {
  targetId: string;
  fields?: string[];
  rowId?: string;
}

export function prepareNoteBatchPatch(
  input: unknown,
  targets: readonly { targetId: string; data: Data }[],
  scope: readonly ScopeEntry[],
  now: number,
): { status: 'ready'; updates: { targetId: string; status: 'updated'; data: Data; previousRevisionId: string; revisionId: string }[] } | Rejected {
  if (!isObject(input) || !sameKeys(input, ['items']) || !Array.isArray(input.items)) return rejected('invalid-batch-input');
  const items = input.items as unknown[];
  if (items.length < 2 || items.length > 12) return rejected('invalid-batch-count');
  const valid = items.every(
    (item) => isObject(item) && sameKeys(item, ['targetId', 'targetRevisionId', 'content']) && nonBlank(item.targetId) && nonBlank(item.targetRevisionId) && typeof item.content === 'string',
  );
  if (!valid) return rejected('invalid-batch-item');
  const typed = items as { targetId: string; targetRevisionId: string; content: string }[];
  const itemIds = typed.map((i) => i.targetId);
  const targetIds = targets.map((t) => t.targetId);
  if (new Set(itemIds).size !== itemIds.length || new Set(targetIds).size !== targetIds.length || itemIds.length !== targetIds.length || !itemIds.every((id) => targetIds.includes(id))) {
    return rejected('batch-target-mismatch');
  }
  const updates = [];
  for (const item of typed) {
    const target = targets.find((t) => t.targetId === item.targetId);
    const entry = scope.find((s) => s.targetId === item.targetId);
    if (!target || !entry) return rejected('batch-target-mismatch');
    const patched = patchZezazeNoteActionVNext(target.data, { targetRevisionId: item.targetRevisionId, content: item.content }, [entry], item.targetId, now);
    if (patched.status !== 'updated') return rejected('batch-item-rejected');
    updates.push({ targetId: item.targetId, ...patched });
  }
  return { status: 'ready', updates };
}

export const cropAspectRatios: readonly string[] = ['free', '1:1', '16:9', '9:16', '4:3', '3:4'];

export interface MediaToolPlan {
  toolType: 'crop' | 'trim-video' | 'extract-video-frame';
  options: Data;
  resultType: 'exportImageNode' | 'exportVideoNode';
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function planMediaToolAction(capabilityId: string, node: ZezazeNode | undefined, input: unknown): MediaToolPlan | undefined {
  if (!node || !isObject(input)) return undefined;
  const data = node.data ?? {};
  if (capabilityId === 'zezaze.image.crop') {
    const ok = sameKeys(input, ['aspectRatio']) && cropAspectRatios.includes(input.aspectRatio as string);
    const source = ['uploadNode', 'imageNode', 'exportImageNode'].includes(node.type ?? '') && nonBlank(data.imageUrl);
    return ok && source ? { toolType: 'crop', options: { aspectRatio: input.aspectRatio }, resultType: 'exportImageNode' } : undefined;
  }
  if (capabilityId !== 'zezaze.video.trim' && capabilityId !== 'zezaze.video-frame.extract') return undefined;
  if (!['uploadVideoNode', 'exportVideoNode'].includes(node.type ?? '') || !nonBlank(data.videoUrl)) return undefined;
  const duration = finite(data.duration) && data.duration > 0 ? data.duration : undefined;
  if (capabilityId === 'zezaze.video.trim') {
    const { startSeconds: start, endSeconds: end } = input;
    const ok = sameKeys(input, ['startSeconds', 'endSeconds']) && finite(start) && finite(end) && start >= 0 && end > start && (duration === undefined || end <= duration);
    return ok ? { toolType: 'trim-video', options: { startSeconds: start, endSeconds: end }, resultType: 'exportVideoNode' } : undefined;
  }
  const at = input.timestampSeconds;
  const ok = sameKeys(input, ['timestampSeconds']) && finite(at) && at >= 0 && (duration === undefined || at <= duration);
  return ok ? { toolType: 'extract-video-frame', options: { timestampSeconds: at }, resultType: 'exportImageNode' } : undefined;
}

export function isModelOptionSupported(schema: readonly { key: string; options?: { value: unknown }[] }[] | undefined, key: string, value: unknown): boolean {
  const entry = schema?.find((s) => s.key === key);
  if (!entry) return value === 'auto';
  return (entry.options ?? []).some((o) => o.value === value);
}

// ---------------------------------------------------------------------------
// Read-back checks

export interface GraphPair {
  beforeNodes: ZezazeNode[];
  beforeEdges: ZezazeEdge[];
  afterNodes: ZezazeNode[];
  afterEdges: ZezazeEdge[];
}

const serialisedEqual = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const ids = (list: readonly { id: string }[]) => new Set(list.map((x) => x.id));
const sameIdSet = (a: readonly { id: string }[], b: readonly { id: string }[]) => {
  const left = ids(a);
  const right = ids(b);
  return left.size === right.size && [...left].every((id) => right.has(id));
};

/** A node with the given keys taken back from its before version, or removed where that had none. */
function restoreKeys<T extends Data>(after: T, before: T | undefined, keys: readonly string[]): T {
  const out: Data = { ...after };
  for (const key of keys) {
    if (before && key in before && before[key] !== undefined) out[key] = before[key];
    else delete out[key];
  }
  return out as T;
}

export function verifyEdgeOnlyChange(input: GraphPair & { targetId: string }): boolean {
  const before = input.beforeNodes.find((n) => n.id === input.targetId);
  const afterNodes = input.afterNodes.map((node) => {
    if (node.id !== input.targetId) return node;
    return { ...node, data: restoreKeys(node.data ?? {}, before?.data, ['validationState']) };
  });
  return zezazeGraphsEqual({ nodes: input.beforeNodes, edges: input.beforeEdges }, { nodes: afterNodes, edges: input.afterEdges });
}

const groupDataKeys = ['displayName', 'label', 'isCollapsed', 'expandedWidth', 'expandedHeight', 'headerHeightVersion'];
const memberKeys = ['parentId', 'extent', 'hidden', 'selected'];

export function verifyGroupPatch(input: GraphPair & { groupId: string; addMemberIds?: string[]; removeMemberIds?: string[] }): boolean {
  const { beforeNodes, afterNodes } = input;
  if (beforeNodes.length !== afterNodes.length || !sameIdSet(beforeNodes, afterNodes)) return false;
  const groupBefore = beforeNodes.find((n) => n.id === input.groupId);
  const groupAfter = afterNodes.find((n) => n.id === input.groupId);
  if (!groupBefore || !groupAfter || groupAfter.type !== 'groupNode') return false;
  const before = new Set(beforeNodes.filter((n) => n.parentId === input.groupId).map((n) => n.id));
  const removed = new Set(input.removeMemberIds ?? []);
  const expected = new Set([...before].filter((id) => !removed.has(id)).concat(input.addMemberIds ?? []));
  const after = new Set(afterNodes.filter((n) => n.parentId === input.groupId).map((n) => n.id));
  if (after.size !== expected.size || ![...expected].every((id) => after.has(id))) return false;
  const beforeIndex = indexNodes(beforeNodes);
  const afterIndex = indexNodes(afterNodes);
  for (const node of afterNodes) {
    if (node.id === input.groupId) continue;
    const was = beforeIndex.get(node.id)!;
    const a = absolutePosition(was, beforeIndex);
    const b = absolutePosition(node, afterIndex);
    if (a.x !== b.x || a.y !== b.y) return false;
  }
  if (!serialisedEqual(restoreKeys(groupAfter.data ?? {}, groupBefore.data, groupDataKeys), groupBefore.data ?? {})) return false;
  const touched = new Set([...before, ...expected, ...(input.addMemberIds ?? []), ...removed]);
  const normalised = afterNodes.map((node) => {
    if (node.id === input.groupId) return groupBefore;
    if (!touched.has(node.id)) return node;
    const was = beforeIndex.get(node.id)!;
    return { ...restoreKeys(node, was, memberKeys), position: was.position } as ZezazeNode;
  });
  return zezazeGraphsEqual({ nodes: beforeNodes, edges: input.beforeEdges }, { nodes: normalised, edges: input.afterEdges });
}

export function verifyLayoutChange(input: GraphPair & { targetIds: string[]; absolutePositions: { nodeId: string; x: number; y: number }[] }): boolean {
  const { beforeNodes, afterNodes, beforeEdges, afterEdges } = input;
  if (beforeNodes.length !== afterNodes.length || beforeEdges.length !== afterEdges.length) return false;
  if (!sameIdSet(beforeNodes, afterNodes) || !sameIdSet(beforeEdges, afterEdges)) return false;
  const requested = new Map(input.absolutePositions.map((p) => [p.nodeId, p]));
  if (requested.size !== input.targetIds.length || input.absolutePositions.length !== input.targetIds.length) return false;
  const targets = new Set(input.targetIds);
  const beforeIndex = indexNodes(beforeNodes);
  const afterIndex = indexNodes(afterNodes);
  for (const node of afterNodes) {
    const was = beforeIndex.get(node.id)!;
    if (!serialisedEqual(node.data, was.data) || node.parentId !== was.parentId || !serialisedEqual(node.extent, was.extent)) return false;
    const at = absolutePosition(node, afterIndex);
    const expected = targets.has(node.id) ? requested.get(node.id) : absolutePosition(was, beforeIndex);
    if (!expected || at.x !== expected.x || at.y !== expected.y) return false;
  }
  const reset = afterNodes.map((node) => (targets.has(node.id) ? { ...node, position: beforeIndex.get(node.id)!.position } : node));
  return zezazeGraphsEqual({ nodes: beforeNodes, edges: beforeEdges }, { nodes: reset, edges: afterEdges });
}

export function verifyNoteBatchCreate(input: GraphPair & { createdIds: string[]; expected: { title: string; content: string }[] }): boolean {
  const { beforeNodes, afterNodes, createdIds } = input;
  if (createdIds.length !== input.expected.length || new Set(createdIds).size !== createdIds.length) return false;
  if (afterNodes.length !== beforeNodes.length + createdIds.length) return false;
  const beforeIds = ids(beforeNodes);
  if (createdIds.some((id) => beforeIds.has(id))) return false;
  const created = new Set(createdIds);
  if (afterNodes.some((n) => !beforeIds.has(n.id) && !created.has(n.id))) return false;
  const revisions: string[] = [];
  for (const [i, id] of createdIds.entries()) {
    const node = afterNodes.find((n) => n.id === id);
    const expected = input.expected[i]!;
    if (!node || node.type !== 'textNode' || node.parentId) return false;
    const data = node.data ?? {};
    const revision = typeof data.activeRevisionId === 'string' && Array.isArray(data.revisions) ? data.activeRevisionId : undefined;
    if (data.displayName !== expected.title || textNoteMarkdown(data) !== expected.content || !revision) return false;
    revisions.push(revision);
  }
  if (new Set(revisions).size !== revisions.length) return false;
  return zezazeGraphsEqual({ nodes: beforeNodes, edges: input.beforeEdges }, { nodes: afterNodes.filter((n) => !created.has(n.id)), edges: input.afterEdges });
}

export function verifyNodeDataUpdates(input: GraphPair & { updates: { targetId: string; data: Data }[] }): boolean {
  const { beforeNodes, afterNodes } = input;
  if (beforeNodes.length !== afterNodes.length || input.beforeEdges.length !== input.afterEdges.length) return false;
  const targets = input.updates.map((u) => u.targetId);
  if (new Set(targets).size !== targets.length || !sameIdSet(beforeNodes, afterNodes)) return false;
  const afterById = indexNodes(afterNodes);
  for (const node of beforeNodes) {
    const update = input.updates.find((u) => u.targetId === node.id);
    const expected = update ? { ...node, data: update.data } : node;
    if (!serialisedEqual(expected, afterById.get(node.id))) return false;
  }
  return serialisedEqual(input.beforeEdges, input.afterEdges);
}

export function verifyNodeDeletion(input: GraphPair & { deletedIds: ReadonlySet<string> }): boolean {
  const edges = input.beforeEdges.filter((e) => !input.deletedIds.has(e.source) && !input.deletedIds.has(e.target));
  const nodes = input.beforeNodes
    .filter((n) => !input.deletedIds.has(n.id))
    .map((n) => (getGenerationInputSlots(n.type ?? '').length > 0 ? { ...n, data: { ...n.data, validationState: computeValidationState(n.type ?? '', edges, n.id) } } : n));
  return serialisedEqual(nodes, input.afterNodes) && serialisedEqual(edges, input.afterEdges);
}
