// Which editor changes wait for the view to rest: only first measurements of a
// node at the size it already has, released once and in order.
import type { NodeChange } from '@xyflow/react';
import { describe, expect, it } from 'vitest';

import type { ZezazeNode } from '../model/types';
import { createMeasureHold, measuresStoredSize } from './heldMeasures';

const node = (extra: Partial<ZezazeNode> = {}) => ({ id: 'a', position: { x: 0, y: 0 }, data: {}, width: 280, height: 200, ...extra }) as ZezazeNode;
const measure = (width = 280, height = 200, extra: object = {}) => ({ type: 'dimensions', id: 'a', dimensions: { width, height }, ...extra }) as NodeChange<ZezazeNode>;

describe('held measurements', () => {
  it.each([
    ['a first measurement of the stored size', measure(), node(), true],
    ['a measurement of another size', measure(281), node(), false],
    ['a node measured before', measure(), node({ measured: { width: 280, height: 200 } }), false],
    ['a resize', measure(280, 200, { resizing: true }), node(), false],
    ['a measurement that sets the size', measure(280, 200, { setAttributes: true }), node(), false],
    ['a node the editor does not show', measure(), undefined, false],
    ['a selection', { type: 'select', id: 'a', selected: true } as NodeChange<ZezazeNode>, node(), false],
  ])('%s: held %s', (_case, change, shown, held) => {
    expect(measuresStoredSize(change, shown)).toBe(held);
  });

  it('holds a batch only when every change may wait, and gives the held ones back once, in order', () => {
    const hold = createMeasureHold();
    const shown = () => node();
    const first = { ...measure(), id: 'a' } as NodeChange<ZezazeNode>;
    const second = { ...measure(), id: 'b' } as NodeChange<ZezazeNode>;
    expect(hold.take([first], shown)).toBe(true);
    expect(hold.take([second, { type: 'select', id: 'b', selected: true }], shown)).toBe(false);
    expect(hold.take([second], shown)).toBe(true);
    expect(hold.release()).toEqual([first, second]);
    expect(hold.release()).toEqual([]);
  });
});
