// Rules the canvas store applies across the graph: the canonical form used to
// compare two graphs, the media assets a node list refers to, the nodes a
// deletion takes along, the clean-ups an undo cancels, and the validation
// state of generation nodes.
import { hasGenerationInputs, traitsOf } from '../model/catalogue';
import { collectAssetIds } from '../model/mediaFields';
import { computeValidationState } from '../model/relationships';
import { isRecord, type GraphSnapshot, type ZezazeEdge, type ZezazeNode } from '../model/types';

const volatileKeys = new Set(['selected', 'measured', 'dragging', 'resizing']);
const nullableNodeKeys = ['width', 'height', 'parentId'];

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (!isRecord(value)) return value;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) {
    if (volatileKeys.has(key) || value[key] === undefined) continue;
    out[key] = canonical(value[key]);
  }
  return out;
}

/** Graph text with sorted keys and without editor-only state, so equal graphs compare equal. */
export function canonicalGraphText(graph: GraphSnapshot): string {
  const nodes = graph.nodes.map((node) => {
    const c = canonical(node) as Record<string, unknown>;
    for (const key of nullableNodeKeys) if (c[key] === null) delete c[key];
    return c;
  });
  return JSON.stringify({ nodes, edges: canonical(graph.edges) });
}

export const sameGraph = (a: GraphSnapshot, b: GraphSnapshot) =>
  (a.nodes === b.nodes && a.edges === b.edges) || canonicalGraphText(a) === canonicalGraphText(b);

/** The asset ids a node list refers to. */
export function mediaReferences(nodes: readonly ZezazeNode[]): Set<string> {
  const out = new Set<string>();
  for (const node of nodes) collectAssetIds(node.data, out);
  return out;
}

/** A deletion also takes the members of deleted groups and the shot bridges of deleted workbenches. */
export function deletionClosure(ids: Iterable<string>, nodes: readonly ZezazeNode[]): Set<string> {
  const removed = new Set(ids);
  let grew = true;
  while (grew) {
    grew = false;
    for (const node of nodes) {
      if (removed.has(node.id)) continue;
      const inDeletedGroup = !!node.parentId && removed.has(node.parentId);
      const owned = traitsOf(node.type).ownedBy;
      const ownerId = owned ? node.data[owned.idField] : undefined;
      const ownerDeleted = typeof ownerId === 'string' && removed.has(ownerId) && nodes.some((n) => n.id === ownerId && n.type === owned?.ownerType);
      if (inDeletedGroup || ownerDeleted) {
        removed.add(node.id);
        grew = true;
      }
    }
  }
  return removed;
}

/** Writes each listed generation node's validation state; keeps node objects that do not change. */
export function revalidate(nodes: ZezazeNode[], edges: readonly ZezazeEdge[], only?: ReadonlySet<string>): ZezazeNode[] {
  let changed = false;
  const out = nodes.map((node) => {
    if ((only && !only.has(node.id)) || !hasGenerationInputs(node.type ?? '')) return node;
    const state = computeValidationState(node.type ?? '', edges, node.id);
    if (node.data.validationState === state) return node;
    changed = true;
    return { ...node, data: { ...node.data, validationState: state } };
  });
  return changed ? out : nodes;
}

/** The assets still waiting for clean-up once these nodes are back (an undo brought them back). */
export function withoutRestored(pending: string[], nodes: readonly ZezazeNode[]): string[] {
  if (pending.length === 0) return pending;
  const back = mediaReferences(nodes);
  return pending.filter((id) => !back.has(id));
}
