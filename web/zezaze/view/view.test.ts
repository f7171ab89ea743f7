// The canvas view's rules through the real canvas store: which connections a
// user may draw and what they must choose first, the connect menu, duplication
// offsets and copies, drags with follow mode and Alt, grid snapping, the keys,
// and the look that follows settings and zoom.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createNode, nodeTitle, type NodeTypeString } from '../model/catalogue';
import type { ZezazeEdge, ZezazeNode } from '../model/types';
import { resetZezazeStore, useZezazeStore } from '../store/zezazeStore';
import { installFakeHost } from '../test/fakeHost';
import { copySelection, fitPaddingClearOf, pasteClipboard, type CanvasContext } from './canvasActions';
import { canConnectByHand, connectMenuOptions, mediaCheck, previewCurve, roleChoiceFor } from './connections';
import { createDragController, downstreamOf, snapDropped } from './dragging';
import { chooseOffset, copiedData, duplicateNodes } from './duplicate';
import { createFlowNodes } from './flowNodes';
import { handleCanvasShortcut } from './shortcuts';
import { gridOpacity } from './gridBackground';
import { selectionColorVariables } from './ZezazeCanvas';

const store = () => useZezazeStore.getState();
const make = (type: NodeTypeString, id: string, at = { x: 0, y: 0 }, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, at, data),
  id,
  ...extra,
});
const load = (nodes: ZezazeNode[], edges: ZezazeEdge[] = []) => store().setZezazeData(nodes, edges);
const byId = (id: string) => store().nodes.find((n) => n.id === id)!;

function context(): CanvasContext & { saves: number } {
  const ctx = {
    saves: 0,
    flow: { setCenter: vi.fn(), fitView: vi.fn(), getViewport: () => ({ x: 0, y: 0, zoom: 1 }), getZoom: () => 1, zoomTo: vi.fn() } as unknown as CanvasContext['flow'],
    saveNow: () => {
      ctx.saves += 1;
    },
    counter: { count: 0 },
    clipboard: null,
  };
  return ctx;
}

const key = (k: string, mods: Partial<KeyboardEventInit> = {}) => new KeyboardEvent('keydown', { key: k, cancelable: true, ...mods });

beforeEach(() => {
  resetZezazeStore();
  installFakeHost();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('connections by hand', () => {
  it('start only from the kinds a user connects from, into allowed targets', () => {
    const note = make('textNode', 'note');
    const image = make('imageNode', 'img');
    const result = make('exportImageNode', 'res');
    const upload = make('uploadNode', 'up');
    const cases: [ZezazeNode, ZezazeNode, boolean][] = [
      [note, image, true],
      [upload, image, true],
      [image, result, false], // image generation does not start connections by hand
      [upload, note, false], // not among the upload's allowed targets
      [note, upload, false], // an upload node has no target handle
      [note, note, false],
    ];
    for (const [source, target, allowed] of cases) expect(canConnectByHand(source, target), `${source.type} -> ${target.type}`).toBe(allowed);
  });

  it('check uploaded video and audio before they feed video generation', () => {
    const bigVideo = make('uploadVideoNode', 'v', undefined, { fileSize: 60 * 1024 * 1024, sourceFileName: 'clip.mp4' });
    const longVideo = make('uploadVideoNode', 'v2', undefined, { duration: 20 });
    const audio = make('uploadAudioNode', 'a', undefined, { fileSize: 16 * 1024 * 1024 });
    expect(mediaCheck(bigVideo, 'videoGenNode')).toEqual({ valid: false, error: '「clip.mp4」视频文件过大（60.0MB），SD 2.0 多模态参考限制不超过 50MB' });
    expect(mediaCheck(longVideo, 'videoGenNode').error).toBe('「视频文件」视频时长过长（20秒），SD 2.0 多模态参考限制不超过 15 秒');
    expect(mediaCheck(audio, 'videoGenNode').valid).toBe(false);
    expect(mediaCheck(bigVideo, 'imageNode').valid).toBe(true);
  });

  it('ask for a purpose, an input slot or a draft confirmation only when needed', () => {
    const upload = make('uploadNode', 'up');
    const note = make('textNode', 'note');
    expect(roleChoiceFor(upload, make('videoGenNode', 'v'))).toEqual({
      kind: 'purpose',
      roles: ['image-to-video-first-frame', 'image-to-video-last-frame', 'image-to-video-reference'],
    });
    expect(roleChoiceFor(upload, make('videoGenNode', 'v'), { role: 'image-to-video-last-frame' })).toEqual({ kind: 'connect', role: 'image-to-video-last-frame' });
    expect(roleChoiceFor(upload, make('imageNode', 'i'))).toEqual({ kind: 'connect', role: 'image-to-image-reference' });
    // Image generation has a main and a sub prompt: the slot is asked for; storyboard generation never asks.
    expect(roleChoiceFor(note, make('imageNode', 'i'))).toMatchObject({ kind: 'slot', role: 'generation-text-slot' });
    expect(roleChoiceFor(note, make('imageNode', 'i'), { role: 'generation-text-slot', slotKind: 'sub-prompt' })).toEqual({
      kind: 'connect',
      role: 'generation-text-slot',
      slotKind: 'sub-prompt',
    });
    expect(roleChoiceFor(note, make('storyboardGenNode', 's')).kind).toBe('connect');
    const draft = make('creativeScriptNode', 'doc', undefined, { displayName: 'Pilot', approvedRevisionId: null });
    expect(roleChoiceFor(draft, make('storyboardWorkbenchNode', 'wb'))).toEqual({ kind: 'draft-script', role: 'script-to-workbench', title: 'Pilot' });
    const untitled = make('creativeScriptNode', 'doc3', undefined, { approvedRevisionId: null });
    expect(roleChoiceFor(untitled, make('storyboardWorkbenchNode', 'wb'))).toMatchObject({ kind: 'draft-script', title: nodeTitle('creativeScriptNode', untitled.data) });
    expect(nodeTitle('creativeScriptNode', untitled.data)).not.toBe('');
    const approved = make('creativeScriptNode', 'doc2', undefined, { approvedRevisionId: 'r1' });
    expect(roleChoiceFor(approved, make('storyboardWorkbenchNode', 'wb')).kind).toBe('connect');
  });

  it('offer in the connect menu the types a pending node may connect to', () => {
    // A note dropped on empty canvas: the generation types it feeds, not another note.
    expect(connectMenuOptions(make('textNode', 'n'), 'source').sort()).toEqual(
      ['imageNode', 'musicGenNode', 'storyboardGenNode', 'ttsGenNode', 'videoGenNode'].sort(),
    );
    expect(connectMenuOptions(make('uploadVideoNode', 'v'), 'source')).toEqual(['videoGenNode']);
    // Into a video generation node's target handle: the kinds that can feed it.
    expect(connectMenuOptions(make('videoGenNode', 'g'), 'target')).toEqual(expect.arrayContaining(['uploadNode', 'uploadVideoNode', 'uploadAudioNode']));
  });

  it('bend the preview curve towards the pointer', () => {
    expect(previewCurve({ x: 0, y: 0 }, { x: 200, y: 50 }, 'source')).toBe('M 0 0 C 80 0, 120 50, 200 50');
    // Short drags keep the smallest bend, and a target drag leaves leftwards.
    expect(previewCurve({ x: 0, y: 0 }, { x: -50, y: 10 }, 'target')).toBe('M 0 0 C -36 0, -14 10, -50 10');
    // A source drag to the left bends left; long drags bend at most 120.
    expect(previewCurve({ x: 0, y: 0 }, { x: -1000, y: 0 }, 'source')).toBe('M 0 0 C -120 0, -880 0, -1000 0');
  });
});

describe('duplicating', () => {
  it('takes the first offset that keeps every copy clear of the other nodes', () => {
    const copy = [{ x: 0, y: 0, width: 100, height: 100 }];
    expect(chooseOffset(copy, [], { x: 0, y: 0 })).toEqual({ x: 44, y: 30 });
    // The source itself is in the way of the four preferred offsets; the steps go on until clear.
    const offset = chooseOffset(copy, copy, { x: 0, y: 0 });
    expect(offset.x > 118 || offset.y > 118).toBe(true);
    // Boxed in everywhere: the first preferred offset.
    expect(chooseOffset(copy, [{ x: -5000, y: -5000, width: 10_000, height: 10_000 }], { x: 0, y: 0 })).toEqual({ x: 44, y: 30 });
  });

  it('copies data without its generation state', () => {
    const data = { prompt: 'p', isGenerating: true, generationJobId: 'j', generationError: 'x', generationDebugContext: {}, nested: { a: [1] } };
    const copy = copiedData(data);
    expect(copy).toEqual({ prompt: 'p', isGenerating: false, generationJobId: null, generationError: null, nested: { a: [1] } });
    expect(copy.nested).not.toBe(data.nested);
  });

  it('copies the selection with its edge in one undo step, the first copy selected', () => {
    load([make('uploadNode', 'up', { x: 0, y: 0 }), make('videoGenNode', 'vid', { x: 400, y: 0 })]);
    store().onConnect({ source: 'up', target: 'vid', sourceHandle: 'source', targetHandle: 'target' }, 'image-to-video-last-frame');
    const past = store().history.past.length;
    const made = duplicateNodes(['up', 'vid', 'missing'], { count: 0 });
    expect(made.size).toBe(2);
    const edge = store().edges.find((e) => e.source === made.get('up'));
    expect(edge?.target).toBe(made.get('vid'));
    expect(edge?.data?.relations?.[0]?.role).toBe('image-to-video-last-frame');
    expect(store().history.past.length).toBe(past + 1);
    expect(store().selectedNodeId).toBe(made.get('up'));
    store().undo();
    expect(store().nodes).toHaveLength(2);
  });

  it('places copies of group members by their place on the canvas', () => {
    const group = make('groupNode', 'g', { x: 1000, y: 1000 }, {}, { style: { width: 600, height: 400 } });
    const member = make('textNode', 'm', { x: 20, y: 100 }, {}, { parentId: 'g' });
    load([group, member]);
    const [g, m] = [byId('g').position, byId('m').position];
    const copyId = duplicateNodes(['m'], { count: 0 }, { inPlace: true }).get('m')!;
    expect(byId(copyId).position).toEqual({ x: g.x + m.x, y: g.y + m.y });
    expect(byId(copyId).parentId).toBeUndefined();

    // Copied without its group, a member pastes beside where it was seen, not at its place inside the group.
    store().onNodesChange([{ type: 'select', id: 'm', selected: true }]);
    const ctx = context();
    copySelection(ctx);
    pasteClipboard(ctx);
    const pasted = store().nodes.at(-1)!;
    // (the free-slot search may still move it off the group, but not back to the canvas origin)
    expect(Math.hypot(pasted.position.x - (g.x + m.x), pasted.position.y - (g.y + m.y))).toBeLessThan(500);
    expect(pasted.parentId).toBeUndefined();
  });
});

describe('dragging', () => {
  it('follows outgoing edges breadth first', () => {
    const edges = [
      { source: 'a', target: 'b' },
      { source: 'b', target: 'c' },
      { source: 'a', target: 'd' },
      { source: 'c', target: 'a' },
      { source: 'x', target: 'a' },
    ];
    expect(downstreamOf('a', edges)).toEqual(['b', 'd', 'c']);
  });

  it('moves downstream nodes with the dragged one in follow mode, as one undo step', () => {
    load([make('textNode', 'a', { x: 0, y: 0 }), make('imageNode', 'b', { x: 500, y: 0 }), make('imageNode', 'c', { x: 0, y: 900 })]);
    store().addEdge('a', 'b');
    store().toggleFollowMode();
    const drag = createDragController({ count: 0 });
    const past = store().history.past.length;
    drag.start(byId('a'), [byId('a')], false);
    store().onNodesChange(drag.rewrite([{ type: 'position', id: 'a', position: { x: 50, y: 20 }, dragging: true }]));
    store().onNodesChange(drag.rewrite([{ type: 'position', id: 'a', position: { x: 100, y: 40 }, dragging: false }]));
    drag.end();
    expect(byId('b').position).toEqual({ x: 600, y: 40 });
    expect(byId('c').position).toEqual({ x: 0, y: 900 });
    expect(store().history.past.length).toBe(past + 1);
  });

  it('with Alt leaves the dragged nodes in place and moves their copies, one undo step in all', () => {
    load([make('textNode', 'a', { x: 0, y: 0 }), make('textNode', 'b', { x: 300, y: 0 })]);
    const drag = createDragController({ count: 0 });
    const past = store().history.past.length;
    const version = store().projectDataVersion;
    drag.start(byId('a'), [byId('a'), byId('b')], true);
    expect(store().nodes).toHaveLength(4);
    // The copies are saved at the drop, not while they are dragged.
    expect(store().projectDataVersion).toBe(version);
    store().onNodesChange(
      drag.rewrite([
        { type: 'position', id: 'a', position: { x: 0, y: 200 }, dragging: false },
        { type: 'position', id: 'b', position: { x: 300, y: 200 }, dragging: false },
      ]),
    );
    const dropped = drag.end();
    expect(byId('a').position).toEqual({ x: 0, y: 0 });
    expect(byId('b').position).toEqual({ x: 300, y: 0 });
    expect(dropped.map((id) => byId(id).position)).toEqual([
      { x: 0, y: 200 },
      { x: 300, y: 200 },
    ]);
    expect(byId(dropped[0]!).selected).toBe(true);
    expect(store().history.past.length).toBe(past + 1);
    store().undo();
    expect(store().nodes.map((n) => n.id)).toEqual(['a', 'b']);
  });

  it('snaps dropped top-level nodes to the grid and leaves group members where they are', () => {
    load([make('textNode', 'top', { x: 133, y: 47 }), make('groupNode', 'g', { x: 0, y: 0 }), make('textNode', 'inner', { x: 133, y: 147 }, {}, { parentId: 'g' })]);
    const inner = byId('inner').position;
    snapDropped(['top', 'inner']);
    expect(byId('top').position).toEqual({ x: 120, y: 60 });
    expect(byId('inner').position).toEqual(inner);
  });

  it('makes protected nodes undraggable and gives unsized nodes their default size', () => {
    const locked = make('textNode', 'l', undefined, { isPositionLocked: true });
    const free = make('textNode', 'f', undefined, {}, { width: 300, height: 100, measured: { width: 300, height: 100 } });
    const flowNodesOf = createFlowNodes();
    const [a, b] = flowNodesOf([locked, free]);
    expect(a).toMatchObject({ draggable: false, width: 240, height: 160 });
    expect(b).toBe(free);
    expect(flowNodesOf([locked, free])[0]).toBe(a);
  });

  it('tells the editor where an unmeasured node has its handles, and leaves a measured one to the editor', () => {
    const fresh = make('textNode', 'f', undefined, {}, { width: 300, height: 100 });
    const flowNodesOf = createFlowNodes();
    const [shown] = flowNodesOf([fresh]);
    expect(shown!.handles?.map(({ id, x, y }) => [id, x, y])).toEqual([
      ['target', -4, 46],
      ['source', 296, 46],
    ]);
    const measured = { ...fresh, measured: { width: 300, height: 100 } };
    expect(flowNodesOf([measured])[0]!.handles).toBeUndefined();
    // Nodes of one size share the estimate; another size has its own.
    const [one, same, wider] = flowNodesOf([fresh, { ...fresh, id: 'g' }, { ...fresh, id: 'h', width: 400 }]);
    expect(same!.handles).toBe(one!.handles);
    expect(wider!.handles?.map(({ x }) => x)).toEqual([-4, 396]);
  });

  it('hands the editor the same list when only a note\'s text changed, and a new one for anything it draws', () => {
    const sized = { width: 300, height: 200, measured: { width: 300, height: 200 } };
    const note = make('textNode', 'note', undefined, { content: 'a' }, sized);
    const image = make('imageNode', 'img', { x: 400, y: 0 }, { prompt: 'p' }, sized);
    const withNote = (changed: Partial<ZezazeNode>) => [{ ...note, ...changed }, image];
    const cases: [string, ZezazeNode[], 'same' | 'new'][] = [
      ['note text', withNote({ data: { ...note.data, content: 'ab' } }), 'same'],
      ['note locked', withNote({ data: { ...note.data, isPositionLocked: true } }), 'new'],
      ['note selected', withNote({ selected: true }), 'new'],
      ['note resized', withNote({ width: 320 }), 'new'],
      ['note moved', withNote({ position: { x: 5, y: 5 } }), 'new'],
      ['image data', [note, { ...image, data: { ...image.data, prompt: 'q' } }], 'new'],
      ['node removed', [note], 'new'],
    ];
    for (const [name, next, want] of cases) {
      const flowNodesOf = createFlowNodes();
      const before = flowNodesOf([note, image]);
      const after = flowNodesOf(next);
      if (want === 'same') expect(after, name).toBe(before);
      else {
        expect(after, name).not.toBe(before);
        expect(after.map((n) => n.id), name).toEqual(next.map((n) => n.id));
      }
    }
    // A locked note is undraggable in the editor even though only its data changed.
    const flowNodesOf = createFlowNodes();
    flowNodesOf([note, image]);
    expect(flowNodesOf(withNote({ data: { ...note.data, isPositionLocked: true } }))[0]!.draggable).toBe(false);
  });
});

describe('keys', () => {
  it('delete only what may be deleted', () => {
    load([make('shotBridgeNode', 'bridge', undefined, {}, { selected: true }), make('textNode', 'note', { x: 400, y: 0 }, {}, { selected: true })]);
    const ctx = context();
    expect(handleCanvasShortcut(key('Delete'), ctx, { taken: false })).toBe(true);
    expect(store().nodes.map((n) => n.id)).toEqual(['bridge']);
    expect(ctx.saves).toBe(1);
  });

  it('undo, redo, group, select all and arrange, each saving at once', () => {
    load([make('textNode', 'a', { x: 0, y: 0 }), make('textNode', 'b', { x: 400, y: 80 }), make('groupNode', 'g', { x: 2000, y: 0 })]);
    const ctx = context();
    const press = (k: string, mods: Partial<KeyboardEventInit> = {}) => handleCanvasShortcut(key(k, mods), ctx, { taken: false });
    store().setSelectedNode('a');
    press('a', { ctrlKey: true });
    expect(store().nodes.filter((n) => n.selected).map((n) => n.id)).toEqual(['a', 'b']);
    expect(store().selectedNodeId).toBeNull();
    press('T', { ctrlKey: true, shiftKey: true });
    expect(byId('b').position.y).toBe(0);
    press('z', { ctrlKey: true });
    expect(byId('b').position.y).toBe(80);
    press('z', { ctrlKey: true, shiftKey: true });
    expect(byId('b').position.y).toBe(0);
    press('g', { metaKey: true });
    expect(store().nodes.filter((n) => n.type === 'groupNode')).toHaveLength(2);
    expect(ctx.saves).toBe(4);
  });

  it('leave typing alone, and do nothing for focus on an empty canvas', () => {
    load([]);
    const ctx = context();
    expect(handleCanvasShortcut(key('z'), ctx, { taken: false })).toBe(true);
    expect(ctx.flow.setCenter).not.toHaveBeenCalled();
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    expect(handleCanvasShortcut(key('z', { ctrlKey: true }), ctx, { taken: false })).toBe(false);
    input.remove();
  });

  it('paste copied nodes unless an empty upload node took the clipboard image', () => {
    vi.useFakeTimers();
    load([make('textNode', 'a', { x: 0, y: 0 }, {}, { selected: true })]);
    const ctx = context();
    const paste = { taken: false };
    handleCanvasShortcut(key('c', { ctrlKey: true }), ctx, paste);
    handleCanvasShortcut(key('v', { ctrlKey: true }), ctx, paste);
    expect(store().nodes).toHaveLength(2);

    load([make('uploadNode', 'up', { x: 0, y: 0 }, {}, { selected: true })]);
    handleCanvasShortcut(key('v', { ctrlKey: true }), ctx, paste);
    paste.taken = true; // the paste event that follows the key went to the upload node
    vi.runAllTimers();
    expect(store().nodes).toHaveLength(1);
  });
});

describe('look', () => {
  it('fades the grid with the zoom and publishes the selection colour with its alpha steps', () => {
    expect([5, 1, 0.65, 0.3, 0.1].map(gridOpacity).map((v) => Number(v.toFixed(3)))).toEqual([0.12, 0.12, 0.07, 0.02, 0.02]);
    const vars = selectionColorVariables('#3b82f6');
    expect(vars['--node-selection-color']).toBe('#3b82f6');
    expect(vars['--node-selection-10']).toBe('#3b82f61A');
    expect(vars['--node-selection-80']).toBe('#3b82f6CC');
    expect(Object.keys(vars)).toHaveLength(13);
  });

  it('fits everything clear of the banner over the top and the controls over the bottom', () => {
    const canvas = { top: 44, bottom: 844 };
    // 0.12 of 800 px is React Flow's 42 px at each edge; the covered heights come on top, with 12 px to spare.
    expect(fitPaddingClearOf(canvas, 0.12, { top: 56, bottom: 100 }, { top: 730, bottom: 832 })).toEqual({
      top: '110px',
      bottom: '168px',
      left: 0.12,
      right: 0.12,
    });
    expect(fitPaddingClearOf(canvas, 0.12, null, null)).toMatchObject({ top: '42px', bottom: '42px' });
  });
});
