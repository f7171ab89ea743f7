// The canvas store through its actions: versions and undo steps per action,
// drags as one step, locks, atomic changes, deletion rules, the history cap and
// the deferred media clean-up.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createNode, type NodeTypeString } from '../model/catalogue';
import { toolResultRole } from '../model/relationships';
import type { XY, ZezazeEdge, ZezazeNode } from '../model/types';
import { seenWhole } from '../model/viewPlacement';
import { installFakeHost, type FakeHost } from '../test/fakeHost';
import { zezazeEventBus } from '../zezazeEventBus';
import { setShownView } from './liveViewport';
import { assetCleanupDelayMs, resetZezazeStore, useZezazeStore } from './zezazeStore';

const store = () => useZezazeStore.getState();
const versions = () => {
  const s = store();
  return [s.graphDataVersion, s.projectDataVersion, s.generationDataVersion, s.history.past.length];
};
const make = (type: NodeTypeString, id: string, extra: Partial<ZezazeNode> = {}, data: Record<string, unknown> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});
const load = (nodes: ZezazeNode[], edges: ZezazeEdge[] = []) => store().setZezazeData(nodes, edges);

let host: FakeHost;
beforeEach(() => {
  resetZezazeStore();
  host = installFakeHost();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('versions and undo steps', () => {
  it('bump the counters each action names', () => {
    load([make('textNode', 'n', { position: { x: 0, y: 0 } }), make('imageNode', 'img', { position: { x: 600, y: 0 } })]);
    expect(versions()).toEqual([0, 0, 0, 0]);
    store().addEdge('n', 'img');
    expect(versions()).toEqual([1, 1, 0, 0]);
    store().updateNodeData('img', { prompt: 'x' }, { graph: 'skip', history: 'skip', generation: 'touch' });
    expect(versions()).toEqual([1, 2, 1, 0]);
    store().updateNodeData('img', { prompt: 'x' });
    expect(versions()).toEqual([1, 2, 1, 0]);
    store().addNode('textNode');
    expect(versions()).toEqual([1, 3, 1, 1]);
    store().addNode('imageNode', undefined, { isGenerating: true });
    expect(versions()).toEqual([1, 4, 2, 2]);
    store().updateNodePosition('n', { x: 5, y: 5 });
    store().updateNodeSize('n', { width: 10, height: 10 });
    expect(versions()).toEqual([1, 4, 2, 2]);
    store().clearZezaze();
    expect(versions()).toEqual([0, 5, 3, 3]);
    store().clearZezaze();
    expect(versions()).toEqual([0, 5, 3, 3]);
  });

  // Frame edits, frame reorders and size resets used to wait for some later change before they were saved.
  it('asks for a save after frame edits, frame reorders and size resets', () => {
    const frames = [
      { id: 'f1', order: 0, note: '' },
      { id: 'f2', order: 1, note: '' },
    ];
    load([make('storyboardNode', 's', {}, { frames }), make('videoGenNode', 'v', { width: 300, height: 300 })]);
    const reset = vi.fn();
    const stop = zezazeEventBus.subscribe('node-size-reset', reset);
    store().updateStoryboardFrame('s', 'f1', { note: 'wide shot' });
    store().reorderStoryboardFrame('s', 'f2', 'f1');
    store().resetNodeSize('v');
    stop();
    expect(versions()).toEqual([0, 3, 0, 3]);
    const node = store().nodes.find((n) => n.id === 's')!;
    expect((node.data.frames as { id: string; order: number; note: string }[]).map((f) => [f.id, f.order, f.note])).toEqual([
      ['f2', 0, ''],
      ['f1', 1, 'wide shot'],
    ]);
    expect(store().nodes.find((n) => n.id === 'v')).toMatchObject({ width: 480, height: 360 });
    expect(reset).toHaveBeenCalledWith({ nodeId: 'v' });
  });

  it('makes no store update for editor changes that change nothing', () => {
    load([make('textNode', 'a', { measured: { width: 280, height: 200 }, selected: true })]);
    const updates = vi.fn();
    const stop = useZezazeStore.subscribe(updates);
    store().onNodesChange([{ type: 'dimensions', id: 'a', dimensions: { width: 280, height: 200 } }, { type: 'select', id: 'a', selected: true }]);
    store().onEdgesChange([{ type: 'remove', id: 'gone' }]);
    stop();
    expect(updates).not.toHaveBeenCalled();
    store().onNodesChange([{ type: 'dimensions', id: 'a', dimensions: { width: 281, height: 200 } }]);
    expect(store().nodes[0]!.measured).toEqual({ width: 281, height: 200 });
  });

  it('takes one undo step for a whole drag and none for selection', () => {
    load([make('textNode', 'a')]);
    store().onNodesChange([{ type: 'select', id: 'a', selected: true }]);
    expect(versions()).toEqual([0, 0, 0, 0]);
    expect(store().selectedNodeIds).toEqual(['a']);
    for (let x = 1; x <= 20; x++) store().onNodesChange([{ type: 'position', id: 'a', position: { x, y: 0 }, dragging: true }]);
    expect(versions()).toEqual([0, 0, 0, 0]);
    store().onNodesChange([{ type: 'position', id: 'a', position: { x: 21, y: 0 }, dragging: false }]);
    expect(versions()).toEqual([0, 1, 0, 1]);
    expect(store().nodes[0]!.data.isPositionManuallyAdjusted).toBe(true);
    store().undo();
    expect(store().nodes[0]!.position).toEqual({ x: 0, y: 0 });
  });

  it('ignores drags of locked nodes and of groups holding them', () => {
    load([make('groupNode', 'g', {}, { headerHeightVersion: 2 }), make('textNode', 'l', { parentId: 'g' }, { isPositionLocked: true })]);
    store().onNodesChange([
      { type: 'position', id: 'g', position: { x: 50, y: 50 }, dragging: false },
      { type: 'position', id: 'l', position: { x: 50, y: 50 }, dragging: false },
    ]);
    expect(store().nodes.map((n) => n.position)).toEqual([{ x: 0, y: 0 }, { x: 0, y: 0 }]);
    expect(versions()).toEqual([0, 0, 0, 0]);
  });

  it('keeps 50 undo steps', () => {
    load([]);
    for (let i = 0; i < 60; i++) store().addNode('textNode', { x: i * 1000, y: 0 });
    expect(store().history.past).toHaveLength(50);
    for (let i = 0; i < 50; i++) expect(store().undo()).toBe(true);
    expect(store().undo()).toBe(false);
    expect(store().nodes).toHaveLength(10);
    expect(store().redo()).toBe(true);
    expect(store().nodes).toHaveLength(11);
  });
});

describe('atomic changes', () => {
  it('refuses to move a protected node and leaves the canvas unchanged', () => {
    load([make('textNode', 'l', {}, { isPositionLocked: true }), make('textNode', 'b')]);
    const before = store().nodes;
    const moved = before.map((n) => ({ ...n, position: { x: 10, y: 0 } }));
    expect(() => store().applyAtomicZezazeChange(moved, [], 'op')).toThrow('zezaze-position-locked:l');
    expect(store().nodes).toBe(before);
  });

  it('normalises only what the change names: carried nodes and edges keep their objects', () => {
    load([make('groupNode', 'g'), make('textNode', 'm', { parentId: 'g' }), make('textNode', 'a'), make('textNode', 'b', { position: { x: 400, y: 0 } })]);
    store().addEdge('a', 'b');
    const [group, member, , b] = store().nodes;
    const edge = store().edges[0]!;
    const raw: ZezazeNode = { id: 'c', type: 'textNode', position: { x: 800, y: 0 }, data: {} };
    const next = [{ ...group!, data: { ...group!.data, isCollapsed: true } }, member!, b!, raw];
    store().applyAtomicZezazeChange(next, store().edges, 'op');
    const byId = new Map(store().nodes.map((n) => [n.id, n]));
    expect(byId.get('b')).toBe(b);
    expect(store().edges).toHaveLength(0);
    // A carried member still follows its group, and a new node gets its type's defaults.
    expect(byId.get('m')!.hidden).toBe(true);
    expect(byId.get('c')!.data.displayName).toBe('文本');

    store().undo();
    const kept = store().nodes;
    store().applyAtomicZezazeChange([...kept], store().edges, 'op-2');
    expect(store().nodes.every((n, i) => n === kept[i])).toBe(true);
    expect(store().edges[0]).toBe(edge);
  });

  it('undoes only while the graph is still the change result, and redoes to it', () => {
    load([make('textNode', 'a'), make('textNode', 'b', { position: { x: 400, y: 0 } })]);
    const next = store().nodes.map((n) => (n.id === 'a' ? { ...n, data: { ...n.data, displayName: 'Agent' } } : n));
    store().applyAtomicZezazeChange(next, [], 'op-1');
    expect(store().agentZezazeChange).toMatchObject({ operationId: 'op-1', status: 'applied' });
    expect(store().history.agentChange?.operationId).toBe('op-1');
    const after = store().agentZezazeChange!.after;
    store().onNodesChange([{ type: 'position', id: 'b', position: { x: 999, y: 1 }, dragging: false }]);
    expect(store().undoAtomicZezazeChange('op-1')).toBe(false);
    store().undo();
    // Only the selection or measurements differ now: that still counts as the change result.
    store().onNodesChange([{ type: 'select', id: 'a', selected: true }]);
    expect(store().undoAtomicZezazeChange('op-1')).toBe(true);
    expect(store().nodes.find((n) => n.id === 'a')!.data.displayName).toBe('文本');
    expect(store().redoAtomicZezazeChange('op-1')).toBe(true);
    expect(store().nodes.find((n) => n.id === 'a')!.data.displayName).toBe('Agent');
    expect(store().nodes.map((n) => n.position)).toEqual(after.nodes.map((n) => n.position));
  });

  it('keeps the agent change through a step undo and redo: the history drops its copy, the store keeps the record', () => {
    load([make('textNode', 'a')]);
    const next = store().nodes.map((n) => ({ ...n, data: { ...n.data, displayName: 'Agent' } }));
    store().applyAtomicZezazeChange(next, [], 'op-1');
    store().undo();
    expect(store().history.agentChange).toBeUndefined();
    expect(store().agentZezazeChange).toMatchObject({ operationId: 'op-1', status: 'applied' });
    // Not the change result now, so the agent cannot undo it; a redo makes it reversible again.
    expect(store().undoAtomicZezazeChange('op-1')).toBe(false);
    store().redo();
    expect(store().history.agentChange).toBeUndefined();
    expect(store().undoAtomicZezazeChange('op-1')).toBe(true);
    expect(store().history.agentChange).toMatchObject({ operationId: 'op-1', status: 'undone' });
  });

  // A draft made with its prompt note and their edge in one change was stored as having no input
  // until some later change revalidated it.
  it('validates generation nodes against the graph the change leaves', () => {
    load([make('textNode', 'old'), make('imageNode', 'kept', { position: { x: 600, y: 0 } })]);
    store().addEdge('old', 'kept');
    const prompt = (id: string, target: string): ZezazeEdge => ({ id: `e-${id}`, source: id, target, data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } });
    const draft = { ...createNode('imageNode', { x: 0, y: 400 }, {}), id: 'draft' };
    expect(draft.data.validationState).toBe('invalid-no-input');
    const withDraft = [...store().nodes, draft, make('textNode', 'note', { position: { x: 0, y: 800 } })];
    store().applyAtomicZezazeChange(withDraft, [...store().edges, prompt('note', 'draft')], 'op-draft');
    const state = (id: string) => store().nodes.find((n) => n.id === id)!.data.validationState;
    expect([state('draft'), state('kept')]).toEqual(['valid', 'valid']);
    // Dropping a prompt edge in an atomic change takes its target's input away.
    store().applyAtomicZezazeChange(store().nodes, store().edges.filter((e) => e.target !== 'kept'), 'op-cut');
    expect([state('draft'), state('kept')]).toEqual(['valid', 'invalid-no-input']);
  });

  it('applies slot edits as atomic changes and refuses a slot order naming an edge twice', () => {
    load([make('textNode', 'n1'), make('textNode', 'n2'), make('imageNode', 'img')]);
    store().addEdge('n1', 'img');
    store().addEdge('n2', 'img', { selectedSlotKind: 'sub-prompt' });
    expect(store().nodes.find((n) => n.id === 'img')!.data.validationState).toBe('valid');
    const nodes = store().nodes;
    store().reorderEdgeSlots('img', ['e-n1-img', 'e-n1-img']);
    expect(store().nodes).toBe(nodes);
    store().toggleTextNodeTransmit('n1');
    expect(store().agentZezazeChange?.operationId).toMatch(/^toggle-text-transmit-n1-\d+$/);
    expect(store().edges.find((e) => e.id === 'e-n1-img')!.data!.inputSlot!.transmit).toBe(false);
    expect(store().nodes.find((n) => n.id === 'img')!.data.validationState).toBe('invalid-no-input');
  });
});

describe('deleting', () => {
  it('takes group members and the shot bridges of a workbench along', () => {
    load([
      make('storyboardWorkbenchNode', 'wb'),
      make('shotBridgeNode', 'br', {}, { workbenchNodeId: 'wb' }),
      make('groupNode', 'g'),
      make('textNode', 'm', { parentId: 'g' }),
      make('textNode', 'keep'),
    ]);
    store().deleteNodes(['wb', 'g', 'wb', ' ', 'missing']);
    expect(store().nodes.map((n) => n.id)).toEqual(['keep']);
    expect(versions()).toEqual([1, 1, 0, 1]);
    store().deleteNodes(['missing']);
    expect(versions()).toEqual([1, 1, 0, 1]);
  });

  it('never deletes the edge of a shot bridge by hand', () => {
    const edge: ZezazeEdge = {
      id: 'e',
      source: 'wb',
      target: 'br',
      data: { relations: [{ role: 'workbench-shot-to-bridge' } as never] },
    };
    useZezazeStore.setState({ nodes: [make('storyboardWorkbenchNode', 'wb'), make('shotBridgeNode', 'br')], edges: [edge] });
    store().deleteEdge('e');
    expect(store().edges).toHaveLength(1);
  });

  it('deletes media 30 s after the deletion unless an undo or the history still needs it', async () => {
    vi.useFakeTimers();
    load([make('uploadNode', 'a', {}, { imageUrl: 'asset:one' }), make('uploadNode', 'b', {}, { imageUrl: 'asset:two' })]);
    store().deleteNode('a');
    store().undo();
    store().deleteNode('b');
    expect(store().pendingAssetCleanup).toEqual(['asset:two'.slice(6)]);
    await vi.advanceTimersByTimeAsync(assetCleanupDelayMs + 10);
    // "two" is still in the undo history, so it stays.
    expect(host.callsOf('safe_delete_media_asset')).toHaveLength(0);
    expect(store().pendingAssetCleanup).toEqual(['two']);

    load([make('uploadNode', 'c', {}, { imageUrl: 'asset:three' })]);
    useZezazeStore.setState({ history: { past: [], future: [] } });
    store().deleteNode('c');
    useZezazeStore.setState({ history: { past: [], future: [] } });
    await vi.advanceTimersByTimeAsync(assetCleanupDelayMs + 10);
    expect(host.callsOf('safe_delete_media_asset').map((c) => c.args.assetId)).toEqual(['three']);
  });
});

describe('loading', () => {
  it('keeps the last 50 stored undo steps and starts every version at zero', () => {
    const past = Array.from({ length: 80 }, (_, i) => ({ nodes: [make('textNode', `n${i}`)], edges: [] }));
    store().addNode('textNode');
    store().setZezazeData([make('textNode', 'x')], [], { past, future: [] });
    expect(store().history.past).toHaveLength(50);
    expect(store().history.past[0]!.nodes[0]!.id).toBe('n30');
    expect(versions()).toEqual([0, 0, 0, 50]);
  });
});

describe('adding where the user can see', () => {
  // The canvas as a mounted view measures it: 1000 x 600 at zoom 1, the minimap and controls at its bottom right.
  const area = { width: 1000, height: 600, covered: [{ x: 700, y: 460, width: 288, height: 128 }] };
  let moves: XY[] = [];
  beforeEach(() => {
    moves = [];
    setShownView({ area: () => area, moveBy: (shift) => moves.push(shift) });
  });
  afterEach(() => setShownView(null));

  const rectOf = (id: string) => {
    const n = store().nodes.find((node) => node.id === id)!;
    return { x: n.position.x, y: n.position.y, width: n.measured?.width ?? n.width!, height: n.measured?.height ?? n.height! };
  };
  /** Whether a node is seen whole once the view made the moves asked of it. */
  const seenAfterMoves = (id: string) => {
    const shift = moves.reduce((sum, m) => ({ x: sum.x + m.x, y: sum.y + m.y }), { x: 0, y: 0 });
    const r = rectOf(id);
    return seenWhole(r, r, { ...shift, zoom: 1 }, area);
  };
  /** Whether the straight line from the source's right handle to the result's left handle crosses a rectangle. */
  const lineCrosses = (from: string, to: string, other: string) => {
    const [a, b, o] = [rectOf(from), rectOf(to), rectOf(other)];
    const start = { x: a.x + a.width, y: a.y + a.height / 2 };
    const end = { x: b.x, y: b.y + b.height / 2 };
    return Array.from({ length: 31 }, (_, i) => i / 32 + 1 / 32).some((t) => {
      const p = { x: start.x + (end.x - start.x) * t, y: start.y + (end.y - start.y) * t };
      return p.x > o.x && p.x < o.x + o.width && p.y > o.y && p.y < o.y + o.height;
    });
  };

  it.each([
    ['an image result', 'imageNode', 'exportImageNode', { aspectRatio: '16:9' }, [315, 224]],
    ['a video result', 'videoGenNode', 'exportVideoNode', { aspectRatio: '16:9' }, undefined],
  ] as const)('places %s right of a source at the right edge, the view moving once to both', (_what, sourceType, resultType, data, size) => {
    load([make(sourceType, 'gen', { position: { x: 480, y: 60 }, width: 480, height: 360, measured: { width: 480, height: 360 } })]);
    const id = store().addConnectedNode('gen', resultType, undefined, { isGenerating: true, ...data }, undefined, { inView: true })!;
    const result = rectOf(id);
    // The frame of a 16:9 picture, so the arrival of the picture does not resize it.
    if (size) expect([result.width, result.height]).toEqual(size);
    expect(result.x).toBeGreaterThanOrEqual(480 + 480 + 40);
    expect(moves).toHaveLength(1);
    expect([seenAfterMoves(id), seenAfterMoves('gen')]).toEqual([true, true]);
  });

  it('places four results together, the view moving once at most, in one step', () => {
    load([make('imageNode', 'gen', { position: { x: 60, y: 60 }, width: 480, height: 360, measured: { width: 480, height: 360 } })]);
    const before = store().history.past.length;
    const ids = store().addConnectedNodes('gen', 'exportImageNode', Array.from({ length: 4 }, () => ({ isGenerating: true, aspectRatio: '1:1' })), undefined, { inView: true });
    expect(ids).toHaveLength(4);
    expect(moves.length).toBeLessThanOrEqual(1);
    expect(seenAfterMoves('gen')).toBe(true);
    expect(ids.filter(seenAfterMoves).length).toBeGreaterThanOrEqual(1);
    expect(store().edges.filter((e) => e.source === 'gen').map((e) => e.target)).toEqual(ids);
    expect(store().history.past.length).toBe(before + 1);
  });

  it('places a second result where its edge does not run behind the first', () => {
    setShownView(null);
    load([make('imageNode', 'gen', { position: { x: 0, y: 0 }, width: 480, height: 360, measured: { width: 480, height: 360 } })]);
    const first = store().addConnectedNode('gen', 'exportImageNode', undefined, { isGenerating: true, aspectRatio: '1:1' })!;
    const second = store().addConnectedNode('gen', 'exportImageNode', undefined, { isGenerating: true, aspectRatio: '1:1' })!;
    expect(rectOf(first).x).toBe(600);
    expect(rectOf(second).x).toBeGreaterThanOrEqual(520);
    expect(lineCrosses('gen', second, first)).toBe(false);
  });

  it('lands a split right of its source, the view moving to it when it has no room', () => {
    load([make('exportImageNode', 'grid', { position: { x: 600, y: 60 }, width: 315, height: 224, measured: { width: 315, height: 224 } }, { imageUrl: 'asset:g' })]);
    const id = store().addStoryboardSplitNode('grid', 2, 2, [{ id: 'f1', imageUrl: 'asset:1', order: 0 }]);
    const split = store().nodes.find((n) => n.id === id)!;
    expect(split.position.x).toBeGreaterThanOrEqual(600 + 315 + 40);
    expect(moves).toHaveLength(1);
    expect(seenAfterMoves(id)).toBe(true);
  });

  it('moves a node at a requested point into view only when asked', () => {
    load([]);
    const layoutId = store().addNode('textNode', { x: 2400, y: 60 });
    const userId = store().addNode('textNode', { x: 2400, y: 60 }, undefined, { inView: true });
    const at = (id: string) => store().nodes.find((n) => n.id === id)!.position;
    expect(at(layoutId)).toEqual({ x: 2400, y: 60 });
    expect(at(userId).x).toBeLessThan(area.width);
    expect(moves).toEqual([]);
  });

  it('moves the view to a node the user adds when the view has no free place, never to what the agent or a finished job adds', () => {
    load([make('textNode', 'wall', { position: { x: -100, y: -100 }, width: 1400, height: 900, measured: { width: 1400, height: 900 } })]);
    store().addConnectedNode('wall', 'exportImageNode', undefined, { isGenerating: true });
    expect(moves).toEqual([]);
    const id = store().addNode('textNode', { x: 2400, y: 60 }, undefined, { inView: true });
    expect(moves).toHaveLength(1);
    expect(seenAfterMoves(id)).toBe(true);
  });
});

describe('a tool\'s output', () => {
  // A result made from a result allows the export, revision and alternative roles: without the role the edge
  // used to be refused and the output stood alone.
  it.each([
    ['a rotated generated picture', 'exportImageNode', 'exportImageNode', 'image-to-export'],
    ['a rotated upload', 'uploadNode', 'exportImageNode', 'image-to-export'],
    ['a trimmed generated video', 'exportVideoNode', 'exportVideoNode', 'video-to-export'],
    ['a trimmed upload', 'uploadVideoNode', 'exportVideoNode', 'video-to-export'],
    ['a faded generated track', 'exportMusicNode', 'exportMusicNode', 'music-to-export'],
  ] as const)('is joined to its source with the export role: %s', (_what, sourceType, resultType, role) => {
    load([make(sourceType, 'src', { position: { x: 0, y: 0 } })]);
    const id = store().addConnectedNode('src', resultType, undefined, {}, toolResultRole(sourceType, resultType));
    expect(store().edges.map((e) => [e.source, e.target, e.data?.relations?.map((r) => r.role)])).toEqual([['src', id, [role]]]);
  });

  it('of speech is joined by a plain edge, no export role covering the two', () => {
    load([make('exportTtsNode', 'src', { position: { x: 0, y: 0 } })]);
    const id = store().addConnectedNode('src', 'exportMusicNode', undefined, {}, toolResultRole('exportTtsNode', 'exportMusicNode'));
    expect(store().edges.map((e) => [e.source, e.target, e.data])).toEqual([['src', id, undefined]]);
  });
});
