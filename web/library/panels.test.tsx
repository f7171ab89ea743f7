// The panels as drawn: the asset panel's counts and empty hint, and the
// title bar's balance.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useSettingsStore } from '../settingsStore';
import { AssetLibraryPanel } from './assets/AssetLibraryPanel';
import { toLibraryAsset } from './assets/assetsGateway';
import { AssetGridCard, AssetListRow } from './assets/AssetViews';
import { GenerationHistoryCard } from './history/GenerationHistoryCard';
import type { GenerationRecord } from './history/historyService';
import { useMyAssetsStore } from './assets/assetsStore';
import { BalanceIndicator } from './consumption/BalanceIndicator';
import { useBalanceStore } from './consumption/balanceStore';
import { installTestHost } from '../test/host';
import { assetRecord, generationRecord } from './test/records';

beforeEach(() => useMyAssetsStore.setState(useMyAssetsStore.getInitialState()));
afterEach(() => vi.unstubAllGlobals());

const category = (id: string, name: string) => ({ id, name, icon: 'user', color: '#f00', description: '', isBuiltIn: true, isCustom: false, sortOrder: 1, createdAt: 0, updatedAt: 0 });

describe('asset panel', () => {
  it('shows the empty hint and zero counts for an empty library', async () => {
    installTestHost({ insideHost: false }).on('list_asset_categories', () => []).on('list_assets', () => []);
    render(<AssetLibraryPanel onClose={() => undefined} />);
    await screen.findByTestId('asset-empty');
    const counts = screen.getAllByTestId('asset-category').map((b) => b.textContent);
    expect(counts.slice(0, 2)).toEqual(['All(0)', 'Favorites(0)']);
  });

  it('counts under its own default entry the assets whose category is not loaded', async () => {
    installTestHost({ insideHost: false })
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

describe('the panel opened from the rail', () => {
  it('asks for the library once although opening and mounting both load it', async () => {
    const host = installTestHost({ insideHost: false })
      .on('list_asset_categories', () => [])
      .on('list_assets', () => [assetRecord({ fileUrl: '/pictures/a.png' })]);
    useMyAssetsStore.getState().openPanel();
    render(<AssetLibraryPanel onClose={() => undefined} />);
    await waitFor(() => expect(screen.getAllByTestId('asset-category')[0]!.textContent).toBe('All(1)'));
    expect(host.callsOf('list_assets')).toHaveLength(1);
  });
});

// Scrolled lists hand a card's elements to the next record: nothing a card had open or learned may follow.
describe('a card drawn for another record', () => {
  const t = (key: string) => key;
  const asset = (name: string) => toLibraryAsset(assetRecord({ name, fileUrl: `/pictures/${name}.png` }) as never);

  it('shows neither the menu nor the failed picture of the asset it showed before', () => {
    const first = asset('first');
    const { rerender, container } = render(<AssetGridCard asset={first} t={t} />);
    fireEvent.contextMenu(screen.getByTestId('asset-item'));
    expect(screen.getByTestId('asset-context-menu')).toBeTruthy();
    rerender(<AssetGridCard asset={asset('second')} t={t} />);
    expect(screen.queryByTestId('asset-context-menu')).toBeNull();

    rerender(<AssetListRow asset={first} t={t} />);
    fireEvent.error(container.querySelector('img')!);
    expect(container.querySelector('img')).toBeNull();
    rerender(<AssetListRow asset={asset('third')} t={t} />);
    expect(container.querySelector('img')?.getAttribute('src')).toContain('third.png');
  });

  it('closes a history entry menu when the card shows another entry', () => {
    const props = { viewMode: 'medium', isTrash: false, onFavorite: vi.fn(), onOpen: vi.fn(), onDelete: vi.fn(), onRestore: vi.fn(), onPermanentDelete: vi.fn(), onSaveToAsset: vi.fn() };
    const entry = (id: string) => generationRecord({ id, filePath: `/root/${id}.png` }) as unknown as GenerationRecord;
    const { rerender } = render(<GenerationHistoryCard entry={entry('gh-a')} {...props} />);
    fireEvent.contextMenu(screen.getByTestId('history-card'));
    expect(screen.getByTestId('history-context-menu')).toBeTruthy();
    rerender(<GenerationHistoryCard entry={entry('gh-b')} {...props} />);
    expect(screen.queryByTestId('history-context-menu')).toBeNull();
  });
});

// The menu is drawn over the window, but its events travel up to the card that opened it: closing it must not open or select that card.
describe("closing a card's menu", () => {
  const t = (key: string) => key;
  const historyProps = () => ({ viewMode: 'medium', isTrash: false, onFavorite: vi.fn(), onOpen: vi.fn(), onDelete: vi.fn(), onRestore: vi.fn(), onPermanentDelete: vi.fn(), onSaveToAsset: vi.fn() });
  const closings = [
    ['a click beside it', (menu: string) => fireEvent.click(screen.getByTestId(`${menu}-backdrop`))],
    ['a right click beside it', (menu: string) => fireEvent.contextMenu(screen.getByTestId(`${menu}-backdrop`))],
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
  ] as const;

  it.each(closings)('with %s opens no history preview and no second menu', (_, close) => {
    const props = historyProps();
    render(<GenerationHistoryCard entry={generationRecord({ id: 'gh-a', filePath: '/root/a.png' }) as unknown as GenerationRecord} {...props} />);
    fireEvent.contextMenu(screen.getByTestId('history-card'));
    close('history-context-menu');
    expect(screen.queryByTestId('history-context-menu')).toBeNull();
    expect(props.onOpen).not.toHaveBeenCalled();
  });

  it.each(closings)('with %s leaves the asset selection alone', (_, close) => {
    render(<AssetGridCard asset={toLibraryAsset(assetRecord({ name: 'a', fileUrl: '/pictures/a.png' }) as never)} t={t} />);
    fireEvent.contextMenu(screen.getByTestId('asset-item'));
    close('asset-context-menu');
    expect(screen.queryByTestId('asset-context-menu')).toBeNull();
    expect(useMyAssetsStore.getState().selectedAssetIds).toEqual([]);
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
