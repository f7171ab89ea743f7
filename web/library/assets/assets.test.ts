// The asset gateway's mapping and arguments, the library store's list rules,
// category reordering and deletion, and what a save to the library records.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { NotInTrashError } from '../../shell/errors';
import { installTestHost } from '../../test/host';
import { assetRecord } from '../test/records';
import { assetsGateway, toLibraryAsset, type LibraryAsset } from './assetsGateway';
import { filterAssets, useMyAssetsStore } from './assetsStore';
import { builtInEntries } from './AssetLibraryPanel';
import { categoryOrder, deleteCategoryWithAssets, reorderCustom } from './CategoryManagerDialog';
import { saveToAssetFields } from './SaveToAssetDialog';

const category = (id: string, name: string, isBuiltIn = false) => ({
  id,
  name,
  icon: 'box',
  color: '#000',
  description: '',
  isBuiltIn,
  isCustom: !isBuiltIn,
  sortOrder: 0,
  createdAt: 0,
  updatedAt: 0,
});
const asset = (patch: Partial<LibraryAsset>) => toLibraryAsset(assetRecord(patch as Record<string, unknown>) as never);

beforeEach(() => useMyAssetsStore.setState(useMyAssetsStore.getInitialState()));
afterEach(() => vi.unstubAllGlobals());

describe('asset gateway', () => {
  it('gives a row with unreadable tags or metadata [] or {} and a warning, and keeps the other rows', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installTestHost({ insideHost: false }).on('list_assets', () => [
      assetRecord({ id: 'asset-bad', tagsJson: 'not json', metadataJson: '[1]' }),
      assetRecord({ id: 'asset-good', tagsJson: '["x"]', metadataJson: '{"sourceType":"upload"}' }),
      assetRecord({ id: 'asset-empty', tagsJson: '', metadataJson: '' }),
    ]);
    const list = await assetsGateway.listAssets({ sortBy: 'createdAt', sortOrder: 'desc' });
    expect(list.map((a) => [a.id, a.tags, a.metadata])).toEqual([
      ['asset-bad', [], {}],
      ['asset-good', ['x'], { sourceType: 'upload' }],
      ['asset-empty', [], {}],
    ]);
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it('sends only the keys given, and a missing purge time as null', async () => {
    const host = installTestHost({ insideHost: false }).on('list_assets', () => []).on('purge_deleted_assets', () => 3);
    await assetsGateway.listAssets({ sortBy: 'name', sortOrder: 'asc' });
    expect(await assetsGateway.purgeDeletedAssets()).toBe(3);
    expect(host.callsOf('list_assets')).toEqual([{ sortBy: 'name', sortOrder: 'asc' }]);
    expect(host.callsOf('purge_deleted_assets')).toEqual([{ beforeTs: null }]);
  });
});

describe('library store', () => {
  const list = [
    asset({ id: 'asset-1', name: 'Zebra', categoryId: 'c1', isFavorite: true, createdAt: 1 }),
    asset({ id: 'asset-2', name: 'apple pie', categoryId: 'c2', createdAt: 3 }),
    asset({ id: 'asset-3', name: 'Apple', categoryId: 'c1', createdAt: 2 }),
  ];
  const view = { showOnlyFavorites: false, selectedCategoryId: null, searchQuery: '', sortBy: 'createdAt', sortOrder: 'desc' } as const;

  it.each([
    ['newest first', {}, ['asset-2', 'asset-3', 'asset-1']],
    ['one category', { selectedCategoryId: 'c1' }, ['asset-3', 'asset-1']],
    ['favourites win over the category', { selectedCategoryId: 'c2', showOnlyFavorites: true }, ['asset-1']],
    ['blank search is no filter', { searchQuery: '   ' }, ['asset-2', 'asset-3', 'asset-1']],
    ['the blank inside a query counts', { searchQuery: ' pie' }, ['asset-2']],
    ['names Z before A descending', { sortBy: 'name' }, ['asset-1', 'asset-2', 'asset-3']],
    ['an unknown key keeps the order', { sortBy: 'size' }, ['asset-1', 'asset-2', 'asset-3']],
    ['equal counts in their loaded order', { sortBy: 'usageCount' }, ['asset-1', 'asset-2', 'asset-3']],
  ] as const)('lists %s', (_name, patch, ids) => {
    expect(filterAssets(list, { ...view, ...patch } as never).map((a) => a.id)).toEqual(ids);
  });

  it('keeps only the reordered categories that are loaded, and favourites clear the category', () => {
    const s = useMyAssetsStore.getState();
    s.setCategories([category('a', 'A'), category('b', 'B'), category('c', 'C')]);
    s.reorderCategories(['b', 'x', 'a']);
    expect(useMyAssetsStore.getState().categories.map((c) => c.id)).toEqual(['b', 'a']);
    s.setSelectedCategory('a');
    s.setShowOnlyFavorites(true);
    s.setShowOnlyFavorites(false);
    expect(useMyAssetsStore.getState().selectedCategoryId).toBeNull();
  });

  it('puts the loaded default category first, else the page entry, and sorts the other built-ins', () => {
    const loaded = [category('p', '道具', true), category('c', '角色', true), category('mine', 'Mine')];
    expect(builtInEntries(loaded).entries.map((c) => c.id)).toEqual(['default', 'c', 'p']);
    expect(builtInEntries([...loaded, category('d9', '默认')]).entries.map((c) => c.id)).toEqual(['d9', 'c', 'p']);
  });
});

describe('asset trash', () => {
  // The host answers a restore of an asset no longer in the trash as done: the store says so instead.
  it('restores an asset into the list, and tells one that is gone', async () => {
    const trashed = [{ id: 'asset-back', name: 'b', type: 'image', deletedAt: 2, createdAt: 1 }];
    const live: Record<string, unknown>[] = [];
    installTestHost({ insideHost: false })
      .on('restore_asset', (a) => {
        if (a.id === 'asset-back') live.push(assetRecord({ id: 'asset-back' }));
        trashed.splice(0);
        return null;
      })
      .on('list_deleted_assets', () => [...trashed])
      .on('list_assets', () => [...live]);
    const s = useMyAssetsStore.getState();
    await expect(s.restoreAsset('asset-gone')).rejects.toBeInstanceOf(NotInTrashError);
    expect(useMyAssetsStore.getState().assets).toEqual([]);
    await s.restoreAsset('asset-back');
    expect(useMyAssetsStore.getState().assets.map((a) => a.id)).toEqual(['asset-back']);
  });
});

describe('category manager', () => {
  const custom = [category('a', 'A'), category('b', 'B'), category('c', 'C')];
  it.each([
    ['first after the last goes to the end', 'a', { id: 'c', position: 'after' }, ['b', 'c', 'a']],
    ['first before the second stays', 'a', { id: 'b', position: 'before' }, ['a', 'b', 'c']],
    ['last before the first goes to the front', 'c', { id: 'a', position: 'before' }, ['c', 'a', 'b']],
  ] as const)('moves %s', (_n, dragged, target, ids) => {
    expect(reorderCustom(custom, dragged, target)!.map((c) => c.id)).toEqual(ids);
  });

  it('orders default, built-ins, then customs for the host', () => {
    expect(categoryOrder([category('e', '环境', true), category('c', '角色', true), ...custom], custom)).toEqual(['default', 'c', 'e', 'a', 'b', 'c']);
  });

  it('creates 默认 when missing, moves each loaded asset one after another, then deletes', async () => {
    const host = installTestHost({ insideHost: false })
      .on('create_asset_category', (a) => ({ ...category('d-new', String(a.name)), icon: a.icon, color: a.color }))
      .on('update_asset', () => null)
      .on('delete_asset_category', () => null);
    const s = useMyAssetsStore.getState();
    s.setCategories([category('mine', 'Mine')]);
    s.setAssets([asset({ id: 'asset-a', categoryId: 'mine' }), asset({ id: 'asset-b', categoryId: 'mine' }), asset({ id: 'asset-c', categoryId: 'mine' })]);
    await deleteCategoryWithAssets(useMyAssetsStore.getState().categories[0]!);
    expect(host.calls.map((c) => c.cmd)).toEqual(['create_asset_category', 'update_asset', 'update_asset', 'update_asset', 'delete_asset_category']);
    expect(host.callsOf('create_asset_category')[0]).toMatchObject({ name: '默认', icon: 'box', color: '#6366f1' });
    expect(host.callsOf('update_asset').map((a) => a.categoryId)).toEqual(['d-new', 'd-new', 'd-new']);
    const after = useMyAssetsStore.getState();
    expect(after.categories.map((c) => c.id)).toEqual(['d-new']);
    expect(after.assets.every((a) => a.categoryId === 'd-new')).toBe(true);
  });
});

describe('save to the library', () => {
  const base = { nodeId: 'n1', projectId: null };
  it('keeps a registry reference as the file and records its id; "asset:" alone records none', async () => {
    const saved = await saveToAssetFields({ ...base, imageUrl: 'asset:abc' }, ' Shot ', 'prop');
    expect(saved).toMatchObject({ name: 'Shot', type: 'image', fileUrl: 'asset:abc', fileSize: 0, mimeType: 'image/png' });
    expect(JSON.parse(saved.metadataJson)).toEqual({ sourceType: 'zezaze-export', mediaAssetId: 'abc', sourceNodeId: 'n1', sourceProjectId: '' });
    expect(JSON.parse((await saveToAssetFields({ ...base, imageUrl: 'asset:' }, 'x', 'prop')).metadataJson).mediaAssetId).toBeUndefined();
  });

  it('never resolves a video and takes it over an image', async () => {
    const saved = await saveToAssetFields({ ...base, imageUrl: '/root/a.png', videoUrl: 'https://cdn/v.mov' }, 'v', 'prop');
    expect(saved).toMatchObject({ type: 'video', fileUrl: 'https://cdn/v.mov', thumbnailUrl: 'https://cdn/v.mov', mimeType: 'video/mp4' });
  });

  it('shows a local file through the asset route', async () => {
    expect((await saveToAssetFields({ ...base, imageUrl: '/asset/%2Froot%2Fa%20b.png' }, 'x', 'prop')).fileUrl).toBe('/root/a b.png');
    expect((await saveToAssetFields({ ...base, imageUrl: '/root/a.png' }, 'x', 'prop')).thumbnailUrl).toBe('/asset/%2Froot%2Fa.png');
  });
});
