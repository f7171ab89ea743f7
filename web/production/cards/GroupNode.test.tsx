// The group card: rename into both name keys, the stage subtitle, what a
// collapsed group hides, the menu's place near the window's edges, colours.
import { ReactFlowProvider } from '@xyflow/react';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { findNodeOfType, useZezazeStore, type ZezazeNode } from '../../zezaze';
import { GroupNode as Group, groupMenuPosition } from './GroupNode';

function showGroup(data: Record<string, unknown>) {
  const node: ZezazeNode = { id: 'g', type: 'groupNode', position: { x: 0, y: 0 }, data };
  useZezazeStore.getState().setZezazeData([node], []);
  const props = { id: 'g', type: 'groupNode' as const, selected: true, dragging: false, zIndex: 0, isConnectable: true, positionAbsoluteX: 0, positionAbsoluteY: 0, draggable: true, selectable: true, deletable: true };
  const draw = () => <ReactFlowProvider><Group {...props} data={findNodeOfType(useZezazeStore.getState().nodes, 'g', 'groupNode')!.data} /></ReactFlowProvider>;
  const view = render(draw());
  return { redraw: () => view.rerender(draw()) };
}

describe('group card', () => {
  it('stores a new title under both name keys', () => {
    showGroup({ displayName: 'Old', label: 'Old' });
    fireEvent.doubleClick(screen.getByTestId('group-title'));
    fireEvent.change(screen.getByTestId('group-title-input'), { target: { value: 'Storyboard' } });
    fireEvent.blur(screen.getByTestId('group-title-input'));
    expect(useZezazeStore.getState().nodes[0]!.data).toMatchObject({ displayName: 'Storyboard', label: 'Storyboard' });
  });

  it('shows the stage subtitle only when it differs from the title', () => {
    const { redraw } = showGroup({ displayName: 'x', workflowStage: 'shot-planning' });
    const stage = screen.getByTestId('group-subtitle').textContent!;
    useZezazeStore.getState().updateNodeData('g', { displayName: stage });
    redraw();
    expect(screen.queryByTestId('group-subtitle')).toBeNull();
  });

  it('hides auto layout when collapsed', () => {
    showGroup({ displayName: 'G', isCollapsed: true });
    expect(screen.queryByTestId('group-auto-layout')).toBeNull();
    expect(screen.getByTestId('group-collapse').getAttribute('aria-label')).toBe('Expand Group');
  });

  it.each([
    [[950, 750, 1000, 800], { x: 750, y: 630 }],
    [[100, 100, 1000, 800], { x: 100, y: 100 }],
    [[150, 50, 300, 100], { x: 0, y: 0 }],
  ] as const)('places the menu for pointer and window %j at %j', ([x, y, w, h], at) => {
    expect(groupMenuPosition(x, y, w, h)).toEqual(at);
  });

  it('colours from the right-click menu and clears only a set colour', () => {
    const { redraw } = showGroup({ displayName: 'G' });
    fireEvent.contextMenu(screen.getByTestId('zezaze-group'), { clientX: 10, clientY: 10 });
    expect(screen.queryByTestId('pane-group-menu-clear')).toBeNull();
    fireEvent.click(screen.getByTestId('pane-group-menu-color-green'));
    redraw();
    expect(useZezazeStore.getState().nodes[0]!.data.colorLabel).toBe('green');
    fireEvent.click(screen.getByTestId('pane-group-menu-clear'));
    expect(useZezazeStore.getState().nodes[0]!.data.colorLabel).toBe('');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('pane-group-menu')).toBeNull();
  });
});
