// Media references on their way to and from the store: local export paths are
// removed from node data, and every media URL is written once into the
// history's image pool, the nodes naming it as "__img_ref__:<index>".
import { frameMediaFields, mediaFields, type MediaFallback } from '../model/mediaFields';
import type { ProjectHistory } from '../projects/document';
import { isRecord, type GraphSnapshot, type NodeData, type ZezazeNode } from '../model/types';

export const poolReferencePrefix = '__img_ref__:';

type Fallback = MediaFallback;

/** Maps a media value; answers undefined when the value stays as it is, null when it has to fall back. */
type MapValue = (value: string) => string | null | undefined;

function mapFields(record: Record<string, unknown>, fields: readonly (readonly [string, Fallback])[], map: MapValue): Record<string, unknown> {
  let out: Record<string, unknown> | undefined;
  for (const [key, fallback] of fields) {
    if (!(key in record)) continue;
    const value = record[key];
    if (typeof value !== 'string' || value === '') continue;
    const mapped = map(value);
    if (mapped === undefined) continue;
    out ??= { ...record };
    if (mapped !== null) out[key] = mapped;
    else if (fallback === 'null') out[key] = null;
    else if (fallback === 'empty') out[key] = '';
    else delete out[key];
  }
  return out ?? record;
}

function mapData(data: NodeData, map: MapValue): NodeData {
  let out = mapFields(data, mediaFields, map);
  if (Array.isArray(data.audioUrls)) {
    let changed = false;
    const urls = data.audioUrls.map((element) => {
      if (typeof element !== 'string' || element === '') return element;
      const mapped = map(element);
      if (mapped === undefined) return element;
      changed = true;
      return mapped === null || mapped === '' ? element : mapped;
    });
    if (changed) out = { ...(out === data ? { ...data } : out), audioUrls: urls };
  }
  if (Array.isArray(data.frames)) {
    let changed = false;
    const frames = data.frames.map((frame) => {
      if (!isRecord(frame)) return frame;
      const mapped = mapFields(frame, frameMediaFields, map);
      if (mapped !== frame) changed = true;
      return mapped;
    });
    if (changed) out = { ...(out === data ? { ...data } : out), frames };
  }
  return out;
}

/** Applies a node mapping to the current nodes, the history and the agent change, once per node object. */
function mapProjectNodes(
  nodes: readonly ZezazeNode[],
  history: ProjectHistory,
  mapNode: (node: ZezazeNode) => ZezazeNode,
): { nodes: ZezazeNode[]; history: ProjectHistory } {
  const done = new WeakMap<ZezazeNode, ZezazeNode>();
  const once = (node: ZezazeNode) => {
    let mapped = done.get(node);
    if (!mapped) {
      mapped = isRecord(node) ? mapNode(node) : node;
      done.set(node, mapped);
    }
    return mapped;
  };
  const list = (items: readonly ZezazeNode[]): ZezazeNode[] => (Array.isArray(items) ? items.map(once) : []);
  const snapshot = (s: GraphSnapshot): GraphSnapshot => (isRecord(s) ? { ...s, nodes: list(s.nodes) } : s);
  const mappedNodes = list(nodes);
  const past = (history.past ?? []).map(snapshot);
  const future = (history.future ?? []).map(snapshot);
  const change = history.agentChange;
  const agentChange = change ? { ...change, before: snapshot(change.before), after: snapshot(change.after) } : undefined;
  return { nodes: mappedNodes, history: { past, future, ...(agentChange ? { agentChange } : {}) } };
}

const lastSegment = (path: unknown) => {
  if (typeof path !== 'string') return undefined;
  const parts = path.split(/[\\/]/).map((p) => p.trim()).filter(Boolean);
  return parts[parts.length - 1];
};
const trimmedText = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);

function stripLocalExport(value: unknown): unknown {
  if (!isRecord(value) || !('path' in value)) return value;
  const { path, ...rest } = value;
  const fileName = trimmedText(value.fileName) !== undefined ? value.fileName : lastSegment(path);
  if (fileName === undefined) delete rest.fileName;
  else rest.fileName = fileName;
  return rest;
}

function stripHandoffExport(value: unknown): unknown {
  if (!isRecord(value) || !('directory' in value || 'manifestPath' in value || 'markdownPath' in value)) return value;
  const { directory, manifestPath: _m, markdownPath: _k, ...rest } = value;
  return { ...rest, packageName: trimmedText(value.packageName) ?? lastSegment(directory) ?? 'handoff-package' };
}

function stripNodeExportPaths(node: ZezazeNode): ZezazeNode {
  const data = node.data;
  if (!isRecord(data) || !('lastLocalExport' in data || 'lastLocalExports' in data || 'lastHandoffExport' in data)) return node;
  const out: NodeData = { ...data };
  if ('lastLocalExport' in data) out.lastLocalExport = stripLocalExport(data.lastLocalExport);
  if (Array.isArray(data.lastLocalExports)) out.lastLocalExports = data.lastLocalExports.map(stripLocalExport);
  if ('lastHandoffExport' in data) out.lastHandoffExport = stripHandoffExport(data.lastHandoffExport);
  return { ...node, data: out };
}

/**
 * The pooled form of a node from an earlier save, with the references it got.
 * A node whose media take the same references again reuses that object, so its
 * fingerprint and stored text are not computed again.
 */
const pooledBefore = new WeakMap<ZezazeNode, { pooled: ZezazeNode; refs: (string | null)[] }>();

const sameRefs = (a: (string | null)[], b: (string | null)[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** Pools media for one save: a fresh pool, filled in traversal order. Export paths are removed first. */
export function poolMediaUrls(nodes: readonly ZezazeNode[], history: ProjectHistory) {
  const pool: string[] = [];
  const indexOf = new Map<string, number>();
  const map: MapValue = (value) => {
    if (value.startsWith('blob:')) return null;
    let index = indexOf.get(value);
    if (index === undefined) {
      index = pool.length;
      pool.push(value);
      indexOf.set(value, index);
    }
    return `${poolReferencePrefix}${index}`;
  };
  const pooled = mapProjectNodes(nodes, history, (node) => {
    const stripped = stripNodeExportPaths(node);
    if (!isRecord(stripped.data)) return stripped;
    const refs: (string | null)[] = [];
    mapData(stripped.data, (value) => {
      refs.push(map(value) ?? null);
      return undefined;
    });
    const earlier = pooledBefore.get(node);
    if (earlier && sameRefs(earlier.refs, refs)) return earlier.pooled;
    const data = refs.length === 0 ? stripped.data : mapData(stripped.data, map);
    const result = data === stripped.data ? stripped : { ...stripped, data };
    pooledBefore.set(node, { pooled: result, refs });
    return result;
  });
  return { ...pooled, pool };
}

/** Turns pool references back into URLs; an index past the pool falls back, a bad number stays as it is. */
export function resolvePooledMediaUrls(nodes: readonly ZezazeNode[], history: ProjectHistory, pool: readonly unknown[]) {
  const map: MapValue = (value) => {
    if (!value.startsWith(poolReferencePrefix)) return undefined;
    const index = Number(value.slice(poolReferencePrefix.length));
    if (!Number.isFinite(index) || index < 0) return undefined;
    const entry = pool[index];
    return typeof entry === 'string' ? entry : null;
  };
  return mapProjectNodes(nodes, history, (node) => {
    const stripped = stripNodeExportPaths(node);
    if (!isRecord(stripped.data)) return stripped;
    const data = mapData(stripped.data, map);
    return data === stripped.data ? stripped : { ...stripped, data };
  });
}
