// Adding a node type: its definition joins the catalogue's list and its cards
// the app's list of card tables (the two mocks below), and the canvas draws a
// node of it. Without its cards the app refuses to start.
import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { catalogue, resetZezazeStore, useZezazeStore, type ZezazeNode } from '../../zezaze';
import { ZezazeArea } from '../../zezaze/views';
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
});
