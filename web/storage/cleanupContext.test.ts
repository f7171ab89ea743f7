// Byte texts, and the references a clean-up context carries from the open canvas.
import { beforeEach, describe, expect, it } from 'vitest';

import { resetZezazeStore, useProjectStore, useZezazeStore } from '../zezaze';
import { buildCleanupContext, collectZezazeRefs } from './cleanupContext';
import { formatBytes } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1_572_864, '1.5 MB'],
    // Whole powers land just under the unit with log(n)/log(1024).
    [1024 ** 3, '1.0 GB'],
    [1024 ** 4, '1.0 TB'],
    [1024 ** 5, '1024.0 TB'],
  ])('%d -> %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe('collectZezazeRefs', () => {
  it.each<[unknown, string[]]>([
    ['  C:\\Media Files\\a.png  ', ['C:\\Media Files\\a.png']],
    ['d:/x.mp4', ['d:/x.mp4']],
    ['IMAGES/cat.png', ['IMAGES/cat.png']],
    ['director3d\\shot.png', ['director3d\\shot.png']],
    ['ASSET:abc', ['ASSET:abc']],
    ['file:///home/u/a.png', ['file:///home/u/a.png']],
    ['\\\\server\\share\\a.png', ['\\\\server\\share\\a.png']],
    ['/home/u/a.png', ['/home/u/a.png']],
    ['https://example.test/a.png', []],
    ['blob:http://localhost/1', []],
    ['imagesets/a.png', []],
    ['a cat on a sofa', []],
    [{ 'images/key.png': 'prompt', list: [['media/a.wav'], { deep: 'asset:1' }], n: 3, none: null }, ['media/a.wav', 'asset:1']],
  ])('%j -> %j', (value, refs) => expect([...collectZezazeRefs(value, new Set())]).toEqual(refs));
});

describe('buildCleanupContext', () => {
  beforeEach(() => {
    resetZezazeStore();
    useProjectStore.setState(useProjectStore.getInitialState());
  });

  it('names the open project and the references of the nodes, then the last undo and redo steps, once each', () => {
    useProjectStore.setState({ currentProjectId: 'p1' });
    const node = (id: string, imageUrl: string) => ({ id, type: 'uploadNode', position: { x: 0, y: 0 }, data: { imageUrl } });
    useZezazeStore.setState({
      nodes: [node('a', 'asset:now'), node('b', 'images/shared.png')] as never,
      history: {
        past: [{ nodes: [node('a', 'asset:old-undo')], edges: [] }, { nodes: [node('a', 'images/shared.png'), node('c', 'asset:undo')], edges: [] }],
        future: [{ nodes: [node('a', 'asset:redo')], edges: [] }],
      } as never,
    });
    expect(buildCleanupContext()).toEqual({ activeProjectId: 'p1', currentZezazeRefs: ['asset:now', 'images/shared.png', 'asset:undo', 'asset:redo'] });
  });

  it('is empty with no project open and an empty canvas', () => {
    expect(buildCleanupContext()).toEqual({ activeProjectId: null, currentZezazeRefs: [] });
  });
});
