// Adding a node type: one feature file defines it (data schema, traits, card),
// and the app lists it, with its cards beside the other features' (the two
// mocks below stand for those lines). The canvas core is not touched: it
// draws the node, completes its stored data and asks its traits. Without its
// cards the app refuses to start.
import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { catalogue, createdNodeSize, resetZezazeStore, useZezazeStore, type ZezazeNode } from '../../zezaze';
import { toolbarButtons, ZezazeArea } from '../../zezaze/views';
import { canvasParts } from './canvasParts';
import { joinNodeCards } from './nodeCards';

vi.mock('./nodeTypes', async (importOriginal) => {
  const { nodeDefinitions } = await importOriginal<typeof import('./nodeTypes')>();
  const { stampNode } = await import('./test/stampNode');
  const { installNodeTypes } = await import('../../zezaze');
  installNodeTypes([...nodeDefinitions, stampNode]);
  return { nodeDefinitions: [...nodeDefinitions, stampNode] };
});

vi.mock('./featureNodeCards', async (importOriginal) => {
  const { featureNodeCards } = await importOriginal<typeof import('./featureNodeCards')>();
  const { stampNodeCards } = await import('./test/stampNode');
  return { featureNodeCards: [...featureNodeCards, stampNodeCards] };
});

beforeEach(() => {
  resetZezazeStore();
  // The page's parts jsdom lacks: element sizes and the host's event stream (silent here).
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
  vi.stubGlobal('EventSource', class { addEventListener() {} });
  return () => vi.unstubAllGlobals();
});

const stamp = (data: Record<string, unknown>): ZezazeNode => ({ id: 'stamp-1', type: 'stampNode', position: { x: 0, y: 0 }, data });

describe('a new node type', () => {
  it('is refused by the card table while no card draws it', async () => {
    const { featureNodeCards } = await vi.importActual<typeof import('./featureNodeCards')>('./featureNodeCards');
    expect(() => joinNodeCards(catalogue, featureNodeCards)).toThrow('Node types no card draws: stampNode');
  });

  it('is drawn by its card on the canvas, its stored data completed by its definition', async () => {
    render(<ZezazeArea parts={canvasParts} />);
    const stored = { id: 'stamp-1', type: 'stampNode', position: { x: 0, y: 0 }, data: { mark: 'kept' } } as ZezazeNode;
    act(() => useZezazeStore.getState().setZezazeData([stored], []));
    expect((await screen.findByTestId('stamp-card')).textContent).toBe('Stamp: kept');
    expect(useZezazeStore.getState().nodes[0]?.data).toEqual({ displayName: 'Stamp', mark: 'kept' });
  });

  it('has its stored data checked by its schema, and the canvas asks its traits', () => {
    useZezazeStore.getState().setZezazeData([stamp({ mark: 7, note: 'other code reads this' })], []);
    const [loaded] = useZezazeStore.getState().nodes;
    // A field of the wrong kind takes its default; a field the schema does not name is kept.
    expect(loaded?.data).toEqual({ displayName: 'Stamp', mark: '', note: 'other code reads this' });
    expect(toolbarButtons(loaded!, true)).toEqual(['lock', 'followMode', 'delete']);
    expect(toolbarButtons(stamp({ mark: 'kept' }), true)).toEqual(['save', 'lock', 'followMode', 'delete']);
    expect(createdNodeSize('stampNode', {})).toEqual({ width: 240, height: 120 });
  });
});
