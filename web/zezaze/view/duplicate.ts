// Duplicating nodes (Ctrl+D, paste, Alt-drag): copies with their generation
// state cleared, placed at an offset where they stay clear of the other nodes,
// with the edges between them made again by the relationship rules. The whole
// duplication is one change of the canvas store.
import { createNode, isKnownNodeType, type NodeTypeString } from '../model/catalogue';
import { absolutePosition, collides, indexNodes, nodeRect, nodeSize } from '../model/geometry';
import { placeNewNode } from '../model/placement';
import { relationsOf } from '../model/relationships';
import type { NodeData, Rect, XY, ZezazeEdge, ZezazeNode } from '../model/types';
import { useZezazeStore, type NodeConnection } from '../store/zezazeStore';

/** Offsets tried first, in order. */
export const preferredOffsets: readonly XY[] = [
  { x: 44, y: 30 },
  { x: 72, y: 8 },
  { x: 18, y: 68 },
  { x: 96, y: 42 },
];
/** Then (24 + 26 j, 16 + 18 j) for j = 1..16. */
export const fallbackSteps = 16;
/** A copy counts as clear of a node when it keeps this far from it. */
export const clearance = 18;
/** Each duplication since the view opened shifts the next one by this much more. */
export const iterationShift: XY = { x: 8, y: 6 };

const generationCleared = {
  isGenerating: false,
  generationStartedAt: null,
  generationJobId: null,
  generationProviderId: null,
  generationClientSessionId: null,
  generationError: null,
  generationErrorDetails: null,
};

/** A deep copy of a node's data without its generation state. */
export function copiedData(data: NodeData): NodeData {
  const copy = structuredClone(data) as NodeData;
  for (const [key, value] of Object.entries(generationCleared)) if (key in copy) copy[key] = value;
  delete copy.generationStoryboardMetadata;
  delete copy.generationDebugContext;
  return copy;
}

/** The first offset at which no shifted copy comes within the clearance of an existing node. */
export function chooseOffset(copies: readonly Rect[], existing: readonly Rect[], shift: XY): XY {
  const candidates = [...preferredOffsets];
  for (let j = 1; j <= fallbackSteps; j++) candidates.push({ x: 24 + 26 * j, y: 16 + 18 * j });
  const free = (o: XY) =>
    copies.every((c) => {
      const moved = { ...c, x: c.x + o.x + shift.x, y: c.y + o.y + shift.y };
      return !existing.some((e) => collides(moved, e, clearance));
    });
  return candidates.find(free) ?? preferredOffsets[0]!;
}

export interface DuplicateOptions {
  /** Nodes to copy from instead of the canvas's own (the node clipboard's copies). */
  sources?: readonly ZezazeNode[];
  sourceEdges?: readonly ZezazeEdge[];
  offset?: XY;
  /** Exactly at the sources' places: no offset, no free-slot search (Alt-drag). */
  inPlace?: boolean;
  /** Shift by the number of duplications done (default on). */
  iterate?: boolean;
  select?: boolean;
  asDragStart?: boolean;
  zIndex?: number;
}

/** Counts the duplications of one canvas view. */
export interface DuplicateCounter {
  count: number;
}

/** Copies the listed nodes and the edges between them; answers source id to copy id. */
export function duplicateNodes(ids: readonly string[], counter: DuplicateCounter, options: DuplicateOptions = {}): Map<string, string> {
  const store = useZezazeStore.getState();
  const pool = options.sources ?? store.nodes;
  const byId = indexNodes(pool);
  const sources = [...new Set(ids)].map((id) => byId.get(id)).filter((n): n is ZezazeNode => !!n && isKnownNodeType(n.type));
  const result = new Map<string, string>();
  if (sources.length === 0) return result;
  const poolIndex = indexNodes(pool);
  const canvasIndex = indexNodes(store.nodes);
  const existing = store.nodes.map((n) => nodeRect(n, canvasIndex));
  const iterate = options.iterate !== false && !options.inPlace;
  const shift = iterate ? { x: iterationShift.x * counter.count, y: iterationShift.y * counter.count } : { x: 0, y: 0 };
  const places = sources.map((n) => nodeRect(n, poolIndex));
  const offset = options.inPlace ? { x: 0, y: 0 } : (options.offset ?? chooseOffset(places, existing, shift));
  if (iterate) counter.count += 1;

  const placed: ZezazeNode[] = [...store.nodes];
  const copies = sources.map((source, i) => {
    const at = options.inPlace ? absolutePosition(source, poolIndex) : { x: places[i]!.x + offset.x + shift.x, y: places[i]!.y + offset.y + shift.y };
    const size = nodeSize(source);
    const position = options.inPlace ? at : placeNewNode({ nodeType: source.type!, requestedPosition: at, existingNodes: placed, footprint: size });
    const copy: ZezazeNode = { ...createNode(source.type as NodeTypeString, position, copiedData(source.data)), ...sizeOf(source) };
    if (options.zIndex !== undefined) copy.zIndex = options.zIndex;
    placed.push(copy);
    result.set(source.id, copy.id);
    return copy;
  });

  const edges = options.sourceEdges ?? store.edges;
  const connections: NodeConnection[] = edges
    .filter((e) => result.has(e.source) && result.has(e.target))
    .map((e) => ({
      source: result.get(e.source)!,
      target: result.get(e.target)!,
      role: relationsOf(e)[0]?.role,
      slotKind: e.data?.inputSlot?.kind,
      sourceHandle: e.sourceHandle,
      targetHandle: e.targetHandle,
    }));
  const first = copies[0]!;
  store.insertNodes(copies, connections, { selectId: options.select === false ? undefined : first.id, asDragStart: options.asDragStart });
  return result;
}

/** The source's own size (fields and style), so the copy looks the same. */
function sizeOf(source: ZezazeNode): Partial<ZezazeNode> {
  const out: Partial<ZezazeNode> = {};
  if (source.width !== undefined) out.width = source.width;
  if (source.height !== undefined) out.height = source.height;
  const style = source.style ?? {};
  if (style.width !== undefined || style.height !== undefined) out.style = { width: style.width, height: style.height };
  return out;
}
