// Where a new node goes: next to its source, at the requested point or in the
// visible centre, moved to the nearest free grid point; and the columns of
// shot bridges and their drafts beside a storyboard workbench.
import { defaultNodeSize, layout, nodeTypes } from './catalogue';
import { absolutePosition, collides, indexNodes, nodeRect, nodeSize, snap, snapPosition } from './geometry';
import type { Rect, Size, Viewport, XY, ZezazeNode } from './types';

/** Rings searched around the start point before giving up and going right of everything. */
export const ringLimit = 64;

export interface FreeSlotQuery {
  existingNodes: readonly ZezazeNode[];
  nodeType: string;
  requestedPosition: XY;
  footprint?: Size;
  margin?: number;
}

/** Grid offsets of one ring, cheapest first: near, then right over left, below over above, same row. */
function ringOffsets(r: number): XY[] {
  const offsets: { x: number; y: number; cost: number }[] = [];
  for (let dx = -r; dx <= r; dx++) {
    for (let dy = -r; dy <= r; dy++) {
      if (Math.max(Math.abs(dx), Math.abs(dy)) !== r) continue;
      const cost = 100 * Math.hypot(dx, dy) + (dx < 0 ? 30 : 0) + (dy < 0 ? 10 : 0) + Math.abs(dy);
      offsets.push({ x: dx, y: dy, cost });
    }
  }
  // Array sort is stable: equal costs keep the generation order.
  return offsets.sort((a, b) => a.cost - b.cost);
}

const ringCache: XY[][] = [];
const ring = (r: number) => (ringCache[r] ??= ringOffsets(r));

export function findFreeSlot({ existingNodes, nodeType, requestedPosition, footprint, margin = layout.margin }: FreeSlotQuery): XY {
  const start = snapPosition(requestedPosition);
  if (existingNodes.length === 0) return start;
  const size = footprint ?? defaultNodeSize(nodeType);
  const index = indexNodes(existingNodes);
  const obstacles: Rect[] = existingNodes.map((n) => nodeRect(n, index));
  const free = (p: XY) => {
    const rect = { ...p, ...size };
    return !obstacles.some((o) => collides(rect, o, margin));
  };
  if (free(start)) return start;
  for (let r = 1; r <= ringLimit; r++) {
    for (const offset of ring(r)) {
      const candidate = { x: start.x + layout.grid * offset.x, y: start.y + layout.grid * offset.y };
      if (free(candidate)) return candidate;
    }
  }
  const right = Math.max(...obstacles.map((o) => o.x + o.width));
  const top = Math.min(...obstacles.map((o) => o.y));
  return snapPosition({ x: right + layout.margin, y: top });
}

export interface PlacementQuery {
  nodeType: string;
  requestedPosition?: XY;
  sourceNode?: ZezazeNode;
  existingNodes: readonly ZezazeNode[];
  viewport?: Viewport;
  viewportSize?: Size;
  footprint?: Size;
}

export function placeNewNode(q: PlacementQuery): XY {
  const index = indexNodes(q.existingNodes);
  if (q.nodeType === nodeTypes.shotBridge && q.sourceNode?.type === nodeTypes.productionTable) {
    return shotBridgePosition(q.sourceNode, q.existingNodes);
  }
  let start: XY = { x: 0, y: 0 };
  if (q.requestedPosition) start = q.requestedPosition;
  else if (q.sourceNode) {
    const at = absolutePosition(q.sourceNode, index);
    start = { x: at.x + nodeSize(q.sourceNode).width + layout.sourceGap, y: at.y };
  } else if (q.viewport && q.viewportSize && q.viewportSize.width > 0 && q.viewportSize.height > 0) {
    const z = Math.max(0.01, q.viewport.zoom === 0 ? 1 : q.viewport.zoom);
    start = { x: (-q.viewport.x + q.viewportSize.width / 2) / z, y: (-q.viewport.y + q.viewportSize.height / 2) / z };
  }
  return findFreeSlot({ existingNodes: q.existingNodes, nodeType: q.nodeType, requestedPosition: start, footprint: q.footprint });
}

const workbenchFallback = { width: 720, height: 460 };

export function shotBridgePosition(workbench: ZezazeNode, nodes: readonly ZezazeNode[], bridgeHeight = 160): XY {
  const index = indexNodes(nodes);
  const at = absolutePosition(workbench, index);
  const width = workbench.measured?.width ?? workbenchFallback.width;
  const height = workbench.measured?.height ?? workbenchFallback.height;
  const x = snap(at.x + width + layout.sourceGap);
  const bridges = nodes
    .filter((n) => n.type === nodeTypes.shotBridge && n.data.workbenchNodeId === workbench.id)
    .sort((a, b) => a.position.y - b.position.y);
  const lowest = bridges[bridges.length - 1];
  if (!lowest) return { x, y: snap(at.y + height / 2 - bridgeHeight / 2) };
  return { x, y: snap(lowest.position.y + nodeSize(lowest).height + layout.margin) };
}

export function draftPositionBesideBridge(
  bridge: ZezazeNode,
  workbench: ZezazeNode,
  bridgeColumnWidth = 240,
  nodes: readonly ZezazeNode[] = [bridge, workbench],
): XY {
  const index = indexNodes(nodes);
  const wb = absolutePosition(workbench, index);
  const br = absolutePosition(bridge, index);
  const width = workbench.measured?.width ?? workbenchFallback.width;
  return {
    x: snap(wb.x + width + layout.sourceGap + bridgeColumnWidth + layout.sourceGap),
    y: snap(br.y + nodeSize(bridge).height / 2 - 250),
  };
}

/** The names the production documents use. */
export const placeNextShotBridge = shotBridgePosition;
export const placeBesideBridge = draftPositionBesideBridge;
