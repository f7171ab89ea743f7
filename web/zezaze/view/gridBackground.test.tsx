// The canvas grid, drawn in canvas units inside the view's layer over a region
// kept while the view pans inside it.
import { ReactFlowProvider, useStoreApi } from '@xyflow/react';
import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';

import { GridBackground, gridRegion, type GridRegion } from './gridBackground';

const gap = 48;
const contains = (outer: GridRegion, inner: GridRegion) =>
  inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;

let store: ReturnType<typeof useStoreApi> | undefined;

function Grid() {
  const api = useStoreApi();
  useState(() => {
    const flow = document.createElement('div');
    flow.innerHTML = '<div class="react-flow__viewport-portal"></div>';
    document.body.append(flow);
    api.setState({ transform: [0, 0, 1], width: 1600, height: 1000, domNode: flow });
  });
  store = api;
  return <GridBackground gap={gap} lineWidth={0.8} />;
}

const move = (x: number, y: number, zoom: number) => act(() => store!.setState({ transform: [x, y, zoom] }));

describe('canvas grid', () => {
  it.each([
    ['at the origin', { x: 0, y: 0, width: 1600, height: 1000 }],
    ['left of and above the origin, off the lines', { x: -1234.5, y: -77.25, width: 800, height: 500 }],
    ['zoomed far out', { x: 3000, y: 2000, width: 16000, height: 10000 }],
  ])('holds a view %s with a view to spare on each side, its corner on a grid line', (_case, view) => {
    const region = gridRegion(view, gap);
    expect(contains(region, { x: view.x - view.width, y: view.y - view.height, width: view.width * 3, height: view.height * 3 })).toBe(true);
    for (const side of [region.x, region.y, region.width, region.height]) expect(Math.abs(side % gap)).toBe(0);
  });

  it('is kept while the view stays inside it and drawn anew around a view that leaves it', () => {
    const view = { x: 0, y: 0, width: 1600, height: 1000 };
    const region = gridRegion(view, gap);
    expect(gridRegion({ ...view, x: 1500, y: -900 }, gap, region)).toBe(region);
    const moved = { ...view, x: 1700 };
    const next = gridRegion(moved, gap, region);
    expect(next).not.toBe(region);
    expect(contains(next, moved)).toBe(true);
  });

  it('leaves the grid as drawn while the view pans inside its region, and draws it again for a zoom step', () => {
    render(
      <ReactFlowProvider>
        <Grid />
      </ReactFlowProvider>,
    );
    const grid = screen.getByTestId('canvas-grid');
    const drawn = () => [grid.getAttribute('style'), grid.querySelector('path')!.getAttribute('stroke-width'), grid.querySelector('path')!.getAttribute('stroke')];
    const before = drawn();
    move(-700, -400, 1);
    expect(drawn()).toEqual(before);
    move(-700, -400, 0.5);
    expect(drawn()).not.toEqual(before);
    expect(grid.querySelector('path')!.getAttribute('stroke-width')).toBe('1.6');
    const left = grid.style.left;
    move(-5000, -400, 0.5);
    expect(grid.style.left).not.toBe(left);
  });
});
