// The editor's node and edge changes applied to the store's lists, as the editor
// library's own helpers apply them. The store is loaded at start, before the
// editor's code; importing the library for these two helpers would load all of it
// with the home screen.
import type { EdgeChange, NodeChange } from '@xyflow/react';

import type { ZezazeEdge, ZezazeNode } from '../model/types';

/** What the changes write on a node or an edge. */
type Element = { id: string; selected?: boolean; position?: unknown; dragging?: boolean; measured?: unknown; width?: number; height?: number; resizing?: boolean };
type Change<T> =
  | { type: 'add'; item: T; index?: number }
  | { type: 'remove'; id: string }
  | { type: 'replace'; id: string; item: T }
  | { type: 'select'; id: string; selected: boolean }
  | { type: 'position'; id: string; position?: { x: number; y: number }; dragging?: boolean }
  | { type: 'dimensions'; id: string; dimensions?: { width: number; height: number }; resizing?: boolean; setAttributes?: boolean | 'width' | 'height' };

const samePoint = (a: unknown, b: { x: number; y: number }) => {
  const p = a as { x?: unknown; y?: unknown } | undefined;
  return p?.x === b.x && p?.y === b.y;
};
const sameSize = (a: unknown, b: { width: number; height: number }) => {
  const size = a as { width?: unknown; height?: unknown } | undefined;
  return size?.width === b.width && size?.height === b.height;
};

/** Mutates `element`, a copy made for this round of changes; false when the change left it as it was. */
function applyOne(change: Change<unknown>, element: Element): boolean {
  let changed = false;
  const put = <K extends keyof Element>(key: K, value: Element[K], same: boolean) => {
    if (same) return;
    element[key] = value;
    changed = true;
  };
  if (change.type === 'select') put('selected', change.selected, element.selected === change.selected);
  else if (change.type === 'position') {
    if (change.position !== undefined) put('position', change.position, samePoint(element.position, change.position));
    if (change.dragging !== undefined) put('dragging', change.dragging, element.dragging === change.dragging);
  } else if (change.type === 'dimensions') {
    const size = change.dimensions;
    if (size !== undefined) {
      put('measured', { ...size }, sameSize(element.measured, size));
      if (change.setAttributes === true || change.setAttributes === 'width') put('width', size.width, element.width === size.width);
      if (change.setAttributes === true || change.setAttributes === 'height') put('height', size.height, element.height === size.height);
    }
    if (typeof change.resizing === 'boolean') put('resizing', change.resizing, element.resizing === change.resizing);
  }
  return changed;
}

/**
 * The list after `changes`: untouched elements keep their identity, a changed one
 * is copied once, a removal or replacement overrides the element's other changes,
 * and additions come last (at their index when they name one). Changes that leave
 * every element as it was (a measurement of the stored size, a repeated
 * selection) give back `elements` itself, so nothing downstream runs again.
 */
function applyChanges<T extends Element>(changes: readonly Change<T>[], elements: T[]): T[] {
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
  let changed = added.length > 0;
  const out: T[] = [];
  for (const element of elements) {
    const queued = byId.get(element.id);
    if (!queued) {
      out.push(element);
      continue;
    }
    const first = queued[0]!;
    if (first.type === 'remove' || first.type === 'replace') {
      changed = true;
      if (first.type === 'replace') out.push({ ...first.item });
      continue;
    }
    const copy = { ...element };
    let copyChanged = false;
    for (const change of queued) copyChanged = applyOne(change, copy) || copyChanged;
    changed ||= copyChanged;
    out.push(copyChanged ? copy : element);
  }
  if (!changed) return elements;
  for (const change of added) {
    if (change.index !== undefined) out.splice(change.index, 0, { ...change.item });
    else out.push({ ...change.item });
  }
  return out;
}

export const applyNodeChanges = (changes: readonly NodeChange<ZezazeNode>[], nodes: ZezazeNode[]): ZezazeNode[] =>
  applyChanges(changes as readonly Change<ZezazeNode>[], nodes);

export const applyEdgeChanges = (changes: readonly EdgeChange<ZezazeEdge>[], edges: ZezazeEdge[]): ZezazeEdge[] =>
  applyChanges(changes as readonly Change<ZezazeEdge>[], edges);
