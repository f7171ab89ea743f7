// Where a new node goes: next to its source, at the requested point or in the
// visible centre, moved to the nearest free grid point; a node the user or a
// tool adds is then kept where it can be seen; and the columns of shot
// bridges and their drafts beside a storyboard workbench.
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

/** What of the canvas the user sees: its size and the parts drawn over it (minimap, controls, banners), in canvas pixels. */
export interface ShownArea {
  width: number;
  height: number;
  covered: readonly Rect[];
}

/** Room kept between a node placed in view and the canvas's edges or what covers it, in canvas pixels. */
export const inViewClearance = 12;

const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;

const zoomOf = (viewport: Viewport) => Math.max(0.01, viewport.zoom === 0 ? 1 : viewport.zoom);

/** Whether a node at a position is seen whole: inside the shown canvas and clear of what covers it. */
export function seenWhole(position: XY, footprint: Size, viewport: Viewport, area: ShownArea): boolean {
  const z = zoomOf(viewport);
  const r: Rect = { x: position.x * z + viewport.x, y: position.y * z + viewport.y, width: footprint.width * z, height: footprint.height * z };
  const c = inViewClearance;
  if (r.x < c || r.y < c || r.x + r.width > area.width - c || r.y + r.height > area.height - c) return false;
  return !area.covered.some((cover) => overlaps(r, { x: cover.x - c, y: cover.y - c, width: cover.width + 2 * c, height: cover.height + 2 * c }));
}

/**
 * The placed position when the node is seen whole there. Otherwise the nearest free grid point (the free-slot
 * search's rings around the nearest place in view) where it is; the placed position when there is none (the
 * node is larger than the free view, or the view is full), which the caller then brings into view.
 */
export function keepInView(placed: XY, footprint: Size, existingNodes: readonly ZezazeNode[], viewport: Viewport, area: ShownArea, margin = layout.margin): XY {
  const z = zoomOf(viewport);
  const seen = (p: XY) => seenWhole(p, footprint, viewport, area);
  if (seen(placed)) return placed;
  const c = inViewClearance;
  const left = (c - viewport.x) / z;
  const top = (c - viewport.y) / z;
  const right = (area.width - c - viewport.x) / z - footprint.width;
  const bottom = (area.height - c - viewport.y) / z - footprint.height;
  if (right < left || bottom < top) return placed;
  // Only nodes near the view can stand in the way of a place in it.
  const index = indexNodes(existingNodes);
  const shownFlow: Rect = { x: -viewport.x / z - margin, y: -viewport.y / z - margin, width: area.width / z + 2 * margin, height: area.height / z + 2 * margin };
  const obstacles = existingNodes.map((n) => nodeRect(n, index)).filter((r) => overlaps(r, shownFlow));
  const free = (p: XY) => !obstacles.some((o) => collides({ ...p, ...footprint }, o, margin));
  // The search starts from the place in view nearest to where the node would have gone.
  const start = snapPosition({ x: Math.min(Math.max(placed.x, left), right), y: Math.min(Math.max(placed.y, top), bottom) });
  if (seen(start) && free(start)) return start;
  for (let r = 1; r <= ringLimit; r++) {
    for (const offset of ring(r)) {
      const candidate = { x: start.x + layout.grid * offset.x, y: start.y + layout.grid * offset.y };
      if (seen(candidate) && free(candidate)) return candidate;
    }
  }
  return placed;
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
