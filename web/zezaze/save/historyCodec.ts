// The stored form of the undo history: the oldest kept snapshot as a base and
// every snapshot as a diff against it, 12 steps each way. Node diffs also keep
// the node's type, position, size and parent, so undo after reopening puts
// nodes back where and as they were; documents without them still read.
import { imageResultType } from '../model/catalogue';
import { isRecord, type GraphSnapshot, type ZezazeEdge, type ZezazeNode } from '../model/types';

/** Steps kept on disk each way; the canvas keeps 50 in memory. */
export const storedHistorySteps = 12;
export const historyDocumentVersion = 2;

export interface NodeDiff {
  nodeId: string;
  type: 'added' | 'modified' | 'removed';
  data?: unknown;
  nodeType?: string;
  position?: { x: number; y: number };
  width?: number | null;
  height?: number | null;
  parentId?: string | null;
}

export interface EdgeDiff {
  edgeId: string;
  type: 'added' | 'modified' | 'removed';
  data?: unknown;
}

export interface GraphDiff {
  nodes: NodeDiff[];
  edges: EdgeDiff[];
}

export interface EncodedHistory {
  version: 2;
  base: GraphSnapshot;
  past: GraphDiff[];
  future: GraphDiff[];
}

const ignoredDataKeys = new Set(['id', 'type', 'position', 'measured']);
const ignoredEdgeKeys = new Set(['id', 'source', 'target', 'type']);

/** Same number of keys and every value identical (no deep comparison), some keys ignored. */
function shallowEqual(a: unknown, b: unknown, ignored: ReadonlySet<string>): boolean {
  if (a === b) return true;
  if (!isRecord(a) || !isRecord(b)) return false;
  const aKeys = Object.keys(a).filter((k) => !ignored.has(k));
  const bKeys = Object.keys(b).filter((k) => !ignored.has(k));
  if (aKeys.length !== bKeys.length) return false;
  return aKeys.every((k) => Object.is(a[k], b[k]));
}

const samePlace = (a: ZezazeNode, b: ZezazeNode) =>
  a.type === b.type &&
  a.position?.x === b.position?.x &&
  a.position?.y === b.position?.y &&
  (a.width ?? null) === (b.width ?? null) &&
  (a.height ?? null) === (b.height ?? null) &&
  (a.parentId ?? null) === (b.parentId ?? null);

function nodeEntry(node: ZezazeNode, type: 'added' | 'modified'): NodeDiff {
  return {
    nodeId: node.id,
    type,
    data: node.data,
    nodeType: node.type,
    position: node.position,
    width: node.width ?? null,
    height: node.height ?? null,
    parentId: node.parentId ?? null,
  };
}

interface IndexedBase {
  base: GraphSnapshot;
  nodes: Map<string, ZezazeNode>;
  edges: Map<string, ZezazeEdge>;
}

function diffAgainst({ base, nodes: baseNodes, edges: baseEdges }: IndexedBase, snapshot: GraphSnapshot): GraphDiff {
  const nodes: NodeDiff[] = [];
  const edges: EdgeDiff[] = [];
  const seenNodes = new Set<string>();
  for (const node of snapshot.nodes) {
    seenNodes.add(node.id);
    const was = baseNodes.get(node.id);
    if (!was) nodes.push(nodeEntry(node, 'added'));
    else if (was !== node && (!shallowEqual(was.data, node.data, ignoredDataKeys) || !samePlace(was, node))) {
      nodes.push(nodeEntry(node, 'modified'));
    }
  }
  for (const node of base.nodes) if (!seenNodes.has(node.id)) nodes.push({ nodeId: node.id, type: 'removed' });
  const seenEdges = new Set<string>();
  for (const edge of snapshot.edges) {
    seenEdges.add(edge.id);
    const was = baseEdges.get(edge.id);
    if (!was) edges.push({ edgeId: edge.id, type: 'added', data: edge });
    else if (!shallowEqual(was, edge, ignoredEdgeKeys)) edges.push({ edgeId: edge.id, type: 'modified', data: edge });
  }
  for (const edge of base.edges) if (!seenEdges.has(edge.id)) edges.push({ edgeId: edge.id, type: 'removed' });
  return { nodes, edges };
}

const emptyGraph = (): GraphSnapshot => ({ nodes: [], edges: [] });

// The JSON text of each record is kept per record object (records are never
// changed in place), so writing a whole snapshot again joins stored texts.
const recordTexts = new WeakMap<object, string>();

function recordText(record: object): string {
  let text = recordTexts.get(record);
  if (text === undefined) {
    text = JSON.stringify(record) ?? 'null';
    recordTexts.set(record, text);
  }
  return text;
}

/** JSON text of a snapshot, the same as JSON.stringify gives for {nodes, edges}. */
export function snapshotText(snapshot: GraphSnapshot): string {
  const list = (items: readonly object[]) => `[${items.map((item) => (item && typeof item === 'object' ? recordText(item) : JSON.stringify(item) ?? 'null')).join(',')}]`;
  return `{"nodes":${list(snapshot.nodes)},"edges":${list(snapshot.edges)}}`;
}

export function capHistory<T>(past: readonly T[], future: readonly T[]): { past: T[]; future: T[] } {
  return { past: past.slice(-storedHistorySteps), future: future.slice(-storedHistorySteps) };
}

// A snapshot's diff is kept with the base it was taken against, so a history
// encoded step by step beforehand is written at once.
const diffs = new WeakMap<GraphSnapshot, { base: GraphSnapshot; diff: GraphDiff }>();

/** The base of a history and a diff of one of its snapshots against it (the base indexed on first need). */
function differ(base: GraphSnapshot) {
  let indexed: IndexedBase | undefined;
  return (snapshot: GraphSnapshot): GraphDiff => {
    const kept = diffs.get(snapshot);
    if (kept?.base === base) return kept.diff;
    indexed ??= { base, nodes: new Map(base.nodes.map((n) => [n.id, n])), edges: new Map(base.edges.map((e) => [e.id, e])) };
    const diff = diffAgainst(indexed, snapshot);
    diffs.set(snapshot, { base, diff });
    return diff;
  };
}

export function encodeProjectHistory(past: readonly GraphSnapshot[], future: readonly GraphSnapshot[]): EncodedHistory {
  if (past.length === 0 && future.length === 0) return { version: 2, base: emptyGraph(), past: [], future: [] };
  const base = past[0] ?? emptyGraph();
  const diffOf = differ(base);
  return { version: 2, base, past: past.map(diffOf), future: future.map(diffOf) };
}

/** Records whose texts one step of `historyTextSteps` writes. */
const recordsPerStep = 200;

/**
 * The costly part of a history's text in small steps (a snapshot's diff, the
 * texts of a run of records), each kept, so the work can be spread over
 * several tasks; writing the text afterwards joins what the steps left.
 * `wholeSnapshots` are the ones the text holds whole besides the base.
 */
export function* historyTextSteps(past: readonly GraphSnapshot[], future: readonly GraphSnapshot[], wholeSnapshots: readonly GraphSnapshot[] = []): Generator<void> {
  const whole = [...wholeSnapshots];
  if (past.length > 0 || future.length > 0) {
    const base = past[0] ?? emptyGraph();
    const diffOf = differ(base);
    for (const snapshot of [...past, ...future]) {
      diffOf(snapshot);
      yield;
    }
    whole.unshift(base);
  }
  for (const snapshot of whole) {
    for (const items of [snapshot.nodes, snapshot.edges] as readonly object[][]) {
      for (let from = 0; from < items.length; from += recordsPerStep) {
        for (const item of items.slice(from, from + recordsPerStep)) if (item && typeof item === 'object') recordText(item);
        yield;
      }
    }
  }
}

class BadDiff extends Error {}

function applyDiff(base: GraphSnapshot, diff: unknown): GraphSnapshot {
  if (!isRecord(diff) || !Array.isArray(diff.nodes) || !Array.isArray(diff.edges)) throw new BadDiff();
  const nodes = new Map(base.nodes.map((n) => [n.id, n]));
  for (const entry of diff.nodes) {
    if (!isRecord(entry) || typeof entry.nodeId !== 'string') throw new BadDiff();
    const id = entry.nodeId;
    if (entry.type === 'removed') {
      nodes.delete(id);
      continue;
    }
    if (entry.type !== 'added' && entry.type !== 'modified') throw new BadDiff();
    const was = nodes.get(id);
    const node: ZezazeNode = was
      ? { ...was, data: entry.data as ZezazeNode['data'] }
      : { id, type: imageResultType(), position: { x: 0, y: 0 }, data: entry.data as ZezazeNode['data'] };
    if (typeof entry.nodeType === 'string') node.type = entry.nodeType;
    if (isRecord(entry.position) && typeof entry.position.x === 'number' && typeof entry.position.y === 'number') {
      node.position = { x: entry.position.x, y: entry.position.y };
    }
    for (const key of ['width', 'height'] as const) {
      if (typeof entry[key] === 'number') node[key] = entry[key] as number;
      else if (entry[key] === null) delete node[key];
    }
    if (typeof entry.parentId === 'string') node.parentId = entry.parentId;
    else if (entry.parentId === null) delete node.parentId;
    nodes.set(id, node);
  }
  const edges = new Map(base.edges.map((e) => [e.id, e]));
  for (const entry of diff.edges) {
    if (!isRecord(entry) || typeof entry.edgeId !== 'string') throw new BadDiff();
    if (entry.type === 'removed') {
      edges.delete(entry.edgeId);
      continue;
    }
    if (entry.type !== 'added' && entry.type !== 'modified') throw new BadDiff();
    const was = edges.get(entry.edgeId);
    const data = isRecord(entry.data) ? entry.data : {};
    edges.set(entry.edgeId, (was ? { ...was, ...data } : data) as ZezazeEdge);
  }
  return { nodes: [...nodes.values()], edges: [...edges.values()] };
}

export interface DecodedHistory {
  past: GraphSnapshot[];
  future: GraphSnapshot[];
}

/** The snapshots of a stored history, or undefined when the document is not one this codec reads. */
export function decodeProjectHistory(value: unknown): DecodedHistory | undefined {
  if (!isRecord(value) || (!Array.isArray(value.past) && !Array.isArray(value.future))) return undefined;
  const past = Array.isArray(value.past) ? value.past : [];
  const future = Array.isArray(value.future) ? value.future : [];
  // Older documents held whole snapshots.
  if (past.length > 0 && isRecord(past[0]) && !('version' in value)) {
    return { past: past as GraphSnapshot[], future: future as GraphSnapshot[] };
  }
  if (value.version !== historyDocumentVersion) return undefined;
  const rawBase = isRecord(value.base) ? value.base : {};
  const base: GraphSnapshot = {
    nodes: Array.isArray(rawBase.nodes) ? (rawBase.nodes as ZezazeNode[]) : [],
    edges: Array.isArray(rawBase.edges) ? (rawBase.edges as ZezazeEdge[]) : [],
  };
  try {
    return { past: past.map((d) => applyDiff(base, d)), future: future.map((d) => applyDiff(base, d)) };
  } catch (error) {
    if (error instanceof BadDiff) return undefined;
    throw error;
  }
}
