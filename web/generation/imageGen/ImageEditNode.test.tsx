import { act, render, screen } from '@testing-library/react';
import { ReactFlowProvider, type NodeProps } from '@xyflow/react';
import { describe, expect, it } from 'vitest';

import { useZezazeStore, type NodeCardProps } from '../../zezaze';
import { installGenerationCanvas } from '../test/canvasFixture';
import { ImageEditNode } from './ImageEditNode';

const hint = 'At least one transmit input is required.';

function CurrentCard({ id }: { id: string }) {
  const node = useZezazeStore((s) => s.nodes.find((n) => n.id === id)!);
  return <ImageEditNode {...({ id, data: node.data, selected: false, type: 'imageNode' } as unknown as NodeCardProps<'imageNode'>)} />;
}

describe('image node inputs', () => {
  // The slot list showed the missing-input hint whatever the slots held, so a draft fed by its
  // prompt note looked broken.
  it('shows the missing-input hint only while no slot transmits', () => {
    const store = installGenerationCanvas();
    const note = store.getState().addNode('textNode', { x: 0, y: 0 });
    const image = store.getState().addNode('imageNode', { x: 600, y: 0 });
    store.getState().addEdge(note, image);
    render(
      <ReactFlowProvider>
        <CurrentCard id={image} />
      </ReactFlowProvider>,
    );
    expect(screen.getByTestId('generation-slot-list')).toBeTruthy();
    expect(screen.queryByText(hint)).toBeNull();

    const edge = store.getState().edges[0]!;
    act(() => store.getState().updateEdgeSlot(edge.id, { ...edge.data!.inputSlot!, transmit: false }));
    expect(screen.getAllByText(hint)).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Generate' })).toHaveProperty('disabled', true);
  });
});
