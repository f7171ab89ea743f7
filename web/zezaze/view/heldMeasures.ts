// A card drawn for the first time while the view moves is measured at the size
// its node already has. Taking each such measurement into the canvas store at
// once made a new node list, and with it a pass of the store, the editor and
// their subscribers over every node, for each card that came into view. They are
// held while the view moves and taken together once it rests; meanwhile the
// editor already knows each card's size and handles, and the node keeps the
// handles it was drawn with.
import type { NodeChange } from '@xyflow/react';

import type { ZezazeNode } from '../model/types';

/** True for the editor's first measurement of a node at the size the node already has. */
export function measuresStoredSize(change: NodeChange<ZezazeNode>, shown: ZezazeNode | undefined): boolean {
  if (change.type !== 'dimensions' || !change.dimensions || change.resizing !== undefined || change.setAttributes) return false;
  return !!shown && !shown.measured && shown.width === change.dimensions.width && shown.height === change.dimensions.height;
}

export interface MeasureHold {
  /** Holds `changes` when every one is such a measurement; false when they are to be taken now. */
  take(changes: NodeChange<ZezazeNode>[], shown: (id: string) => ZezazeNode | undefined): boolean;
  /** The held measurements in the order they came, once. */
  release(): NodeChange<ZezazeNode>[];
}

export function createMeasureHold(): MeasureHold {
  let held: NodeChange<ZezazeNode>[] = [];
  return {
    take(changes, shown) {
      if (changes.length === 0 || !changes.every((c) => c.type === 'dimensions' && measuresStoredSize(c, shown(c.id)))) return false;
      held.push(...changes);
      return true;
    },
    release() {
      const out = held;
      held = [];
      return out;
    },
  };
}
