// The minimap follows a pan by moving its view window alone: nothing it draws
// is laid out again until the nodes or the zoom change.
import { ReactFlowProvider, useStoreApi } from '@xyflow/react';
import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';

import { CanvasMinimap } from './CanvasMinimap';

let store: ReturnType<typeof useStoreApi> | undefined;

function Minimap() {
  const api = useStoreApi();
  useState(() => {
    api.setState({ transform: [0, 0, 1], width: 800, height: 600 });
    api.getState().setNodes([0, 1, 2].map((i) => ({ id: `n${i}`, position: { x: i * 400, y: 0 }, data: {}, width: 280, height: 200 })));
  });
  store = api;
  return <CanvasMinimap width={160} height={120} nodeColor="gray" maskColor="black" />;
}

const frame = () => act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));

describe('canvas minimap', () => {
  it('moves the view window for a pan and draws the window and nodes anew for a zoom step', async () => {
    render(
      <ReactFlowProvider>
        <Minimap />
      </ReactFlowProvider>,
    );
    const windowSvg = screen.getByTestId('minimap-view');
    const nodesSvg = document.querySelector('.zezaze-minimap__nodes')!;
    const shape = (el: Element) => ['width', 'height', 'viewBox'].map((a) => el.getAttribute(a)).concat(el.querySelector('path')!.getAttribute('d'));
    const [windowShape, nodesShape, placed] = [shape(windowSvg), shape(nodesSvg), windowSvg.style.transform];
    act(() => store!.setState({ transform: [-100, -40, 1] }));
    await frame();
    expect(windowSvg.style.transform).not.toBe(placed);
    expect([shape(windowSvg), shape(nodesSvg)]).toEqual([windowShape, nodesShape]);
    act(() => store!.setState({ transform: [-100, -40, 0.5] }));
    await frame();
    expect(shape(windowSvg)).not.toEqual(windowShape);
  });
});
