// The panels as drawn: the asset panel's counts and empty hint, and the
// title bar's balance.
import { render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useSettingsStore } from '../settings';
import { AssetLibraryPanel } from './assets/AssetLibraryPanel';
import { useMyAssetsStore } from './assets/assetsStore';
import { BalanceIndicator } from './consumption/BalanceIndicator';
import { useBalanceStore } from './consumption/balanceStore';
import { assetRecord, installTestHost } from './test/host';

beforeEach(() => useMyAssetsStore.setState(useMyAssetsStore.getInitialState()));
afterEach(() => vi.unstubAllGlobals());

const category = (id: string, name: string) => ({ id, name, icon: 'user', color: '#f00', description: '', isBuiltIn: true, isCustom: false, sortOrder: 1, createdAt: 0, updatedAt: 0 });

describe('asset panel', () => {
  it('shows the empty hint and zero counts for an empty library', async () => {
    installTestHost().on('list_asset_categories', () => []).on('list_assets', () => []);
    render(<AssetLibraryPanel onClose={() => undefined} />);
    await screen.findByTestId('asset-empty');
    const counts = screen.getAllByTestId('asset-category').map((b) => b.textContent);
    expect(counts.slice(0, 2)).toEqual(['All(0)', 'Favorites(0)']);
  });

  it('counts under its own default entry the assets whose category is not loaded', async () => {
    installTestHost()
      .on('list_asset_categories', () => [category('character', '角色')])
      .on('list_assets', () => [assetRecord({ categoryId: 'character' }), assetRecord({ categoryId: 'gone' }), assetRecord({ categoryId: 'default' })]);
    render(<AssetLibraryPanel onClose={() => undefined} />);
    await waitFor(() => expect(screen.getAllByTestId('asset-category')[0]!.textContent).toBe('All(3)'));
    const labels = screen.getAllByTestId('asset-category').map((b) => b.textContent);
    // 'default' is no loaded category either: both count under the page's own default entry.
    expect(labels).toContain('默认(2)');
    expect(labels).toContain('角色(1)');
  });
});

describe('balance indicator', () => {
  it('draws only while the first platform entry has a key; below 1 in amber', () => {
    useBalanceStore.setState({ balance: 0.5, loading: false, error: null });
    useSettingsStore.setState({ apiKeys: { quorin: [{ id: 'a', name: '', key: '' }, { id: 'b', name: '', key: 'k' }] }, activeApiKeyId: { quorin: 'b' } });
    const { rerender } = render(<BalanceIndicator />);
    expect(screen.queryByTestId('balance-indicator')).toBeNull();
    useSettingsStore.setState({ apiKeys: { quorin: [{ id: 'a', name: '', key: 'k' }] } });
    rerender(<BalanceIndicator />);
    expect(screen.getByTestId('balance-value').textContent).toBe('0.5000');
    expect(screen.getByTestId('balance-value').className).toContain('amber');
  });
});
