// Change detection for saves: 32-bit FNV-1a fingerprints of nodes and edges,
// the per-project baseline of what the store last received, and the delta
// between that baseline and the current graph.
import type { EdgeDelta, NodeDelta, ProjectDeltaPayload } from '../../shell/host';
import { fnv1a32 } from '../../shell/text/fnv1a';
import type { ZezazeEdge, ZezazeNode } from '../model/types';

/** FNV-1a over the UTF-16 code units of the text (each unit whole), written in base 36. */
export function fnv1a_base36(text: string): string {
  return fnv1a32(text).toString(36);
}

// Records are never changed in place (the canvas store replaces them), so a
// fingerprint is computed once per record object: a save after a one-node
// change hashes that node only.
const nodePrintCache = new WeakMap<ZezazeNode, string>();
const edgePrintCache = new WeakMap<ZezazeEdge, string>();

/** A member of the fingerprint object as JSON.stringify writes it; absent members are left out. */
const member = (key: string, value: unknown) => (value === undefined ? '' : `,"${key}":${JSON.stringify(value) ?? 'null'}`);
const coordinate = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : JSON.stringify(v ?? null) ?? 'null');

/**
 * The JSON text of {t: type, p: [x, y], d: data, w: width, h: height, pid: parentId}
 * in that key order, absent members left out and null kept; written piece by
 * piece because it is the hot part of every save.
 */
export function nodeFingerprintText(node: ZezazeNode): string {
  const type = node.type === undefined ? '' : `"t":${JSON.stringify(node.type)},`;
  const head = `{${type}"p":[${coordinate(node.position?.x)},${coordinate(node.position?.y)}]`;
  return `${head}${member('d', node.data)}${member('w', node.width)}${member('h', node.height)}${member('pid', node.parentId)}}`;
}

export function nodeFingerprint(node: ZezazeNode): string {
  let print = nodePrintCache.get(node);
  if (print === undefined) {
    print = fnv1a_base36(nodeFingerprintText(node));
    nodePrintCache.set(node, print);
  }
  return print;
}

export function edgeFingerprint(edge: ZezazeEdge): string {
  let print = edgePrintCache.get(edge);
  if (print === undefined) {
    print = fnv1a_base36(JSON.stringify(edge));
    edgePrintCache.set(edge, print);
  }
  return print;
}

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

function baselineOf(nodes: readonly ZezazeNode[], edges: readonly ZezazeEdge[]): Baseline {
  const fingerprints = new Map<string, string>();
  const shapes = new Map<string, StoredNodeShape>();
  nodes.forEach((node) => {
    fingerprints.set(`n:${node.id}`, nodeFingerprint(node));
    shapes.set(node.id, shapeOf(node));
  });
  edges.forEach((edge) => fingerprints.set(`e:${edge.id}`, edgeFingerprint(edge)));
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
  const { fingerprints, shapes } = baseline;
  const inserts: NodeDelta[] = [];
  const updates: NodeDelta[] = [];
  /** Baseline entries that change when the delta is sent: key, new fingerprint (undefined: removed). */
  const moves: [string, string | undefined, ZezazeNode?][] = [];
  const currentNodes = new Set<string>();
  for (const node of nodes) {
    const print = nodeFingerprint(node);
    currentNodes.add(node.id);
    const key = `n:${node.id}`;
    const stored = fingerprints.get(key);
    if (stored === print) continue;
    moves.push([key, print, node]);
    if (stored === undefined) inserts.push(nodeInsert(node));
    else if (needsReplacement(shapes.get(node.id), node)) updates.push({ nodeId: node.id, op: 'delete' }, nodeInsert(node));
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
  const deletes: NodeDelta[] = [];
  const edgeDeltas: EdgeDelta[] = [];
  const currentEdges = new Set<string>();
  for (const edge of edges) {
    currentEdges.add(edge.id);
    const print = edgeFingerprint(edge);
    const key = `e:${edge.id}`;
    const stored = fingerprints.get(key);
    if (stored === print) continue;
    moves.push([key, print]);
    edgeDeltas.push(edgeChange(edge, stored === undefined ? 'insert' : 'update'));
  }
  for (const key of fingerprints.keys()) {
    const id = key.slice(2);
    if (key.startsWith('n:') ? currentNodes.has(id) : currentEdges.has(id)) continue;
    moves.push([key, undefined]);
    if (key.startsWith('n:')) deletes.push({ nodeId: id, op: 'delete' });
    else edgeDeltas.push({ edgeId: id, op: 'delete' });
  }
  const nodeDeltas = [...inserts, ...deletes, ...updates];
  if (nodeDeltas.length === 0 && edgeDeltas.length === 0) return undefined;
  // The baseline becomes the current graph; only the entries that changed are touched.
  for (const [key, print, node] of moves) {
    if (print === undefined) {
      fingerprints.delete(key);
      if (key.startsWith('n:')) shapes.delete(key.slice(2));
    } else {
      fingerprints.set(key, print);
      if (node) shapes.set(node.id, shapeOf(node));
    }
  }
  return { projectId, updatedAt, nodeCount: nodes.length, nodeDeltas, edgeDeltas };
}
