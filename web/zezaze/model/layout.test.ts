// Canvas geometry: placing new nodes, sizing media nodes, aligning,
// distributing, tidying up and the group operations; and the operation runner.
import { describe, expect, it, vi } from 'vitest';

import { alignPositions, distributePositions, tidyUpLayout } from './arrange';
import { autoMediaSize, defaultSizeForType } from './geometry';
import { addToGroup, createGroupAround, layoutGroupMembers, toggleGroupCollapse } from './groups';
import { createOperationProposal, runZezazeOperation, validateOperationProposal } from './operations';
import { findFreeSlot, ownedColumnPosition, placeNewNode } from './placement';
import type { ZezazeNode } from './types';

const box = (id: string, x: number, y: number, w = 240, h = 200, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  id,
  type: 'textNode',
  position: { x, y },
  measured: { width: w, height: h },
  data: {},
  ...extra,
});

describe('placement', () => {
  it('snaps the first node to the grid, at the requested point or the visible centre', () => {
    expect(placeNewNode({ nodeType: 'textNode', requestedPosition: { x: 95, y: 29 }, existingNodes: [] })).toEqual({ x: 120, y: 0 });
    expect(
      placeNewNode({ nodeType: 'textNode', existingNodes: [], viewport: { x: -100, y: 0, zoom: 2 }, viewportSize: { width: 800, height: 600 } }),
    ).toEqual({ x: 240, y: 180 });
  });

  it('goes to the nearest free grid point, one step right first', () => {
    const source = box('s', 0, 0);
    const blocker = box('b', 360, 0, 240, 160);
    const start = placeNewNode({ nodeType: 'textNode', sourceNode: source, existingNodes: [source], footprint: { width: 100, height: 100 } });
    expect(start).toEqual({ x: 360, y: 0 });
    const found = findFreeSlot({ existingNodes: [blocker], nodeType: 'textNode', requestedPosition: { x: 0, y: 0 }, footprint: { width: 100, height: 100 } });
    expect(found).toEqual({ x: 0, y: 0 });
    // Blocked at the start, free one step right and one step down: right wins.
    const moved = findFreeSlot({ existingNodes: [box('c', -30, -30, 40, 40)], nodeType: 'textNode', requestedPosition: { x: 0, y: 0 }, footprint: { width: 20, height: 20 } });
    expect(moved).toEqual({ x: 60, y: 0 });
  });

  it('places right of everything, level with the top, when 64 rings are full', () => {
    const wall = box('wall', -5000, -5000, 10000, 10000);
    expect(findFreeSlot({ existingNodes: [wall], nodeType: 'textNode', requestedPosition: { x: 0, y: 0 } })).toEqual({ x: 5040, y: -4980 });
  });

  it.each([
    // Below a wide node and right of its left side.
    ['a node whose corner it would cut', { x: 300, y: 0, width: 720, height: 480 }, { x: 360, y: 540 }],
    // Clear of the line, but where the label sits at its middle.
    ['a node under its label', { x: 320, y: 300, width: 400, height: 160 }, { x: 300, y: 540 }],
  ] as const)('keeps the edge to a joined node, and its label, clear of %s', (_what, other, requestedPosition) => {
    const source = box('s', 0, 120, 240, 224);
    const footprint = { width: 240, height: 224 };
    const nodes = [source, box('o', other.x, other.y, other.width, other.height)];
    const at = findFreeSlot({ existingNodes: nodes, nodeType: 'exportVideoNode', requestedPosition, footprint, joinedTo: source });
    // The curve the canvas draws, densely sampled, with the role's label (about 120 by 28) at its middle.
    const [from, to] = [{ x: 240, y: 232 }, { x: at.x, y: at.y + footprint.height / 2 }];
    const bend = Math.abs(to.x - from.x) / 2;
    const point = (t: number) => {
      const u = 1 - t;
      return {
        x: u ** 3 * from.x + 3 * u * u * t * (from.x + bend) + 3 * u * t * t * (to.x - bend) + t ** 3 * to.x,
        y: (u ** 3 + 3 * u * u * t) * from.y + (3 * u * t * t + t ** 3) * to.y,
      };
    };
    const inOther = (x: number, y: number) => x > other.x && x < other.x + other.width && y > other.y && y < other.y + other.height;
    for (let i = 0; i <= 200; i++) {
      const p = point(i / 200);
      expect(inOther(p.x, p.y), `edge point ${p.x},${p.y}`).toBe(false);
    }
    const middle = point(0.5);
    const label = { x: middle.x - 60, y: middle.y - 14, width: 120, height: 28 };
    expect(label.x + label.width <= other.x || label.y >= other.y + other.height || label.y + label.height <= other.y, 'the label clear').toBe(true);
  });

  it('stacks shot bridges below each other beside their workbench, on the nearest free place', () => {
    const shotBridgePosition = (owner: ZezazeNode, nodes: ZezazeNode[]) => ownedColumnPosition(owner, nodes, 'shotBridgeNode');
    const workbench = box('wb', 0, 0, 720, 460, { type: 'storyboardWorkbenchNode' });
    const first = shotBridgePosition(workbench, [workbench]);
    expect(first).toEqual({ x: 840, y: 180 });
    const bridge = box('b1', first.x, first.y, 240, 160, { type: 'shotBridgeNode', data: { workbenchNodeId: 'wb' } });
    expect(shotBridgePosition(workbench, [workbench, bridge])).toEqual({ x: 840, y: 360 });
    // A node where the column's next place is: the bridge takes the nearest free grid point instead.
    const image = box('img', 800, 120, 480, 360, { type: 'imageNode' });
    const nodes = [workbench, image];
    const placed = placeNewNode({ nodeType: 'shotBridgeNode', sourceNode: workbench, existingNodes: nodes, footprint: { width: 240, height: 160 } });
    expect(placed.x >= 800 + 480 + 40 || placed.y >= 120 + 360 + 40 || placed.y + 160 + 40 <= 120).toBe(true);
    expect(placed.x).toBeGreaterThanOrEqual(720);
  });
});

describe('sizing', () => {
  it('fits a 16:9 image into an upload node frame', () => {
    const node = box('u', 0, 0, 240, 240, { type: 'uploadNode' });
    expect(autoMediaSize(node, { imageUrl: 'asset:1', aspectRatio: '16:9' })).toEqual({ width: 315, height: 224 });
    expect(autoMediaSize({ ...node, data: { isSizeManuallyAdjusted: true } }, { imageUrl: 'asset:1' })).toBeUndefined();
    expect(autoMediaSize(node, { prompt: 'x' })).toBeUndefined();
    expect(autoMediaSize({ ...node, type: 'imageNode' }, { imageUrl: 'asset:1', aspectRatio: '1:2' })).toEqual({ width: 168, height: 336 });
  });

  it('resets to the default size of the type, or nothing within one pixel', () => {
    expect(defaultSizeForType({ nodeType: 'videoGenNode', currentWidth: 300, currentHeight: 300 })).toEqual({ width: 480, height: 360 });
    expect(defaultSizeForType({ nodeType: 'videoGenNode', currentWidth: 480.5, currentHeight: 359 })).toBeUndefined();
    expect(defaultSizeForType({ nodeType: 'textNode', aspectRatio: '1:1' })).toEqual({ width: 240, height: 240 });
  });
});

describe('arranging', () => {
  it('aligns and distributes, doing nothing with too few nodes', () => {
    const nodes = [box('a', 0, 0), box('b', 100, 50, 100, 100), box('g', 0, 0, 300, 300, { type: 'groupNode' })];
    expect(alignPositions(nodes, ['a'], 'align-left')).toBe(nodes);
    expect(alignPositions(nodes, ['a', 'g'], 'align-left')).toBe(nodes);
    const right = alignPositions(nodes, ['a', 'b'], 'align-right');
    expect(right.map((n) => n.position)).toEqual([{ x: 0, y: 0 }, { x: 140, y: 50 }, { x: 0, y: 0 }]);
    expect(right[0]).toBe(nodes[0]);
    expect(distributePositions(nodes, ['a', 'b'], 'distribute-h')).toBe(nodes);
    const three = [box('a', 0, 0, 100), box('b', 150, 0, 100), box('c', 1000, 0, 100)];
    expect(distributePositions(three, ['a', 'b', 'c'], 'distribute-h').map((n) => n.position.x)).toEqual([0, 500, 1000]);
  });

  it('keeps locked nodes in an alignment and writes members relative to their group', () => {
    const nodes = [box('g', 100, 100, 500, 500, { type: 'groupNode' }), box('m', 10, 10, 100, 100, { parentId: 'g' }), box('l', 500, 0, 100, 100, { data: { isPositionLocked: true } }), box('o', 300, 0, 100, 100)];
    const out = alignPositions(nodes, ['m', 'l', 'o'], 'align-top');
    expect(out.find((n) => n.id === 'm')!.position).toEqual({ x: 10, y: -100 });
    expect(out.find((n) => n.id === 'l')!.position).toEqual({ x: 500, y: 0 });
  });

  it('tidies a chain into columns and a cycle into successive columns', () => {
    const chain = [box('a', 500, 500, 250, 100), box('b', 0, 0), box('c', 0, 0)];
    const edges = [
      { id: '1', source: 'a', target: 'b' },
      { id: '2', source: 'b', target: 'c' },
    ];
    const placed = tidyUpLayout({ nodes: chain, edges });
    expect([...placed.values()].map((p) => p.x)).toEqual([0, 360, 720]);
    const cycle = tidyUpLayout({
      nodes: [box('a', 0, 0), box('b', 0, 0)],
      edges: [
        { id: '1', source: 'a', target: 'b' },
        { id: '2', source: 'b', target: 'a' },
      ],
    });
    expect(cycle.get('a')!.x).toBe(0);
    expect(cycle.get('b')!.x).toBe(360);
  });

  it('never moves locked nodes or group members and places around locked ones', () => {
    const locked = box('l', 0, -100, 240, 200, { data: { isPositionLocked: true } });
    const out = tidyUpLayout({ nodes: [locked, box('m', 0, 0, 100, 100, { parentId: 'g' }), box('free', 900, 900)], edges: [] });
    expect([...out.keys()]).toEqual(['free']);
    expect(out.get('free')).toEqual({ x: 0, y: 360 });
  });
});

describe('groups', () => {
  it('groups only the outermost chosen nodes and names the group by the count', () => {
    const nodes = [box('g0', 0, 0, 500, 400, { type: 'groupNode' }), box('m', 20, 120, 100, 100, { parentId: 'g0' }), box('x', 700, 0, 100, 100)];
    const made = createGroupAround(['m', 'g0', 'x', 'x', ''], nodes, 0)!;
    const group = made.nodes.find((n) => n.id === made.groupId)!;
    expect(made.nodes.map((n) => n.id)).toEqual([made.groupId, 'g0', 'm', 'x']);
    expect(group).toMatchObject({ position: { x: -20, y: -100 }, width: 840, height: 520, data: { label: '组 1', displayName: '组 1' } });
    expect(made.nodes.find((n) => n.id === 'x')).toMatchObject({ parentId: made.groupId, extent: 'parent', position: { x: 720, y: 100 } });
    expect(made.nodes.find((n) => n.id === 'm')!.parentId).toBe('g0');
    expect(createGroupAround(['x'], nodes, 0)).toBeUndefined();
  });

  it('collapses a group to its header and expands it back, hiding and showing members', () => {
    const nodes = [box('g', 0, 0, 720, 400, { type: 'groupNode', width: 720, height: 400, data: {} }), box('m', 20, 120, 100, 100, { parentId: 'g' })];
    const collapsed = toggleGroupCollapse('g', nodes)!;
    expect(collapsed[0]).toMatchObject({ height: 100, data: { isCollapsed: true, expandedHeight: 400 } });
    expect(collapsed[1]!.hidden).toBe(true);
    const expanded = toggleGroupCollapse('g', collapsed.map((n) => (n.id === 'g' ? { ...n, measured: { width: 720, height: 100 } } : n)))!;
    expect(expanded[0]).toMatchObject({ width: 720, height: 400, data: { isCollapsed: false } });
    expect(expanded[1]!.hidden).toBe(false);
  });

  it('grows a group to take a node in and keeps the other members where they were', () => {
    const nodes = [box('g', 100, 100, 300, 300, { type: 'groupNode' }), box('m', 20, 120, 50, 50, { parentId: 'g' }), box('n', 0, 0, 50, 50)];
    const added = addToGroup('n', 'g', nodes)!;
    const [group, member, node] = added.nodes;
    expect(group!.position).toEqual({ x: -20, y: -100 });
    expect(member!.position).toEqual({ x: 140, y: 320 });
    expect(node).toMatchObject({ parentId: 'g', position: { x: 20, y: 100 }, selected: true });
    expect(addToGroup('n', 'n', nodes)).toBeUndefined();
  });

  it('lays members out in a grid, keeping protected ones', () => {
    const nodes = [
      box('g', 0, 0, 600, 400, { type: 'groupNode' }),
      box('a', 300, 300, 100, 100, { parentId: 'g' }),
      box('b', 0, 0, 100, 100, { parentId: 'g' }),
      box('c', 50, 0.5, 100, 100, { parentId: 'g' }),
    ];
    const laid = layoutGroupMembers('g', nodes, (id) => id === 'a')!;
    expect(laid.map((n) => [n.id, n.position])).toEqual([
      ['g', { x: 0, y: 0 }],
      ['a', { x: 300, y: 300 }],
      ['b', { x: 20, y: 100 }],
      ['c', { x: 144, y: 100 }],
    ]);
  });
});

describe('operations', () => {
  const nodes = [box('a', 0, 0)];
  const proposal = (extra: Record<string, unknown> = {}) =>
    createOperationProposal({ kind: 'formal-approval', origin: 'manual', risk: 'reversible', title: 'Approve', confirmedByUser: false, affectedNodeIds: ['a', '', 'a', 3, 'b'], ...extra });

  it('cleans the affected ids and requires confirmation for risky changes', () => {
    expect(proposal().affectedNodeIds).toEqual(['a', 'b']);
    const external = proposal({ risk: 'external', affectedNodeIds: ['a'] });
    expect(external.requiresUserConfirmation).toBe(true);
    expect(validateOperationProposal(external, nodes).errors).toEqual(['awaiting_user_confirmation']);
    expect(validateOperationProposal({ ...proposal(), title: ' ', operationId: '' }, nodes).errors).toEqual([
      'missing_operation_title',
      'missing_operation_id',
      'operation_target_missing',
    ]);
  });

  it('commits only valid proposals and proves the change by reading it back', async () => {
    const commit = vi.fn();
    await expect(
      runZezazeOperation({ proposal: proposal(), nodes: () => nodes, validate: () => ({ valid: false, errors: ['approval_target_changed'] }), commit, readBack: () => true }),
    ).rejects.toThrow('operation_target_missing, approval_target_changed');
    expect(commit).not.toHaveBeenCalled();
    const ok = proposal({ affectedNodeIds: ['a'], operationId: 'op-1' });
    await expect(runZezazeOperation({ proposal: ok, nodes: () => nodes, commit, readBack: () => false })).rejects.toThrow(
      'Vurevo operation op-1 was committed but could not be read back',
    );
    await expect(runZezazeOperation({ proposal: ok, nodes: () => nodes, commit: () => Promise.reject({}), readBack: () => true })).rejects.toThrow('Vurevo operation failed');
    await expect(runZezazeOperation({ proposal: ok, nodes: () => nodes, commit, readBack: async () => true })).resolves.toMatchObject({
      operationId: 'op-1',
      status: 'committed',
      affectedNodeIds: ['a'],
    });
  });
});
