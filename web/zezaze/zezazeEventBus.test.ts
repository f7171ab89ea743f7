// The canvas bus: subscription order, a cancel that leaves the others, a
// listener that cancels itself while the topic is being delivered.
import { expect, it } from 'vitest';

import { zezazeEventBus } from './zezazeEventBus';

it('delivers in subscription order to the listeners present when publishing starts', () => {
  const seen: string[] = [];
  const stopFirst = zezazeEventBus.subscribe('node-size-reset', ({ nodeId }) => {
    seen.push(`first ${nodeId}`);
    stopFirst();
  });
  const stopSecond = zezazeEventBus.subscribe('node-size-reset', ({ nodeId }) => seen.push(`second ${nodeId}`));
  zezazeEventBus.publish('node-size-reset', { nodeId: 'a' });
  zezazeEventBus.publish('node-size-reset', { nodeId: 'b' });
  stopSecond();
  zezazeEventBus.publish('node-size-reset', { nodeId: 'c' });
  expect(seen).toEqual(['first a', 'second a', 'second b']);
});

it('publishes topics without payload', () => {
  let closed = 0;
  const stop = zezazeEventBus.subscribe('tool-dialog/close', () => closed++);
  zezazeEventBus.publish('tool-dialog/close');
  stop();
  zezazeEventBus.publish('tool-dialog/close');
  expect(closed).toBe(1);
});
