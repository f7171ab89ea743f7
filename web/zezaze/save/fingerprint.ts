// Change detection for saves: 32-bit FNV-1a fingerprints of nodes and edges,
// the per-project baseline of what the store last received, and the delta
// between that baseline and the current graph.
import type { EdgeDelta, NodeDelta, ProjectDeltaPayload } from '../../shell/host';
import type { ZezazeEdge, ZezazeNode } from '../model/types';

const fnvOffset = 2166136261;
const fnvPrime = 16777619;

/** FNV-1a over the UTF-16 code units of the text (each unit whole), written in base 36. */
export function fnv1a_base36(text: string): string {
  let hash = fnvOffset;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, fnvPrime);
  }
  return (hash >>> 0).toString(36);
}

/** Keys t, p, d, w, h, pid in this order; absent members are left out, null stays. */
export function nodeFingerprint(node: ZezazeNode): string {
  return fnv1a_base36(
    JSON.stringify({
      t: node.type,
      p: [node.position?.x, node.position?.y],
      d: node.data,
      w: node.width,
      h: node.height,
      pid: node.parentId,
    }),
  );
}

export const edgeFingerprint = (edge: ZezazeEdge) => fnv1a_base36(JSON.stringify(edge));

/** What the store holds of a node beyond its fingerprint: what an update cannot change in place. */
interface StoredNodeShape {
  type: string | undefined;
  hasWidth: boolean;
  hasHeight: boolean;
}

interface Baseline {
  fingerprints: Map<string, string>;
  shapes: Map<string, StoredNodeShape>;
}

const baselines = new Map<string, Baseline>();

const present = (v: unknown) => v !== undefined && v !== null;
const shapeOf = (node: ZezazeNode): StoredNodeShape => ({ type: node.type, hasWidth: present(node.width), hasHeight: present(node.height) });

function baselineOf(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[], nodePrints?: string[], edgePrints?: string[]): Baseline {
  const fingerprints = new Map<string, string>();
  const shapes = new Map<string, StoredNodeShape>();
  nodes.forEach((node, i) => {
    fingerprints.set(`n:${node.id}`, nodePrints?.[i] ?? nodeFingerprint(node));
    shapes.set(node.id, shapeOf(node));
  });
  edges.forEach((edge, i) => fingerprints.set(`e:${edge.id}`, edgePrints?.[i] ?? edgeFingerprint(edge)));
  return { fingerprints, shapes };
}

export function setDeltaBaseline(projectId: string, nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): void {
  baselines.set(projectId, baselineOf(nodes, edges));
}

export function discardDeltaBaseline(projectId: string): void {
  baselines.delete(projectId);
}

export const hasDeltaBaseline = (projectId: string) => baselines.has(projectId);

const orNull = <T>(v: T | undefined | null): T | null => (v === undefined ? null : v);
const dataJson = (data: unknown) => (data === undefined ? '{}' : JSON.stringify(data));

function nodeInsert(node: ZezazeNode): NodeDelta {
  return {
    nodeId: node.id,
    op: 'insert',
    nodeType: node.type,
    positionX: node.position.x,
    positionY: node.position.y,
    width: orNull(node.width),
    height: orNull(node.height),
    parentId: orNull(node.parentId),
    dataJson: dataJson(node.data),
  };
}

function edgeChange(edge: ZezazeEdge, op: 'insert' | 'update'): EdgeDelta {
  return {
    edgeId: edge.id,
    op,
    source: orNull(edge.source),
    target: orNull(edge.target),
    sourceHandle: orNull(edge.sourceHandle),
    targetHandle: orNull(edge.targetHandle),
    type: orNull(edge.type),
    dataJson: dataJson(edge.data),
  };
}

/**
 * An update keeps the stored type and cannot clear a stored size, so a node
 * whose type changed or whose size was removed is replaced (deleted, then
 * inserted) instead; otherwise that change would be lost.
 */
function needsReplacement(stored: StoredNodeShape | undefined, node: ZezazeNode): boolean {
  if (!stored) return false;
  return stored.type !== node.type || (stored.hasWidth && !present(node.width)) || (stored.hasHeight && !present(node.height));
}

export function computeProjectDelta(
  projectId: string,
  nodes: readonly ZezazeNode[],
  edges: readonly ZezazeEdge[],
  updatedAt: number,
): ProjectDeltaPayload | undefined {
  const baseline = baselines.get(projectId);
  if (!baseline) return undefined;
  const { fingerprints } = baseline;
  const inserts: NodeDelta[] = [];
  const updates: NodeDelta[] = [];
  const nodePrints: string[] = [];
  const currentNodes = new Set<string>();
  for (const node of nodes) {
    const print = nodeFingerprint(node);
    nodePrints.push(print);
    currentNodes.add(node.id);
    const stored = fingerprints.get(`n:${node.id}`);
    if (stored === undefined) inserts.push(nodeInsert(node));
    else if (stored !== print) {
      if (needsReplacement(baseline.shapes.get(node.id), node)) updates.push({ nodeId: node.id, op: 'delete' }, nodeInsert(node));
      else {
        updates.push({
          nodeId: node.id,
          op: 'update',
          positionX: node.position.x,
          positionY: node.position.y,
          width: orNull(node.width),
          height: orNull(node.height),
          parentId: orNull(node.parentId),
          parentIdChanged: true,
          dataJson: dataJson(node.data),
        });
      }
    }
  }
  const deletes: NodeDelta[] = [];
  const edgeDeltas: EdgeDelta[] = [];
  const currentEdges = new Set<string>();
  for (const key of fingerprints.keys()) {
    if (key.startsWith('n:') && !currentNodes.has(key.slice(2))) deletes.push({ nodeId: key.slice(2), op: 'delete' });
  }
  const edgePrints: string[] = [];
  for (const edge of edges) {
    currentEdges.add(edge.id);
    const print = edgeFingerprint(edge);
    edgePrints.push(print);
    const stored = fingerprints.get(`e:${edge.id}`);
    if (stored === undefined) edgeDeltas.push(edgeChange(edge, 'insert'));
    else if (stored !== print) edgeDeltas.push(edgeChange(edge, 'update'));
  }
  for (const key of fingerprints.keys()) {
    if (key.startsWith('e:') && !currentEdges.has(key.slice(2))) edgeDeltas.push({ edgeId: key.slice(2), op: 'delete' });
  }
  const nodeDeltas = [...inserts, ...deletes, ...updates];
  if (nodeDeltas.length === 0 && edgeDeltas.length === 0) return undefined;
  baselines.set(projectId, baselineOf(nodes, edges, nodePrints, edgePrints));
  return { projectId, updatedAt, nodeCount: nodes.length, nodeDeltas, edgeDeltas };
}
