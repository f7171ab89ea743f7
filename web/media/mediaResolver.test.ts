import { afterEach, describe, expect, it } from 'vitest';

import { takeCodePoints } from '../shell/text/codePoints';
import { ByteLru } from './byteCaches';
import {
  assetPathCache,
  assetPathCacheLimit,
  clearAssetResolverCache,
  compressImageForApi,
  isAssetProtocolUrl,
  isLikelyLocalPath,
  parseAssetReference,
  pickClosestAspectRatio,
  reduceAspectRatio,
  resolveAssetIdToRealPath,
  resolveDisplayUrl,
  resolveKnownDisplayUrl,
  resolveLocalDisplayUrl,
  resolveSelectedDir,
  setAssetPathCacheWithEviction,
} from './mediaResolver';
import { installTestHost } from '../test/host';

afterEach(() => clearAssetResolverCache());

describe('media references', () => {
  it.each([
    ['asset:  abc  ', 'abc'],
    ['asset:', undefined],
    ['asset://abc', undefined],
    ['/home/a.png', undefined],
  ])('parses %j', (text, id) => {
    expect(parseAssetReference(text)).toBe(id);
  });

  it('never reads a display URL of the asset route as a local path', () => {
    installTestHost({ mode: 'window' });
    const display = resolveLocalDisplayUrl('/home/u/a b.png');
    expect(display).toBe('/asset/%2Fhome%2Fu%2Fa%20b.png');
    for (const url of [display, `${window.location.origin}${display}`]) {
      expect(isAssetProtocolUrl(url)).toBe(true);
      expect(isLikelyLocalPath(url)).toBe(false);
      expect(resolveLocalDisplayUrl(url)).toBe(url);
    }
    expect(resolveLocalDisplayUrl('file:///C:/x/%E5%9B%BE.png')).toBe(`/asset/${encodeURIComponent('C:/x/图.png')}`);
    expect(isLikelyLocalPath('C:\\x.png')).toBe(true);
    expect(isLikelyLocalPath('https://x/a.png')).toBe(false);
    expect(resolveSelectedDir('/a/b/c.png/')).toBe('/a/b');
    expect(resolveSelectedDir('c.png')).toBe('');
  });

  it('reduces and matches aspect ratios', () => {
    expect(reduceAspectRatio(1920, 1080)).toBe('16:9');
    expect(reduceAspectRatio(0, 5)).toBe('1:1');
    expect(pickClosestAspectRatio(1.7, ['1:1', '16:9'])).toBe('16:9');
    expect(pickClosestAspectRatio(1.7, [])).toBe('1:1');
  });
});

describe('asset path cache', () => {
  it('shares one resolution, remembers failures and drops results after a clear', async () => {
    let release!: (path: string) => void;
    const host = installTestHost({ mode: 'window' }).on('resolve_asset_path', ({ assetId }) =>
      assetId === 'bad' ? Promise.reject('missing') : new Promise<string>((resolve) => (release = resolve)),
    );
    const a = resolveAssetIdToRealPath('a');
    const b = resolveAssetIdToRealPath('a');
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    clearAssetResolverCache();
    release('/s/a.mp4');
    expect(await a).toBe('/s/a.mp4');
    expect(await b).toBe('/s/a.mp4');
    expect(assetPathCache.has('a')).toBe(false);
    expect(host.callsOf('resolve_asset_path')).toHaveLength(1);
    expect(host.callsOf('resolve_asset_path')[0]!).toEqual({ assetId: 'a', repairMissing: false });

    // The display paths ask once; an explicit resolution and a clear ask again.
    expect(await resolveDisplayUrl('asset:bad', { mediaType: 'video' })).toBe('');
    expect(await resolveDisplayUrl('asset:bad')).toBe('');
    expect(resolveKnownDisplayUrl('asset:bad')).toBe('');
    expect(host.callsOf('resolve_asset_path')).toHaveLength(2);
    await expect(resolveAssetIdToRealPath('bad')).rejects.toMatchObject({ message: 'missing' });
    expect(host.callsOf('resolve_asset_path')).toHaveLength(3);
    expect(await resolveDisplayUrl('asset:bad')).toBe('');
    clearAssetResolverCache();
    expect(await resolveDisplayUrl('asset:bad')).toBe('');
    expect(host.callsOf('resolve_asset_path')).toHaveLength(4);
  });

  it('evicts the least recently used id past the limit, a touched id stays', async () => {
    installTestHost({ mode: 'window' });
    for (let i = 0; i < assetPathCacheLimit; i++) setAssetPathCacheWithEviction(`id${i}`, `/p${i}`);
    expect(await resolveAssetIdToRealPath('id0')).toBe('/p0');
    setAssetPathCacheWithEviction('new', '/new');
    expect(assetPathCache.size).toBe(assetPathCacheLimit);
    expect(assetPathCache.has('id0')).toBe(true);
    expect(assetPathCache.has('id1')).toBe(false);
  });

  it('refuses blob sources before any command and sends quality as a percentage', async () => {
    const host = installTestHost({ mode: 'window' }).on('compress_image_for_api', () => 'data:image/jpeg;base64,AA');
    await expect(compressImageForApi('blob:http://x/1')).rejects.toThrow(/blob:/);
    expect(host.calls).toEqual([]);
    await compressImageForApi('asset:a');
    expect(host.calls[0]!.args).toEqual({ source: 'asset:a', maxDimension: 4096, quality: 95 });
  });
});

describe('byte-bounded caches', () => {
  it('evicts by bytes, oldest first, keeping what is held', () => {
    const evicted: string[] = [];
    const held = new Set(['a']);
    const cache = new ByteLru<string>(100, (v) => evicted.push(v), (v) => held.has(v));
    cache.set('a', 'a', 60);
    cache.set('b', 'b', 30);
    cache.get('b');
    cache.set('c', 'c', 30);
    expect(evicted).toEqual(['b']);
    expect(cache.totalBytes).toBe(90);
    held.clear();
    cache.set('d', 'd', 50);
    expect(evicted).toEqual(['b', 'a']);
  });

  it('cuts texts by code points, never inside an emoji', () => {
    const text = 'ab😀cd';
    expect(takeCodePoints(text, 3)).toBe('ab😀');
    expect(JSON.stringify(takeCodePoints('😀😀', 1))).toBe('"😀"');
  });
});
