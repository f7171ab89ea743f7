// The display cache (zoom rules, delayed eviction, the byte budget, asset
// references read as blobs) and the node image preparations' roads.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { clearAllCaches, displayBudgetBytes, imageResourceManager, originalEstimateBytes } from './imageResourceManager';
import { prepareDirector3dImage, prepareNodeImage, prepareNodeImageFromFile, scaledSize, subscribeAssetCacheKeys, subscribeAssetCacheUpdate } from './mediaResolver';
import { installTestHost } from '../test/host';

const original = 'https://cdn.example/o.png';
const preview = 'https://cdn.example/p.png';
const { entries } = imageResourceManager;

let blobs = 0;
beforeEach(() => {
  blobs = 0;
  URL.createObjectURL = () => `blob:test/${++blobs}`;
  URL.revokeObjectURL = () => undefined;
});
afterEach(() => {
  vi.useRealTimers();
  clearAllCaches();
});

describe('display cache', () => {
  it.each([
    [1.2, original, false],
    [1.19, preview, true],
    [0.4, preview, false],
  ])('at zoom %s shows %s (original preloaded: %s)', (zoom, shown, preloaded) => {
    const { displayUrl } = imageResourceManager.acquire('node-1', original, preview, zoom);
    expect(displayUrl).toBe(shown);
    expect(entries.get(shown)?.type).toBe(zoom >= 1.2 ? 'original' : 'preview');
    expect(entries.get(original)?.preloadImage != null).toBe(preloaded);
  });

  it('keeps a released entry that is taken again within 3 s, and evicts it after', () => {
    vi.useFakeTimers();
    const first = imageResourceManager.acquire('a', original, preview, 0.3);
    first.release();
    first.release();
    vi.advanceTimersByTime(2_000);
    const again = imageResourceManager.acquire('b', original, preview, 0.3);
    vi.advanceTimersByTime(5_000);
    expect(entries.get(preview)?.refCount).toBe(1);
    again.release();
    vi.advanceTimersByTime(2_999);
    expect(entries.has(preview)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(entries.has(preview)).toBe(false);
  });

  it('evicts unused entries oldest first past the budget, never one in use', () => {
    const fits = displayBudgetBytes / originalEstimateBytes;
    const url = (i: number) => `https://cdn.example/${i}.png`;
    const inUse = imageResourceManager.acquire('kept', url(0), undefined, 2);
    for (let i = 1; i <= fits; i++) imageResourceManager.acquire(`n${i}`, url(i), undefined, 2).release();
    expect(entries.has(url(0))).toBe(true);
    expect(entries.has(url(1))).toBe(false);
    expect(entries.has(url(2))).toBe(true);
    expect(imageResourceManager.totalEstimatedBytes()).toBeLessThanOrEqual(displayBudgetBytes);

    const held = Array.from({ length: fits + 5 }, (_, i) => imageResourceManager.acquire(`h${i}`, url(1000 + i), undefined, 2));
    inUse.release();
    expect(held.every((h) => entries.has(h.displayUrl!))).toBe(true);
    expect(entries.has(url(2))).toBe(false);
    expect(imageResourceManager.totalEstimatedBytes()).toBeGreaterThan(displayBudgetBytes);
  });

  it('shows an asset as a blob of its bytes, with the preview while it is read', async () => {
    const host = installTestHost({ mode: 'window' })
      .on('resolve_asset_path', () => '/store/images/o.png')
      .on('fs_read_file_bytes', () => [137, 80, 78, 71]);
    const first = imageResourceManager.acquire('n', 'asset:o', preview, 2);
    expect(first).toMatchObject({ displayUrl: preview, isLoading: false });
    await vi.waitFor(() => expect(host.callsOf('fs_read_file_bytes')).toHaveLength(1));
    await vi.waitFor(() => expect(imageResourceManager.acquire('n', 'asset:o', preview, 2).displayUrl).toBe('blob:test/1'));
    expect(host.callsOf('resolve_asset_path')).toHaveLength(1);
  });

  it('tells the cards once per file read, however often they ask while it is read', async () => {
    let finish!: (bytes: number[]) => void;
    installTestHost({ mode: 'window' }).on('fs_read_file_bytes', () => new Promise<number[]>((done) => (finish = done)));
    const updates = vi.fn();
    const stop = subscribeAssetCacheUpdate(updates);
    try {
      for (let i = 0; i < 5; i++) imageResourceManager.acquire(`card-${i}`, '/home/me/pics/far.png', undefined, 1).release();
      await vi.waitFor(() => expect(finish).toBeTypeOf('function'));
      finish([137, 80, 78, 71]);
      await vi.waitFor(() => expect(updates).toHaveBeenCalled());
      await new Promise((settled) => setTimeout(settled, 0));
      expect(updates).toHaveBeenCalledTimes(1);
    } finally {
      stop();
    }
  });

  it('wakes a card only for the reads it waits on, and every card when the caches are cleared', async () => {
    const reads = new Map<string, (bytes: number[]) => void>();
    let resolveAsset!: (path: string) => void;
    installTestHost({ mode: 'window' })
      .on('fs_read_file_bytes', ({ path }) => new Promise<number[]>((done) => reads.set(String(path), done)))
      .on('resolve_asset_path', () => new Promise<string>((done) => (resolveAsset = done)));
    const cards = { a: '/home/me/pics/a.png', b: '/home/me/pics/b.png', c: 'asset:c' };
    const woken = { a: vi.fn(), b: vi.fn(), c: vi.fn() };
    const stops = Object.entries(cards).map(([name, ref]) => {
      const acquired = imageResourceManager.acquire(name, ref, undefined, 1);
      expect(acquired.isLoading).toBe(true);
      return subscribeAssetCacheKeys(acquired.waitingOn, woken[name as keyof typeof cards]);
    });
    const calls = () => Object.values(woken).map((fn) => fn.mock.calls.length);
    try {
      await vi.waitFor(() => expect(reads.size).toBe(2));
      reads.get(cards.a)!([137, 80, 78, 71]);
      await vi.waitFor(() => expect(calls()).toEqual([1, 0, 0]));
      resolveAsset('/home/me/pics/c.png');
      await vi.waitFor(() => expect(calls()).toEqual([1, 0, 1]));
      clearAllCaches();
      await vi.waitFor(() => expect(calls()).toEqual([2, 1, 2]));
    } finally {
      stops.forEach((stop) => stop());
    }
  });

  it('answers nothing for a failed asset without a fallback, and nothing for no references', async () => {
    installTestHost({ mode: 'window' }).on('resolve_asset_path', () => Promise.reject('missing'));
    expect(imageResourceManager.acquire('n', 'asset:gone', undefined, 1)).toMatchObject({ displayUrl: null, isLoading: true });
    await vi.waitFor(() => expect(imageResourceManager.acquire('n', 'asset:gone', undefined, 1)).toMatchObject({ displayUrl: null, isLoading: false }));
    expect(imageResourceManager.acquire('n', null, '', 1).displayUrl).toBeNull();
  });
});

describe('node image preparation', () => {
  const prepared = { imagePath: 'asset:i', previewImagePath: 'asset:p', aspectRatio: '' };

  it('asks the host with the preview size raised to 64 and names a missing ratio 1:1', async () => {
    const host = installTestHost({ mode: 'window' }).on('prepare_node_image_source', () => prepared);
    expect(await prepareNodeImage(' https://x/a.png ', 10, undefined, 'cat_1')).toEqual({ imageUrl: 'asset:i', previewImageUrl: 'asset:p', aspectRatio: '1:1' });
    expect(host.calls[0]!.args).toEqual({ source: 'https://x/a.png', maxPreviewDimension: 64, suggestedFileName: 'cat_1' });
    await expect(prepareNodeImage('  ')).rejects.toMatchObject({ message: '未获取到可用图片结果', details: 'imageUrl is empty' });
  });

  it('falls back to the page when the host cannot prepare, naming the source when that fails too', async () => {
    const host = installTestHost({ mode: 'window' })
      .on('prepare_node_image_source', () => Promise.reject('decode failed'))
      .on('persist_image_source', () => 'asset:k')
      .on('resolve_asset_path', () => '/store/k.png')
      .on('load_image', () => Promise.reject('unreadable'));
    await expect(prepareNodeImage('https://x/b.png')).rejects.toMatchObject({
      message: '生成结果无法解析为图片',
      details: expect.stringMatching(/^source=https:\/\/x\/b\.png\ncause: 无法读取本地图片数据/),
    });
    expect(host.commands()).toEqual(['prepare_node_image_source', 'persist_image_source', 'resolve_asset_path', 'load_image']);
  });

  it.each([
    [1024, 512, 512, { width: 512, height: 256, scaled: true }],
    [300, 200, 512, { width: 300, height: 200, scaled: false }],
    [10_000, 1, 512, { width: 512, height: 1, scaled: true }],
  ])('scales %sx%s to a longest side of %s', (w, h, m, size) => {
    expect(scaledSize(w, h, m)).toEqual(size);
  });

  it('prepares a file by its path, else by its bytes with an extension from its type or name', async () => {
    const host = installTestHost({ mode: 'window' })
      .on('prepare_node_image_from_path', ({ filePath }) => (filePath === '/pics/bad.png' ? Promise.reject('outside scope') : prepared))
      .on('prepare_node_image_source', () => prepared)
      .on('prepare_node_image_binary', () => prepared);
    const file = (name: string, type: string, path?: string) => Object.assign(new File([new Uint8Array([1, 2])], name, { type }), path ? { path } : {});
    await prepareNodeImageFromFile(file('a.png', 'image/png', 'file:///pics/a.png'), 10);
    expect(host.callsOf('prepare_node_image_from_path')[0]!).toEqual({ filePath: '/pics/a.png', maxPreviewDimension: 64, copyToStorage: true, selectedDir: '/pics' });
    await prepareNodeImageFromFile(file('bad.png', 'image/png', '/pics/bad.png'));
    expect(host.callsOf('prepare_node_image_source')[0]!).toMatchObject({ source: '/pics/bad.png', maxPreviewDimension: 512 });
    for (const f of [file('x.jpeg', 'image/jpeg'), file('y.WEBP', ''), file('noext', '')]) await prepareNodeImageFromFile(f);
    expect(host.callsOf('prepare_node_image_binary').map((c) => [c.extension, c.bytes])).toEqual([
      ['jpg', [1, 2]],
      ['webp', [1, 2]],
      ['png', [1, 2]],
    ]);
  });

  it('prepares a 3D director image in the host, and outside it keeps the source for both', async () => {
    const host = installTestHost({ mode: 'window' }).on('prepare_director3d_image', () => ({ ...prepared, aspectRatio: '16:9' }));
    expect(await prepareDirector3dImage('data:image/png;base64,AA', 20, 'shot')).toEqual({ imageUrl: 'asset:i', previewImageUrl: 'asset:p', aspectRatio: '16:9' });
    expect(host.calls[0]!.args).toEqual({ source: 'data:image/png;base64,AA', maxPreviewDimension: 64, suggestedFileName: 'shot' });
    await expect(prepareDirector3dImage('')).rejects.toMatchObject({ message: '未获取到可用图片结果' });
    vi.unstubAllGlobals();
    installTestHost({ insideHost: false });
    expect(await prepareDirector3dImage('https://x/c.png')).toEqual({ imageUrl: 'https://x/c.png', previewImageUrl: 'https://x/c.png', aspectRatio: '1:1' });
  });
});
