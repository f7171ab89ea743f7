// The node catalogue, the node factory and titles, and the load normalisation.
import { describe, expect, expectTypeOf, it } from 'vitest';

import { defaultImageModelId } from '../../catalogue';
import { changeAppLanguage } from '../../shell/i18n';
import {
  catalogue,
  connectMenuTypes,
  createNode,
  defaultNodeSize,
  defaultTitle,
  findNodeOfType,
  getDefinition,
  getMenuDefinitions,
  isDefaultTitle,
  isNode,
  nodeTitle,
} from './catalogue';
import { normalizeStoredNodes, shortenText } from './normalizeNodes';
import type { ZezazeNode } from './types';

const stored = (type: string, extra: Partial<ZezazeNode> = {}, data: Record<string, unknown> = {}): ZezazeNode => ({
  id: extra.id ?? type,
  type,
  position: { x: 0, y: 0 },
  data,
  ...extra,
});

describe('catalogue', () => {
  it('offers eleven types in the add-node menu, in catalogue order', () => {
    expect(getMenuDefinitions().map((d) => d.type)).toEqual([
      'uploadNode',
      'uploadVideoNode',
      'uploadAudioNode',
      'imageNode',
      'textNode',
      'storyboardWorkbenchNode',
      'storyboardGenNode',
      'videoGenNode',
      'musicGenNode',
      'ttsGenNode',
      'director3dNode',
    ]);
  });

  it('lists the connect-menu types for each handle kind', () => {
    expect(connectMenuTypes('source')).toEqual(['imageNode', 'textNode', 'storyboardGenNode', 'videoGenNode', 'musicGenNode', 'ttsGenNode']);
    expect(connectMenuTypes('target')).toEqual(['uploadNode', 'uploadVideoNode', 'uploadAudioNode', 'storyboardWorkbenchNode', 'director3dNode']);
  });

  it('creates nodes with fresh default data, overrides on top, and no size', () => {
    const a = createNode('imageNode', { x: 1, y: 2 }, { prompt: 'cat', colorLabel: 'red' });
    const b = createNode('imageNode', { x: 0, y: 0 });
    expect(a).toMatchObject({ type: 'imageNode', position: { x: 1, y: 2 } });
    expect(a.data).toMatchObject({ displayName: '图片创作', model: 'quorin/nano-banana-2', prompt: 'cat', colorLabel: 'red', validationState: 'invalid-no-input' });
    expect(a.width).toBeUndefined();
    expect(a.id).not.toBe(b.id);
    expect(a.data.extraParams).not.toBe(b.data.extraParams);
    expect('colorLabel' in b.data).toBe(false);
    expect(createNode('textNode', { x: 0, y: 0 }).data).toMatchObject({ schemaVersion: 1, transmitDefault: true });
    expect(getDefinition('shotBridgeNode')!.capabilities.deletable).toBe(false);
  });

  it('titles nodes by name, group label, or the default of the type or result kind', () => {
    expect(nodeTitle('imageNode', { displayName: '  Hero  ' })).toBe('Hero');
    expect(nodeTitle('groupNode', { displayName: ' ', label: 'Act 1' })).toBe('Act 1');
    expect(isDefaultTitle('videoGenNode', { displayName: '视频创作' })).toBe(true);
    expect(isDefaultTitle('videoGenNode', { displayName: 'Chase' })).toBe(false);
  });

  it('shows an untouched default title in the interface language and keeps the stored data', async () => {
    const cases: [string, Record<string, unknown>, string, string][] = [
      ['exportImageNode', { resultKind: 'storyboardFrameEdit' }, 'Storyboard Frame', '分镜帧'],
      ['exportImageNode', {}, 'Image Result', '结果图片'],
      ['textNode', { displayName: '文本' }, 'Text', '文本'],
      ['groupNode', { label: '分组' }, 'Group', '分组'],
      ['videoGenNode', { displayName: 'Chase' }, 'Chase', 'Chase'],
    ];
    try {
      for (const [language, column] of [['en', 2], ['zh', 3]] as const) {
        await changeAppLanguage(language);
        for (const c of cases) expect(nodeTitle(c[0], c[1]), `${language} ${c[0]}`).toBe(c[column]);
      }
    } finally {
      await changeAppLanguage('en');
    }
    expect(cases[2]![1]).toEqual({ displayName: '文本' });
  });
});

describe('load normalisation', () => {
  it('drops unknown types and completes data with the defaults', () => {
    const out = normalizeStoredNodes([stored('mysteryNode'), stored('textNode', {}, { transmitDefault: false })]);
    expect(out.map((n) => n.type)).toEqual(['textNode']);
    expect(out[0]!.data).toMatchObject({ displayName: '文本', transmitDefault: false });
  });

  it('moves former default sizes of generation nodes to 480 x 360 unless sized by hand', () => {
    const [auto, manual] = normalizeStoredNodes([
      stored('imageNode', { id: 'a', width: 520, height: 520, measured: { width: 520, height: 520 } }),
      stored('imageNode', { id: 'b', width: 520, height: 520 }, { isSizeManuallyAdjusted: true }),
    ]);
    expect([auto!.width, auto!.height, auto!.measured, auto!.style]).toEqual([480, 360, { width: 480, height: 360 }, { width: 480, height: 360 }]);
    expect([manual!.width, manual!.height]).toEqual([520, 520]);
  });

  it.each([
    [36, 6],
    [0, 1],
    [100, 17],
    [undefined, 4],
  ])('reads a storyboard note font size of %s as %s', (fontSize, expected) => {
    const [node] = normalizeStoredNodes([stored('storyboardNode', {}, { exportOptions: { fontSize }, frames: [{ id: 'f', note: 'x' }] })]);
    expect((node!.data.exportOptions as { fontSize: number }).fontSize).toBe(expected);
    expect((node!.data.frames as unknown[])[0]).toEqual({ id: 'f', imageUrl: null, previewImageUrl: null, aspectRatio: '1:1', note: 'x', order: 0 });
  });

  it('makes a generation without a job idle and shortens long titles and file names', () => {
    const title = `${'t'.repeat(246)}.png`;
    const [node] = normalizeStoredNodes([
      stored('videoGenNode', {}, { isGenerating: true, generationJobId: '', generationStartedAt: 5, displayName: title, sourceFileName: 'f'.repeat(300) }),
    ]);
    expect(node!.data).toMatchObject({ isGenerating: false, generationStartedAt: null });
    expect(node!.data.displayName).toBe('t'.repeat(193) + '...' + '.png');
    expect((node!.data.displayName as string).length).toBe(200);
    expect(node!.data.sourceFileName).toBe(`${'f'.repeat(253)}...`);
    expect(shortenText('short', 10)).toBe('short');
  });

  it('upgrades old group headers, moving members down, and hides members of collapsed groups', () => {
    const out = normalizeStoredNodes([
      stored('groupNode', { id: 'g', height: 300, style: { width: 500, height: 300 } }, { isCollapsed: true }),
      stored('textNode', { id: 'm', parentId: 'g', position: { x: 10, y: 40 } }),
      stored('textNode', { id: 'free', hidden: true }),
    ]);
    expect(out[0]).toMatchObject({ height: 366, style: { width: 500, height: 366 }, data: { headerHeightVersion: 2 } });
    expect(out[1]).toMatchObject({ position: { x: 10, y: 106 }, extent: 'parent', hidden: true });
    expect(out[2]!.hidden).toBe(false);
    // Once upgraded, a second load changes nothing.
    expect(normalizeStoredNodes(out)[1]!.position).toEqual({ x: 10, y: 106 });
  });
});

describe('type strings', () => {
  it('has nineteen distinct types', () => {
    expect(new Set(catalogue.map((d) => d.type)).size).toBe(19);
  });

  it('names only catalogue types as connection targets, and gives every type one size and one title', () => {
    const known = new Set<string>(catalogue.map((d) => d.type));
    for (const d of catalogue) {
      expect(d.connectivity.allowedTargetTypes?.filter((t) => !known.has(t)) ?? []).toEqual([]);
      expect(defaultNodeSize(d.type)).toBe(d.size);
      expect(defaultTitle(d.type)).toBe(d.title);
    }
    expect(new Set(catalogue.map((d) => d.key)).size).toBe(catalogue.length);
  });

  it('names a validator per type: the validator completes defaults and keeps what was stored', () => {
    for (const d of catalogue) {
      expect(Object.keys(d.validateData(null))).toEqual(Object.keys(d.createDefaultData()));
      expect(d.validateData({ displayName: 'Mine', extra: 1 })).toMatchObject({ displayName: 'Mine', extra: 1 });
    }
  });

  it.each([
    ['a value of another kind takes the default', 'imageNode', { prompt: 5, model: null }, { prompt: '', model: defaultImageModelId }],
    ['a number written as text stays as stored', 'videoGenNode', { duration: '8', fps: 30 }, { duration: '8', fps: 30 }],
    ['a stored field no schema names stays', 'shotBridgeNode', { isStoryboardBridge: true, scene: 'Dock' }, { isStoryboardBridge: true, scene: 'Dock' }],
  ])('makes stored data whole: %s', (_case, type, stored, expected) => {
    expect(getDefinition(type)!.validateData(stored)).toMatchObject(expected);
  });

  it('narrows a node to its type, so its data read without a cast', () => {
    const nodes = [stored('imageNode', { id: 'a' }), stored('videoGenNode', { id: 'b' })];
    expect(nodes.map((n) => isNode(n, 'imageNode'))).toEqual([true, false]);
    expect(isNode(undefined, 'imageNode')).toBe(false);
    expect(findNodeOfType(nodes, 'b', 'videoGenNode')?.id).toBe('b');
    expect(findNodeOfType(nodes, 'b', 'imageNode')).toBeUndefined();
    const [node] = nodes;
    if (isNode(node, 'imageNode')) expectTypeOf(node.data.imageUrl).toEqualTypeOf<string | null>();
  });
});
