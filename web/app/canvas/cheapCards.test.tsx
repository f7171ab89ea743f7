// The zoomed-out card forms: every node type draws a light card below the
// readable zoom and its whole card above it, with the same handles; working
// with a light card draws the whole card and hands it what the user did.
import { ReactFlowProvider, useStoreApi, type NodeProps } from '@xyflow/react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState, type ComponentType } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';

import { catalogue, createNode, resetZezazeStore, useZezazeStore, type ZezazeNode } from '../../zezaze';
import { cheapCardZoom, useCheapCardForm, withCheapForms } from '../../zezaze/views';
import { nodeCards } from './nodeCards';

const cards = withCheapForms(nodeCards);

let setZoom: (zoom: number) => void = () => undefined;

function Canvas({ node, zoom }: { node: ZezazeNode; zoom: number }) {
  const store = useStoreApi();
  const canvas = useRef<HTMLDivElement>(null);
  useState(() => store.setState({ transform: [0, 0, zoom] }));
  setZoom = (next) => store.setState({ transform: [0, 0, next] });
  useCheapCardForm(canvas);
  const Card = cards[node.type!] as ComponentType<NodeProps<ZezazeNode>>;
  const props = { id: node.id, type: node.type!, data: node.data, selected: false, width: 320, height: 240, dragging: false, zIndex: 0, isConnectable: true, positionAbsoluteX: 0, positionAbsoluteY: 0, draggable: true, selectable: true, deletable: true };
  return (
    <div ref={canvas}>
      <div className="react-flow__node" data-id={node.id} data-testid="node-host">
        <Card {...props} />
      </div>
    </div>
  );
}

function show(type: string, zoom: number) {
  const node = { ...createNode(type as never, { x: 0, y: 0 }), id: `${type}-1` };
  useZezazeStore.getState().setZezazeData([node], []);
  render(
    <ReactFlowProvider>
      <Canvas node={node} zoom={zoom} />
    </ReactFlowProvider>,
  );
  const host = screen.getByTestId('node-host');
  return {
    host,
    form: () => (host.querySelector(':scope > [data-card-form="cheap"]') ? 'cheap' : 'full'),
    handles: () => host.querySelectorAll('.react-flow__handle').length,
  };
}

beforeEach(() => {
  resetZezazeStore();
});

describe('zoomed-out card forms', () => {
  it.each(catalogue.map((d) => d.type))('%s: light below the threshold, whole from it on, the same handles', (type) => {
    const card = show(type, cheapCardZoom - 0.01);
    expect(card.form()).toBe('cheap');
    const cheapHandles = card.handles();
    act(() => setZoom(cheapCardZoom));
    expect(card.form()).toBe('full');
    expect(card.handles()).toBe(cheapHandles);
    act(() => setZoom(0.1));
    expect(card.form()).toBe('cheap');
  });

  it.each([
    ['a double click opens a document', 'creativeScriptNode', (el: Element) => fireEvent.doubleClick(el), 'document-dialog'],
    ['a double click opens a workbench', 'storyboardWorkbenchNode', (el: Element) => fireEvent.doubleClick(el), 'workbench-dialog'],
    ['a right click opens the group menu', 'groupNode', (el: Element) => fireEvent.contextMenu(el, { clientX: 40, clientY: 40 }), 'pane-group-menu-ungroup'],
  ])('%s drawn light', async (_case, type, act, shown) => {
    const card = show(type, 0.2);
    act(card.host.firstElementChild!);
    await screen.findByTestId(shown);
    expect(card.form()).toBe('full');
  });

  it('draws an upload card whole for a file dragged over it, and light again once zoomed in and out', () => {
    const card = show('uploadNode', 0.2);
    const over = (types: string[]) => fireEvent.dragOver(card.host.firstElementChild!, { dataTransfer: { types } });
    over(['text/plain']);
    expect(card.form()).toBe('cheap');
    over(['Files']);
    expect(card.form()).toBe('full');
    act(() => setZoom(0.5));
    act(() => setZoom(0.2));
    expect(card.form()).toBe('cheap');
  });
});
