// The editor's node and edge changes applied to the store's lists, as the editor
// library's own helpers apply them. The store is loaded at start, before the
// editor's code; importing the library for these two helpers would load all of it
// with the home screen.
import type { EdgeChange, NodeChange } from '@xyflow/react';

import type { ZezazeEdge, ZezazeNode } from '../model/types';

type Element = { id: string };
type Change<T> =
  | { type: 'add'; item: T; index?: number }
  | { type: 'remove'; id: string }
  | { type: 'replace'; id: string; item: T }
  | { type: 'select'; id: string; selected: boolean }
  | { type: 'position'; id: string; position?: { x: number; y: number }; dragging?: boolean }
  | { type: 'dimensions'; id: string; dimensions?: { width: number; height: number }; resizing?: boolean; setAttributes?: boolean | 'width' | 'height' };

/** Mutates `element`, a copy made for this round of changes. */
function applyOne(change: Change<unknown>, element: Record<string, unknown>): void {
  if (change.type === 'select') element.selected = change.selected;
  else if (change.type === 'position') {
    if (change.position !== undefined) element.position = change.position;
    if (change.dragging !== undefined) element.dragging = change.dragging;
  } else if (change.type === 'dimensions') {
    if (change.dimensions !== undefined) {
      element.measured = { ...change.dimensions };
      if (change.setAttributes === true || change.setAttributes === 'width') element.width = change.dimensions.width;
      if (change.setAttributes === true || change.setAttributes === 'height') element.height = change.dimensions.height;
    }
    if (typeof change.resizing === 'boolean') element.resizing = change.resizing;
  }
}

/**
 * The list after `changes`: untouched elements keep their identity, a changed one
 * is copied once, a removal or replacement overrides the element's other changes,
 * and additions come last (at their index when they name one).
 */
function applyChanges<T extends Element>(changes: readonly Change<T>[], elements: readonly T[]): T[] {
  const byId = new Map<string, Change<T>[]>();
  const added: Extract<Change<T>, { type: 'add' }>[] = [];
  for (const change of changes) {
    if (change.type === 'add') added.push(change);
    else if (change.type === 'remove' || change.type === 'replace') byId.set(change.id, [change]);
    else {
      const queued = byId.get(change.id);
      if (queued) queued.push(change);
      else byId.set(change.id, [change]);
    }
  }
  const out: T[] = [];
  for (const element of elements) {
    const queued = byId.get(element.id);
    if (!queued) {
      out.push(element);
      continue;
    }
    const first = queued[0]!;
    if (first.type === 'remove') continue;
    if (first.type === 'replace') {
      out.push({ ...first.item });
      continue;
    }
    const copy = { ...element } as Record<string, unknown>;
    for (const change of queued) applyOne(change, copy);
    out.push(copy as T);
  }
  for (const change of added) {
    if (change.index !== undefined) out.splice(change.index, 0, { ...change.item });
    else out.push({ ...change.item });
  }
  return out;
}

export const applyNodeChanges = (changes: readonly NodeChange<ZezazeNode>[], nodes: readonly ZezazeNode[]): ZezazeNode[] =>
  applyChanges(changes as readonly Change<ZezazeNode>[], nodes);

export const applyEdgeChanges = (changes: readonly EdgeChange<ZezazeEdge>[], edges: readonly ZezazeEdge[]): ZezazeEdge[] =>
  applyChanges(changes as readonly Change<ZezazeEdge>[], edges);
