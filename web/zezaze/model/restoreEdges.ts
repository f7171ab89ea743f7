// Edges as they enter the canvas: relationship edges rebuilt from the bindings
// that documents store, edges whose ends cannot connect dropped, handles and
// types defaulted, and legacy note edges given an input slot.
import { activeRevision, documentKind, rowsOf, shotsOf } from '../../production/model';
import { hasGenerationInputs, hasSourceHandle, hasTargetHandle } from './catalogue';
import {
  buildRelationshipEdge,
  edgeIdFor,
  normalizeInputSlot,
  normalizeRelation,
  relationIdFor,
  relationsOf,
  relationTypes,
  roleAllowed,
} from './relationships';
import { isRecord, type EdgeInputSlot, type ZezazeEdge, type ZezazeNode, type ZezazeRelation } from './types';

const t = relationTypes;
type Data = Record<string, unknown>;
const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const list = (v: unknown): Data[] => (Array.isArray(v) ? v.filter(isRecord) : []);
const ids = (items: Data[]) => items.map((x) => x.id).filter((id): id is string => typeof id === 'string');
const time = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

interface ImpliedEdge {
  source: string;
  target: string;
  role: string;
  operationId: string;
  createdAt: number;
  sourceRevisionId?: string;
  targetRevisionId?: string;
  sourceScopeIds?: string[];
  targetScopeIds?: string[];
  inputSlot?: EdgeInputSlot;
}

/** The bindings' lookups (the node of an id, the node of an id when it is of a type, the nodes of each type) and the edges found. */
interface BindingScan {
  nodes: readonly ZezazeNode[];
  byId: ReadonlyMap<string, ZezazeNode>;
  ofType: (id: unknown, type: string) => ZezazeNode | undefined;
  each: (type: string, run: (node: ZezazeNode) => void) => void;
  out: ImpliedEdge[];
}

function scanOf(nodes: readonly ZezazeNode[]): BindingScan {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const ofType = (id: unknown, type: string) => {
    const node = typeof id === 'string' ? byId.get(id) : undefined;
    return node?.type === type ? node : undefined;
  };
  const out: ImpliedEdge[] = [];
  const byType = new Map<string, ZezazeNode[]>();
  for (const node of nodes) {
    const list = byType.get(node.type ?? '');
    if (list) list.push(node);
    else byType.set(node.type ?? '', [node]);
  }
  const each = (type: string, run: (node: ZezazeNode) => void) => byType.get(type)?.forEach(run);
  return { nodes, byId, ofType, each, out };
}

/** Documents and workbenches: the notes and documents a document's revision was written from, the script of a workbench. */
function documentEdges({ ofType, each, out }: BindingScan): void {
  // 1. creative documents: note sources and document sources of the active revision
  each(t.creativeDocument, (doc) => {
    const revision = activeRevision(doc.data);
    if (!revision) return;
    for (const b of list(revision.sourceBindings)) {
      const note = ofType(b.sourceNodeId, t.textAnnotation);
      if (!note) continue;
      out.push({
        source: note.id,
        target: doc.id,
        role: 'text-to-script',
        sourceRevisionId: text(b.sourceRevisionId),
        targetRevisionId: revision.id,
        createdAt: time(b.createdAt),
        operationId: `restore-text-source-${note.id}-${doc.id}-${revision.id}`,
      });
    }
    for (const b of list(revision.documentSourceBindings)) {
      const source = ofType(b.sourceNodeId, t.creativeDocument);
      if (!source) continue;
      out.push({
        source: source.id,
        target: doc.id,
        role: 'document-to-document-conversion',
        sourceRevisionId: text(b.sourceRevisionId),
        targetRevisionId: revision.id,
        createdAt: time(b.createdAt),
        operationId: `restore-document-source-${source.id}-${doc.id}-${revision.id}`,
      });
    }
  });
  // 2. storyboard workbenches: shot-script sources
  each(t.productionTable, (workbench) => {
    const revision = activeRevision(workbench.data);
    if (!revision) return;
    for (const b of list(revision.scriptSourceBindings)) {
      const script = ofType(b.sourceNodeId, t.creativeDocument);
      if (!script || documentKind(script.data) !== 'shot-script') continue;
      const scriptRevision = list(script.data.revisions).find((r) => r.id === b.sourceRevisionId);
      out.push({
        source: script.id,
        target: workbench.id,
        role: 'script-to-workbench',
        sourceRevisionId: text(b.sourceRevisionId),
        targetRevisionId: revision.id,
        sourceScopeIds: ids(shotsOf(scriptRevision)),
        targetScopeIds: ids(rowsOf(revision)),
        createdAt: time(b.createdAt),
        operationId: `restore-shot-plan-${script.id}-${workbench.id}-${revision.id}`,
      });
    }
  });
}

/** Drafts of one shot of a workbench, and the storyboard drafts of a workbench. */
function shotDraftEdges({ byId, ofType, each, out }: BindingScan): void {
  const draftBinding = (type: string, key: string, role: string, prefix: string) =>
    each(type, (node) => {
      const b = isRecord(node.data[key]) ? (node.data[key] as Data) : undefined;
      const workbench = b && !text(b.bridgeNodeId) ? ofType(b.workbenchNodeId ?? b.sourceNodeId, t.productionTable) : undefined;
      if (!b || !workbench) return;
      const rowId = text(b.rowId) ?? '';
      out.push({
        source: workbench.id,
        target: node.id,
        role,
        sourceRevisionId: text(b.sourceRevisionId) ?? text(b.workbenchRevisionId),
        sourceScopeIds: [rowId],
        targetScopeIds: [rowId],
        createdAt: time(b.createdAt),
        operationId: `${prefix}-${workbench.id}-${node.id}-${rowId}`,
      });
    });
  // 3. and 4. drafts of one shot
  draftBinding(t.imageEdit, 'keyframeWorkbenchSourceBinding', 'workbench-shot-to-keyframe-draft', 'restore-keyframe-draft');
  draftBinding(t.videoGen, 'videoWorkbenchSourceBinding', 'workbench-shot-to-video-draft', 'restore-video-draft');
  each(t.videoGen, (video) => {
    const reference = list(video.data.agentProductionReferences).find((r) => Array.isArray(r.roles) && r.roles.includes('first-frame'));
    const image = reference && typeof reference.nodeId === 'string' ? byId.get(reference.nodeId) : undefined;
    if (!image || !roleAllowed('image-to-video-first-frame', image.type ?? '', video.type ?? '')) return;
    out.push({
      source: image.id,
      target: video.id,
      role: 'image-to-video-first-frame',
      createdAt: time(reference?.createdAt),
      operationId: `restore-video-first-frame-${image.id}-${video.id}`,
    });
  });
  // 5. storyboard drafts of a workbench
  each(t.storyboardGen, (node) => {
    const b = isRecord(node.data.workbenchSourceBinding) ? (node.data.workbenchSourceBinding as Data) : undefined;
    const workbench = b && !text(b.bridgeNodeId) ? ofType(b.sourceNodeId ?? b.workbenchNodeId, t.productionTable) : undefined;
    if (!b || !workbench) return;
    const rowIds = Array.isArray(b.rowIds) ? b.rowIds.filter((x): x is string => typeof x === 'string') : [];
    out.push({
      source: workbench.id,
      target: node.id,
      role: 'workbench-to-storyboard-draft',
      sourceRevisionId: text(b.sourceRevisionId),
      sourceScopeIds: rowIds,
      createdAt: time(b.createdAt),
      operationId: `restore-storyboard-plan-${workbench.id}-${node.id}-${text(b.sourceRevisionId) ?? ''}`,
    });
  });
}

/** Notes written from a shot bridge, and the drafts a bridge feeds. */
function bridgeEdges({ nodes, ofType, each, out }: BindingScan): void {
  // 6. notes written from a shot bridge
  each(t.textAnnotation, (note) => {
    const b = isRecord(note.data.shotBridgeSourceBinding) ? (note.data.shotBridgeSourceBinding as Data) : undefined;
    const bridge = b ? ofType(b.bridgeNodeId ?? b.sourceNodeId, t.shotBridge) : undefined;
    if (!b || !bridge || typeof b.role !== 'string') return;
    out.push({
      source: bridge.id,
      target: note.id,
      role: b.role,
      createdAt: time(b.createdAt),
      operationId: `restore-shot-bridge-${bridge.id}-${note.id}`,
    });
  });
  // 7. and 8. drafts fed by a shot bridge
  const bridgeFor = (b: Data) => {
    const named = ofType(b.bridgeNodeId, t.shotBridge);
    if (named) return named;
    const workbenchId = b.workbenchNodeId ?? b.sourceNodeId;
    const revisionId = b.workbenchRevisionId ?? b.sourceRevisionId;
    return nodes.find(
      (n) =>
        n.type === t.shotBridge &&
        n.data.isStoryboardBridge !== true &&
        n.data.workbenchNodeId === workbenchId &&
        n.data.workbenchRevisionId === revisionId &&
        n.data.shotRowId === b.rowId,
    );
  };
  const bridgeDraft = (type: string, key: string, role: string, prefix: string) =>
    each(type, (node) => {
      const b = isRecord(node.data[key]) ? (node.data[key] as Data) : undefined;
      const bridge = b ? bridgeFor(b) : undefined;
      if (!b || !bridge) return;
      const rowId = text(b.rowId) ?? '';
      out.push({
        source: bridge.id,
        target: node.id,
        role,
        sourceRevisionId: text(b.sourceRevisionId) ?? text(b.workbenchRevisionId),
        sourceScopeIds: [rowId],
        targetScopeIds: [rowId],
        inputSlot: { kind: 'main-prompt', index: 0, transmit: true },
        createdAt: time(b.createdAt),
        operationId: `${prefix}-${bridge.id}-${node.id}`,
      });
    });
  bridgeDraft(t.imageEdit, 'keyframeWorkbenchSourceBinding', 'shot-bridge-to-image-prompt', 'restore-bridge-to-keyframe');
  bridgeDraft(t.videoGen, 'videoWorkbenchSourceBinding', 'shot-bridge-to-video-prompt', 'restore-bridge-to-video');
}

/** The relationship edges that the document bindings on the canvas imply, in the order of the binding kinds. */
function impliedEdges(nodes: readonly ZezazeNode[]): ImpliedEdge[] {
  const scan = scanOf(nodes);
  documentEdges(scan);
  shotDraftEdges(scan);
  bridgeEdges(scan);
  return scan.out;
}

/** Relations and slots of an edge in their normal form; an invalid slot is removed. */
function normalizeRelationEdge(edge: ZezazeEdge): ZezazeEdge {
  if (!hasRelations(edge) && edge.data?.inputSlot === undefined) return edge;
  const data = { ...(edge.data ?? {}) };
  if (hasRelations(edge)) data.relations = relationsOf(edge).map(normalizeRelation);
  if ('inputSlot' in data) {
    const slot = normalizeInputSlot(data.inputSlot);
    if (slot) data.inputSlot = slot;
    else delete data.inputSlot;
  }
  return { ...edge, data };
}
const hasRelations = (edge: ZezazeEdge) => relationsOf(edge).length > 0;

/** The same edge in content (a rebuilt implied edge that matches the one on the canvas keeps that object). */
const sameEdge = (a: ZezazeEdge, b: ZezazeEdge) =>
  a.id === b.id &&
  a.source === b.source &&
  a.target === b.target &&
  a.sourceHandle === b.sourceHandle &&
  a.targetHandle === b.targetHandle &&
  a.type === b.type &&
  JSON.stringify(a.style) === JSON.stringify(b.style) &&
  JSON.stringify(a.data) === JSON.stringify(b.data);

/** `settled` holds edges already in their normal form (the store's own, carried unchanged). */
export function restoreRelationshipEdges(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], settled?: ReadonlySet<ZezazeEdge>): ZezazeEdge[] {
  const normalized = edges.map((e) => (settled?.has(e) ? e : normalizeRelationEdge(e)));
  // An implied edge takes the place of the first edge between its ends and goes to the end of the list.
  const byEnds = new Map<string, ZezazeEdge[]>();
  const endsOf = (source: string, target: string) => `${source}\u0000${target}`;
  const atEnds = (key: string) => byEnds.get(key) ?? (byEnds.set(key, []), byEnds.get(key)!);
  for (const edge of normalized) atEnds(endsOf(edge.source, edge.target)).push(edge);
  const replaced = new Set<ZezazeEdge>();
  const appended: ZezazeEdge[] = [];
  const nodeIndex = new Map(nodes.map((n) => [n.id, n]));
  for (const implied of impliedEdges(nodes)) {
    const scoped = !!implied.sourceRevisionId && !!implied.targetRevisionId;
    const relation: ZezazeRelation = {
      schemaVersion: 2,
      relationId: relationIdFor(implied.source, implied.target, implied.role),
      role: implied.role,
      sourceNodeId: implied.source,
      targetNodeId: implied.target,
      scope: scoped ? 'revision' : 'node',
      ...(scoped ? { sourceRevisionId: implied.sourceRevisionId, targetRevisionId: implied.targetRevisionId } : {}),
      ...(implied.sourceScopeIds?.length ? { sourceScopeIds: implied.sourceScopeIds } : {}),
      ...(implied.targetScopeIds?.length ? { targetScopeIds: implied.targetScopeIds } : {}),
      lifecycle: 'active',
      operationId: implied.operationId,
      operationOrigin: 'system',
      createdAt: implied.createdAt,
    };
    const sameEnds = atEnds(endsOf(implied.source, implied.target));
    const existing = sameEnds[0];
    let edge: ZezazeEdge;
    try {
      edge = buildRelationshipEdge(
        {
          edgeId: existing?.id ?? edgeIdFor(implied.source, implied.target),
          source: implied.source,
          target: implied.target,
          relation,
          inputSlot: implied.inputSlot ?? existing?.data?.inputSlot,
        },
        nodeIndex,
      );
    } catch {
      // A binding that would make an invalid relationship is skipped.
      continue;
    }
    if (existing) {
      sameEnds.shift();
      const at = appended.indexOf(existing);
      if (at >= 0) appended.splice(at, 1);
      else replaced.add(existing);
      if (sameEdge(existing, edge)) edge = existing;
    }
    sameEnds.push(edge);
    appended.push(edge);
  }
  if (appended.length === 0) return normalized;
  return [...normalized.filter((e) => !replaced.has(e)), ...appended];
}

const usableHandle = (v: unknown, fallback: string) =>
  typeof v === 'string' && v.trim() !== '' && v !== 'null' && v !== 'undefined' ? v : fallback;

export function normalizeEdges(edges: readonly ZezazeEdge[], nodes: readonly ZezazeNode[]): ZezazeEdge[] {
  if (!Array.isArray(edges)) return [];
  const types = new Map(nodes.map((n) => [n.id, n.type ?? '']));
  return edges
    .filter((e) => isRecord(e) && types.has(e.source as string) && types.has(e.target as string))
    .filter((e) => hasSourceHandle(types.get(e.source)!) && hasTargetHandle(types.get(e.target)!))
    .map((e) => {
      const type = e.type || 'disconnectableEdge';
      const sourceHandle = usableHandle(e.sourceHandle, 'source');
      const targetHandle = usableHandle(e.targetHandle, 'target');
      // An edge already in this form keeps its identity, so the editor does not redraw it.
      return type === e.type && sourceHandle === e.sourceHandle && targetHandle === e.targetHandle ? e : { ...e, type, sourceHandle, targetHandle };
    });
}

export function completeLegacyInputSlots(nodes: readonly ZezazeNode[], edges: ZezazeEdge[]): ZezazeEdge[] {
  const types = new Map(nodes.map((n) => [n.id, n.type ?? '']));
  let changed = false;
  const out = edges.map((edge) => {
    if (types.get(edge.source) !== t.textAnnotation) return edge;
    const targetType = types.get(edge.target);
    if (!targetType || !hasGenerationInputs(targetType)) return edge;
    const slot = normalizeInputSlot(edge.data?.inputSlot) ?? {
      kind: targetType === t.storyboardGen ? ('shot-prompt' as const) : ('main-prompt' as const),
      index: 0,
      transmit: true,
    };
    if (JSON.stringify(slot) === JSON.stringify(edge.data?.inputSlot)) return edge;
    changed = true;
    return { ...edge, data: { ...(edge.data ?? {}), inputSlot: slot } };
  });
  return changed ? out : edges;
}
