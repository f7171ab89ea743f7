// Edges as they enter the canvas: relationship edges rebuilt from the bindings
// that documents store (by the features' restorers), edges whose ends cannot
// connect dropped, handles and types defaulted, and legacy note edges given an
// input slot.
import { hasGenerationInputs, hasSourceHandle, hasTargetHandle, traitsOf } from './catalogue';
import { buildRelationshipEdge, edgeIdFor, normalizeInputSlot, normalizeRelation, relationIdFor, relationsOf } from './relationships';
import { bindingRestorers, type BindingScan, type ImpliedEdge } from './relationshipRules';
import { isRecord, type ZezazeEdge, type ZezazeNode, type ZezazeRelation } from './types';

function scanOf(nodes: readonly ZezazeNode[]): BindingScan {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const ofType = (id: unknown, type: string) => {
    const node = typeof id === 'string' ? byId.get(id) : undefined;
    return node?.type === type ? node : undefined;
  };
  return { nodes, byId, ofType };
}

/** The relationship edges that the bindings on the canvas imply: restorer by restorer, each over its type's nodes in order. */
function impliedEdges(nodes: readonly ZezazeNode[]): ImpliedEdge[] {
  const scan = scanOf(nodes);
  const byType = new Map<string, ZezazeNode[]>();
  for (const node of nodes) {
    const list = byType.get(node.type ?? '');
    if (list) list.push(node);
    else byType.set(node.type ?? '', [node]);
  }
  const out: ImpliedEdge[] = [];
  for (const restorer of bindingRestorers) {
    for (const node of byType.get(restorer.type) ?? []) {
      for (const implied of restorer.restore(node, scan)) if (restorer.roles.includes(implied.role)) out.push(implied);
    }
  }
  return out;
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
    if (!traitsOf(types.get(edge.source)).legacySlotEdges) return edge;
    const targetType = types.get(edge.target);
    if (!targetType || !hasGenerationInputs(targetType)) return edge;
    const slot = normalizeInputSlot(edge.data?.inputSlot) ?? { kind: traitsOf(targetType).textSlotKind ?? 'main-prompt', index: 0, transmit: true };
    if (JSON.stringify(slot) === JSON.stringify(edge.data?.inputSlot)) return edge;
    changed = true;
    return { ...edge, data: { ...(edge.data ?? {}), inputSlot: slot } };
  });
  return changed ? out : edges;
}
