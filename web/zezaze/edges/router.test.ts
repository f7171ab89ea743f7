// The edge router's geometry: the orthogonal path and its label, the smart
// lane around other nodes, and the mode read from the settings.
import { Position } from '@xyflow/react';
import { describe, expect, it } from 'vitest';

import type { ZezazeNode } from '../model/types';
import { edgePath, normalizeRoutingMode, routeEdge } from './router';

const box = (id: string, x: number, y: number, width = 100, height = 40, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  id,
  type: 'textNode',
  position: { x, y },
  data: {},
  measured: { width, height },
  ...extra,
});

const ends = { sourceX: 0, sourceY: 0, sourcePosition: Position.Right, targetX: 200, targetY: 100, targetPosition: Position.Left };
const laneOf = (path: string) => Number(/^M \S+ \S+ L \S+ \S+ L \S+ (\S+)/.exec(path)![1]);

describe('edge router', () => {
  it('runs an orthogonal edge through its stubs and the middle lane, label at half its length', () => {
    const routed = routeEdge({ ...ends, sourceId: 'a', targetId: 'b', nodes: [], smartAvoidance: false });
    expect(routed.path).toBe('M 0 0 L 24 0 L 24 50 L 176 50 L 176 100 L 200 100');
    expect([routed.labelX, routed.labelY]).toEqual([100, 50]);
  });

  it('defaults the sides to right and left and points top and bottom stubs along the edge', () => {
    expect(routeEdge({ sourceX: 0, sourceY: 0, targetX: 200, targetY: 100, sourceId: 'a', targetId: 'b', nodes: [], smartAvoidance: false }).path).toBe(
      'M 0 0 L 24 0 L 24 50 L 176 50 L 176 100 L 200 100',
    );
    // Leftwards, from a bottom handle into a top handle: both stubs follow the direction (-1).
    const back = routeEdge({ sourceX: 200, sourceY: 0, sourcePosition: Position.Bottom, targetX: 0, targetY: 100, targetPosition: Position.Top, sourceId: 'a', targetId: 'b', nodes: [], smartAvoidance: false });
    expect(back.path).toBe('M 200 0 L 176 0 L 176 50 L -24 50 L -24 100 L 0 100');
  });

  it('moves the smart lane to the cheapest free candidate when a node lies across the middle', () => {
    const across = box('x', 60, 30, 80, 40); // grown by 14: 46..154 x 16..84, across y = 50
    const nodes = [box('a', -100, -20), box('b', 200, 80), across];
    const routed = routeEdge({ ...ends, sourceId: 'a', targetId: 'b', nodes, smartAvoidance: true });
    // Candidates by cost: 50 (blocked), 0 and 100 (the end heights, both free); 0 is cheaper (0.3 vs 0.25 weight).
    expect(laneOf(routed.path)).toBe(0);

    // When the end heights are blocked too, the lane passes 20 px above or below the node.
    const tall = box('t', 60, -40, 80, 180); // grown: 46..154 x -54..154
    const detour = routeEdge({ ...ends, sourceId: 'a', targetId: 'b', nodes: [box('a', -100, -20), box('b', 200, 80), tall], smartAvoidance: true });
    expect(laneOf(detour.path)).toBe(-74); // 20 px above it: nearer the source than 20 px below (174)
  });

  it('ignores the end nodes, hidden nodes and the group that holds the ends', () => {
    const group = box('g', -300, -300, 1000, 1000, { type: 'groupNode' });
    const hidden = box('h', 60, 30, 80, 40, { hidden: true });
    const nodes = [group, box('a', -100, -20), box('b', 200, 80), hidden];
    const routed = routeEdge({ ...ends, sourceId: 'a', targetId: 'b', nodes, smartAvoidance: true });
    expect(laneOf(routed.path)).toBe(50);
  });

  it('reads unknown routing modes as spline and draws straight edges with a midpoint label', () => {
    expect(['straight', 'orthogonal', 'smartOrthogonal', 'spline', 'zigzag', undefined].map(normalizeRoutingMode)).toEqual([
      'straight',
      'orthogonal',
      'smartOrthogonal',
      'spline',
      'spline',
      'spline',
    ]);
    const context = { sourceId: 'a', targetId: 'b', nodes: () => [] };
    expect(edgePath('straight', ends, context)).toEqual({ path: 'M 0 0 L 200 100', labelX: 100, labelY: 50 });
    expect(edgePath('spline', ends, context).path).toMatch(/^M0,0 C/);
  });
});
