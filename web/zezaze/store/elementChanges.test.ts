import { applyEdgeChanges as libraryEdgeChanges, applyNodeChanges as libraryNodeChanges, type EdgeChange, type NodeChange } from '@xyflow/react';
import { describe, expect, it } from 'vitest';

import type { ZezazeEdge, ZezazeNode } from '../model/types';
import { applyEdgeChanges, applyNodeChanges } from './elementChanges';

const node = (id: string, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({ id, type: 'textNote', position: { x: 0, y: 0 }, data: {}, ...extra }) as ZezazeNode;
const nodes = () => [node('a'), node('b', { selected: true }), node('c', { width: 10, height: 20 })];

const nodeCases: [string, NodeChange<ZezazeNode>[]][] = [
  ['select and deselect', [{ type: 'select', id: 'a', selected: true }, { type: 'select', id: 'b', selected: false }]],
  ['drag steps on one node, the last position wins', [
    { type: 'position', id: 'a', position: { x: 5, y: 6 }, dragging: true },
    { type: 'position', id: 'a', position: { x: 7, y: 8 }, dragging: false },
  ]],
  ['a position change without a position keeps it', [{ type: 'position', id: 'c', dragging: true }]],
  ['measured only, then measured with attributes', [
    { type: 'dimensions', id: 'a', dimensions: { width: 30, height: 40 } },
    { type: 'dimensions', id: 'c', dimensions: { width: 50, height: 60 }, setAttributes: true, resizing: true },
    { type: 'dimensions', id: 'b', dimensions: { width: 70, height: 80 }, setAttributes: 'height' },
  ]],
  ['a removal overrides the changes queued before it', [{ type: 'select', id: 'a', selected: true }, { type: 'remove', id: 'a' }]],
  ['a replacement, then additions at an index and at the end', [
    { type: 'replace', id: 'b', item: node('b', { position: { x: 9, y: 9 } }) },
    { type: 'add', item: node('d') },
    { type: 'add', item: node('e'), index: 0 },
  ]],
  ['a change for a node that is not there', [{ type: 'select', id: 'zz', selected: true }]],
];

describe('editor changes applied to the store lists', () => {
  it.each(nodeCases)('%s: the same list as the editor library gives', (_, changes) => {
    const before = nodes();
    const ours = applyNodeChanges(changes, before);
    expect(ours).toEqual(libraryNodeChanges(changes, nodes()));
    // Untouched nodes keep their identity (the view skips them); changed ones are copies.
    const touched = new Set(changes.map((c) => ('id' in c ? c.id : '')));
    for (const n of before) {
      const kept = ours.find((o) => o.id === n.id);
      if (kept) expect(kept === n).toBe(!touched.has(n.id));
    }
    expect(before).toEqual(nodes());
  });

  const sameAsStored: [string, NodeChange<ZezazeNode>[]][] = [
    ['a selection repeated', [{ type: 'select', id: 'b', selected: true }]],
    ['a position equal to the stored one', [{ type: 'position', id: 'a', position: { x: 0, y: 0 } }]],
    ['a measurement of the stored size', [{ type: 'dimensions', id: 'm', dimensions: { width: 280, height: 200 } }]],
    ['a measurement with attributes equal to them', [{ type: 'dimensions', id: 'm', dimensions: { width: 280, height: 200 }, setAttributes: true }]],
    ['a resize flag already set', [{ type: 'dimensions', id: 'r', resizing: true }]],
    ['a removal of a node that is not there', [{ type: 'remove', id: 'zz' }]],
    ['several of these at once', [
      { type: 'dimensions', id: 'm', dimensions: { width: 280, height: 200 } },
      { type: 'select', id: 'a', selected: false },
      { type: 'select', id: 'b', selected: true },
    ]],
  ];

  it.each(sameAsStored)('%s: the very same list back', (_, changes) => {
    const before = [
      ...nodes().map((n) => (n.id === 'a' ? { ...n, selected: false } : n)),
      node('m', { measured: { width: 280, height: 200 }, width: 280, height: 200 }),
      node('r', { resizing: true }),
    ];
    expect(applyNodeChanges(changes, before)).toBe(before);
  });

  it('applies edge changes as the editor library does', () => {
    const edges = (): ZezazeEdge[] => [{ id: 'e1', source: 'a', target: 'b' }, { id: 'e2', source: 'b', target: 'c' }] as ZezazeEdge[];
    const changes: EdgeChange<ZezazeEdge>[] = [{ type: 'select', id: 'e1', selected: true }, { type: 'remove', id: 'e2' }, { type: 'add', item: { id: 'e3', source: 'c', target: 'a' } as ZezazeEdge }];
    expect(applyEdgeChanges(changes, edges())).toEqual(libraryEdgeChanges(changes, edges()));
  });
});
