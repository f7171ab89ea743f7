import { describe, expect, it, vi } from 'vitest';

import { getImageModel } from '../../catalogue';
import { installGenerationCanvas } from '../test/canvasFixture';
import { buildStoryboardGridPrompt } from './guide';
import { baseLayout, frameNote, framesOf, matchShotSlots, storyboardRatios, syncFrames, type StoryboardFrame } from './layout';
import { createShotTextNode, resolveShotPrompts, resolveShotTextOverrides, sourceShotNumbers } from './shots';
import { storyboardReferences, submitStoryboardGeneration } from './submitStoryboard';

const frame = (id: string, description = ''): StoryboardFrame => ({ id, description, referenceIndex: null });
const banana = getImageModel('quorin/nano-banana-2');

describe('storyboard frames and layout', () => {
  it('adds empty frames when rows grow and drops the last ones when they shrink', () => {
    const four = [frame('a', '1'), frame('b', '2'), frame('c', '3'), frame('d', '4')];
    let n = 0;
    const six = syncFrames(four, 6, () => `new-${++n}`)!;
    expect(six.map((f) => f.id)).toEqual(['a', 'b', 'c', 'd', 'new-1', 'new-2']);
    expect(syncFrames(six, 4)!.map((f) => f.description)).toEqual(['1', '2', '3', '4']);
    expect(syncFrames(four, 4)).toBeUndefined();
  });

  it.each([
    ['2 x 2 at 16:9', 16 / 9, 2, 2, 0, { width: 344, height: 400 }],
    ['1 x 9 square cells, shrunk to the minimum width', 1 / 9, 1, 9, 0, { width: 344, height: 418 }],
    ['3 x 3 with two slots', 1, 3, 3, 2, { width: 344, height: 550 }],
  ])('sizes the node for %s', (_, ratio, rows, cols, slots, size) => {
    expect(baseLayout(ratio, rows, cols, slots)).toEqual(size);
  });

  it('asks for the selected ratio mapped to the model, or the stored one under "auto"', () => {
    expect(storyboardRatios(banana, { requestAspectRatio: '9:16' }, '2K')).toMatchObject({ selected: '9:16', overall: '9:16', mapped: '9:16' });
    expect(storyboardRatios(banana, { requestAspectRatio: '7:5', aspectRatio: '4:3' }, '2K')).toMatchObject({ selected: 'auto', overall: '4:3', mapped: '4:3' });
  });

  it('fills frames from shot slots by binding first, then by slot order; the third frame keeps its own text', () => {
    const frames = [frame('f1', 'own 1'), frame('f2', 'own 2'), frame('f3', 'own 3')];
    const edges = [
      { id: 'e1', source: 'textA', index: 0, text: 'from A' },
      { id: 'e2', source: 'textB', index: 1, text: 'from B' },
    ];
    const byOrder = matchShotSlots(frames, edges, []);
    expect(frames.map((f) => byOrder.get(f.id) ?? f.description)).toEqual(['from A', 'from B', 'own 3']);
    const bound = matchShotSlots(frames, edges, [{ shotId: 'f2', textNodeId: 'textA' }]);
    expect(frames.map((f) => bound.get(f.id) ?? f.description)).toEqual(['from B', 'from A', 'own 3']);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    matchShotSlots([frame('only')], edges, []);
    expect(warn).toHaveBeenCalledWith('[storyboard-text] 1 transmit shot-prompt edge(s) not aligned to any frame; ignored');
  });
});

describe('shot texts from the canvas', () => {
  const table = {
    id: 'table',
    type: 'storyboardWorkbenchNode',
    position: { x: -900, y: 0 },
    data: {
      activeRevisionId: 'new',
      revisions: [
        { id: 'old', rows: [{ id: 'r1', shotNumber: '7' }, { id: 'r2', shotNumber: '8' }] },
        {
          id: 'new',
          rows: [
            { id: 'r0', shotNumber: '1', imagePrompt: 'not bound' },
            { id: 'r1', shotNumber: '2', imagePrompt: '  rain on glass ' },
            { id: 'r2', shotNumber: '3', imagePrompt: '', visualDescription: ' a hallway ' },
          ],
        },
      ],
    },
  };
  const setUp = (extra: Record<string, unknown> = {}) => {
    const store = installGenerationCanvas();
    store.getState().setZezazeData([table], []);
    const gridId = store.getState().addNode('storyboardGenNode', { x: 0, y: 0 }, { gridRows: 1, gridCols: 3, frames: [frame('f1', 'own 1'), frame('f2', 'own 2'), frame('f3', 'own 3')], ...extra });
    const grid = () => store.getState().nodes.find((n) => n.id === gridId)!;
    return { store, gridId, grid };
  };

  it('shows a storyboard bridge\'s bound rows in table order, image prompt else visual description, and labels frames by shot number', () => {
    const { store, gridId, grid } = setUp({ workbenchSourceBinding: { sourceNodeId: 'table', sourceRevisionId: 'old', rowIds: ['r2', 'r1'] } });
    const bridgeId = store.getState().addNode('shotBridgeNode', { x: -400, y: 0 }, { workbenchNodeId: 'table', isStoryboardBridge: true, shotRowIds: ['r1', 'r2'] });
    store.getState().addEdge(bridgeId, gridId, { selectedRole: 'shot-bridge-to-storyboard-prompt' });
    const { nodes, edges } = store.getState();
    const overrides = resolveShotTextOverrides(grid(), nodes, edges, [frame('f1'), frame('f2'), frame('f3')]);
    expect([...overrides]).toEqual([
      ['f1', { text: 'rain on glass', isExternal: true }],
      ['f2', { text: 'a hallway', isExternal: true }],
    ]);
    // Labels come from the revision the grid is bound to, in binding order.
    expect(sourceShotNumbers(grid().data, nodes)).toEqual(['8', '7']);
    expect(sourceShotNumbers({ workbenchSourceBinding: { sourceNodeId: 'gone', rowIds: ['x', 'y'] } }, nodes)).toEqual(['1', '2']);
  });

  it('makes a bound shot text node that feeds its frame, and gives the other frames the fallback', () => {
    const { store, gridId, grid } = setUp();
    const textId = createShotTextNode(gridId, 'f2', 'from the agent', 1)!;
    const { nodes, edges } = store.getState();
    const note = nodes.find((n) => n.id === textId)!;
    expect(note.position.x).toBeLessThan(grid().position.x);
    expect(edges.find((e) => e.source === textId)?.data?.inputSlot).toMatchObject({ kind: 'shot-prompt', transmit: true });
    expect(grid().data.shotBindings).toEqual([{ shotId: 'f2', textNodeId: textId }]);
    expect(resolveShotPrompts(grid(), nodes, edges, framesOf(grid().data), (f) => `fallback ${f.id}`)).toEqual([
      { shotId: 'f1', prompt: 'fallback f1' },
      { shotId: 'f2', prompt: 'from the agent' },
      { shotId: 'f3', prompt: 'fallback f3' },
    ]);
  });

  it('removes the text node again when the target takes no shot slot', () => {
    const { store } = setUp();
    const imageId = store.getState().addNode('exportImageNode', { x: 0, y: 600 }, {});
    expect(createShotTextNode(imageId, 'f1', 'x', 0)).toBeNull();
    expect(store.getState().nodes.filter((n) => n.type === 'textNode')).toEqual([]);
  });
});

describe('storyboard prompts and references', () => {
  it('writes a long poster in panels, and nothing without texts', () => {
    const binding = { artifactKind: 'long-poster' };
    expect(buildStoryboardGridPrompt({ gridRows: 2, gridCols: 1, workbenchSourceBinding: binding, frames: ['', ''] })).toBe('');
    expect(buildStoryboardGridPrompt({ gridRows: 2, gridCols: 1, workbenchSourceBinding: binding, frames: ['@图1 海边', '夜景'] }).split('\n')).toEqual([
      '一张完整连贯的纵向长海报，按从上到下 2 个连续视觉板块组织构图。宫格只用于控制内部版块结构，不要绘制宫格线、边框、编号或分镜标记；相邻板块过渡自然，最终必须是一张连续长图。',
      '第1板块：图1 海边',
      '第2板块：夜景',
    ]);
  });

  it.each([
    ['the guide and three of five images for a model taking four', 'guide', 5, 4, ['guide', 'i1', 'i2', 'i3']],
    ['all images without a guide', undefined, 3, 4, ['i1', 'i2', 'i3']],
    ['every image without a maximum', 'guide', 3, 0, ['guide', 'i1', 'i2', 'i3']],
  ])('sends %s', (_, guide, count, max, sent) => {
    const images = Array.from({ length: count }, (_, i) => `i${i + 1}`);
    expect(storyboardReferences(guide, images, max)).toEqual(sent);
  });

  it.each([
    [true, '走廊'],
    [false, '@图1  走廊'],
  ])('keeps a frame note without image tokens when the setting is %s', (ignore, note) => {
    expect(frameNote(' @图1  走廊 ', ignore)).toBe(note);
  });

  it('refuses a long poster without any panel text before creating results', async () => {
    const store = installGenerationCanvas();
    const nodeId = store.getState().addNode('storyboardGenNode', { x: 0, y: 0 }, { gridRows: 2, gridCols: 1, workbenchSourceBinding: { artifactKind: 'long-poster', rowIds: [] }, frames: [frame('a'), frame('b')] });
    expect(await submitStoryboardGeneration(nodeId)).toEqual({ ok: false, failure: { message: 'Please fill in at least one panel description' } });
    expect(store.getState().nodes.filter((n) => n.type === 'exportImageNode')).toEqual([]);
  });
});
