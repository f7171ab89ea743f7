// The edge router: turns an edge's two end points into a path and a label
// point in the routing mode of the settings (straight, spline, orthogonal, or
// orthogonal around the other nodes). Pure; the edge components memoise it.
import { getBezierPath, Position } from '@xyflow/react';

import { indexNodes, nodeRect } from '../model/geometry';
import type { Rect, XY, ZezazeNode } from '../model/types';

export type RoutingMode = 'straight' | 'spline' | 'orthogonal' | 'smartOrthogonal';

/** Length of the straight piece that leaves and enters a handle. */
export const stubLength = 24;
/** Space kept around a node that an edge routes around. */
export const obstacleMargin = 14;
/** Distance of a lane from the node it passes above or below. */
export const laneClearance = 20;
/** Lane distance from the end heights when no obstacle gives one. */
export const fallbackDistance = 80;
const tolerance = 0.0001;
/** Lane cost: nearness to the middle of the two end heights, then to the source's, then to the target's. */
const laneWeights = { middle: 0.45, source: 0.3, target: 0.25 } as const;

export function normalizeRoutingMode(value: unknown): RoutingMode {
  return value === 'straight' || value === 'orthogonal' || value === 'smartOrthogonal' ? value : 'spline';
}

export interface RoutedPath {
  path: string;
  labelX: number;
  labelY: number;
}

export interface EdgeEnds {
  sourceX: number;
  sourceY: number;
  sourcePosition?: Position;
  targetX: number;
  targetY: number;
  targetPosition?: Position;
}

export interface RouteQuery extends EdgeEnds {
  sourceId: string;
  targetId: string;
  nodes: readonly ZezazeNode[];
  smartAvoidance: boolean;
}

const pathOf = (points: readonly XY[]) => points.map((p, i) => `${i === 0 ? 'M' : 'L'} ${p.x} ${p.y}`).join(' ');

/** The point at half the path's length along its segments. */
function halfway(points: readonly XY[]): XY {
  const lengths = points.slice(1).map((p, i) => Math.hypot(p.x - points[i]!.x, p.y - points[i]!.y));
  let rest = lengths.reduce((a, b) => a + b, 0) / 2;
  for (let i = 0; i < lengths.length; i++) {
    const length = lengths[i]!;
    if (rest <= length && length > 0) {
      const a = points[i]!;
      const b = points[i + 1]!;
      return { x: a.x + ((b.x - a.x) * rest) / length, y: a.y + ((b.y - a.y) * rest) / length };
    }
    rest -= length;
  }
  return points[points.length - 1] ?? { x: 0, y: 0 };
}

const inside = (p: XY, r: Rect) => p.x > r.x && p.x < r.x + r.width && p.y > r.y && p.y < r.y + r.height;

/**
 * The other nodes as rectangles grown by the margin (a node without a measured
 * or numeric style size counts as 240 x 200). A node that holds one of
 * the end points (the group around them) cannot be routed around and is left out.
 */
function obstaclesFor(q: RouteQuery, ends: readonly XY[]): Rect[] {
  const index = indexNodes(q.nodes);
  const out: Rect[] = [];
  for (const node of q.nodes) {
    if (node.id === q.sourceId || node.id === q.targetId || node.hidden) continue;
    const r = nodeRect(node, index);
    const rect = { x: r.x - obstacleMargin, y: r.y - obstacleMargin, width: r.width + 2 * obstacleMargin, height: r.height + 2 * obstacleMargin };
    if (ends.some((p) => inside(p, rect))) continue;
    out.push(rect);
  }
  return out;
}

function segmentCrosses(a: XY, b: XY, r: Rect): boolean {
  const left = r.x + tolerance;
  const right = r.x + r.width - tolerance;
  const top = r.y + tolerance;
  const bottom = r.y + r.height - tolerance;
  if (Math.abs(a.x - b.x) < tolerance) {
    return a.x > left && a.x < right && Math.max(a.y, b.y) > top && Math.min(a.y, b.y) < bottom;
  }
  return a.y > top && a.y < bottom && Math.max(a.x, b.x) > left && Math.min(a.x, b.x) < right;
}

const crossesAny = (points: readonly XY[], obstacles: readonly Rect[]) =>
  points.slice(1).some((b, i) => obstacles.some((r) => segmentCrosses(points[i]!, b, r)));

/** Which way a stub leaves its handle: right +1, left -1, top and bottom along the edge's direction. */
function stubSign(position: Position | undefined, fallback: Position, direction: number): number {
  const side = position ?? fallback;
  if (side === Position.Right) return 1;
  if (side === Position.Left) return -1;
  return direction;
}

/** The six-point path of the orthogonal modes; the smart mode moves its lane off the other nodes. */
export function routeEdge(q: RouteQuery): RoutedPath {
  const { sourceX: sx, sourceY: sy, targetX: tx, targetY: ty } = q;
  const d = tx >= sx ? 1 : -1;
  const sourceStub = sx + stubLength * stubSign(q.sourcePosition, Position.Right, d);
  const targetStub = tx + stubLength * stubSign(q.targetPosition, Position.Left, d);
  const pointsAt = (laneY: number): XY[] => [
    { x: sx, y: sy },
    { x: sourceStub, y: sy },
    { x: sourceStub, y: laneY },
    { x: targetStub, y: laneY },
    { x: targetStub, y: ty },
    { x: tx, y: ty },
  ];
  let lane = (sy + ty) / 2;
  if (q.smartAvoidance) lane = smartLane(q, pointsAt, Math.min(sx, sourceStub, targetStub, tx), Math.max(sx, sourceStub, targetStub, tx));
  const points = pointsAt(lane);
  const label = halfway(points);
  return { path: pathOf(points), labelX: label.x, labelY: label.y };
}

function smartLane(q: RouteQuery, pointsAt: (y: number) => XY[], minX: number, maxX: number): number {
  const { sourceY: sy, targetY: ty } = q;
  const middle = (sy + ty) / 2;
  const cost = (y: number) =>
    laneWeights.middle * Math.abs(y - middle) + laneWeights.source * Math.abs(y - sy) + laneWeights.target * Math.abs(y - ty);
  const obstacles = obstaclesFor(q, [
    { x: q.sourceX, y: sy },
    { x: q.targetX, y: ty },
  ]).filter((r) => r.x < maxX - tolerance && r.x + r.width > minX + tolerance);
  const candidates = [sy, ty, middle];
  for (const r of obstacles) candidates.push(r.y - laneClearance, r.y + r.height + laneClearance);
  const ordered = candidates.map((y, i) => ({ y, i, c: cost(y) })).sort((a, b) => a.c - b.c || a.i - b.i);
  const free = ordered.find(({ y }) => !crossesAny(pointsAt(y), obstacles));
  if (free) return free.y;
  const above = obstacles.length > 0 ? Math.min(...obstacles.map((r) => r.y)) - laneClearance : sy - fallbackDistance;
  const below = obstacles.length > 0 ? Math.max(...obstacles.map((r) => r.y + r.height)) + laneClearance : ty + fallbackDistance;
  return cost(above) <= cost(below) ? above : below;
}

/** The path and label point of an edge in the given mode. */
export function edgePath(mode: RoutingMode, ends: EdgeEnds, context: { sourceId: string; targetId: string; nodes: () => readonly ZezazeNode[] }): RoutedPath {
  const { sourceX, sourceY, targetX, targetY } = ends;
  if (mode === 'straight') {
    return { path: `M ${sourceX} ${sourceY} L ${targetX} ${targetY}`, labelX: (sourceX + targetX) / 2, labelY: (sourceY + targetY) / 2 };
  }
  if (mode === 'orthogonal' || mode === 'smartOrthogonal') {
    const smart = mode === 'smartOrthogonal';
    return routeEdge({ ...ends, sourceId: context.sourceId, targetId: context.targetId, nodes: smart ? context.nodes() : [], smartAvoidance: smart });
  }
  const [path, labelX, labelY] = getBezierPath({
    sourceX,
    sourceY,
    targetX,
    targetY,
    sourcePosition: ends.sourcePosition ?? Position.Right,
    targetPosition: ends.targetPosition ?? Position.Left,
  });
  return { path, labelX, labelY };
}
