// The storage page and the settings section as drawn, against the test host
// through the real bridge: figures, the plan's rows and items, what a run
// sends for each choice, its failures, and moving the storage root.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import i18next from 'i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installTestHost, type TestHost } from '../test/host';
import { resetZezazeStore, useProjectStore } from '../zezaze';
import { StorageLocationSection } from './StorageLocationSection';
import { StoragePage } from './StoragePage';

const stats = {
  totalBytes: 3072,
  imagesBytes: 1024,
  videosBytes: 0,
  audiosBytes: 1024,
  musicBytes: 0,
  ttsBytes: 0,
  materialBytes: 0,
  director3dBytes: 0,
  quarantinedBytes: 0,
  projectsDbBytes: 512,
  assetsDbBytes: 512,
  otherBytes: 0,
  fileCount: 4,
  orphanedBytesEstimate: 0,
  orphanedFileCount: 0,
  dbFreedBytesEstimate: 102,
  deletedCount: 2,
  deletedBytesEstimate: 2048,
};

const item = (itemId: string, patch: Record<string, unknown> = {}) => ({
  itemId,
  path: null,
  assetId: null,
  reason: 'cleanableMaterial',
  bytes: 0,
  originKind: 'upload',
  sourceLabel: 'uploadedMaterial',
  protectionReasons: [],
  canDelete: true,
  recommendedAction: 'quarantine',
  ...patch,
});

const row = (id: string, actionId: string, key: string, risk: string, patch: Record<string, unknown> = {}) => ({
  id,
  actionId,
  titleKey: `storagePage.cleanupItems.${key}.title`,
  descriptionKey: `storagePage.cleanupItems.${key}.desc`,
  risk,
  count: 0,
  bytes: 0,
  selectedByDefault: false,
  requiresConfirmation: false,
  details: [] as ReturnType<typeof item>[],
  ...patch,
});

const cleanable = Array.from({ length: 11 }, (_, i) => item(`file:/root/images/c${i}.png`, { path: `images/c${i}.png`, bytes: 1024 }));

function plan(scanId = 'cleanup-100') {
  return {
    scanId,
    generatedAt: 100,
    expiresAt: 700,
    safeItems: [row('safe:cache', 'clean_temp_files', 'tempFiles', 'safe', { count: 3, bytes: 3072, selectedByDefault: true })],
    reviewItems: [
      row('review:protected_materials', 'inspect_only', 'protectedMaterials', 'maintenance', {
        count: 1,
        details: [item('asset:kept', { path: 'images/kept.png', assetId: 'kept', reason: 'protectedMaterial', canDelete: false, recommendedAction: 'keep', originKind: 'myAssets', protectionReasons: ['myAssets'] })],
      }),
      row('review:cleanable_materials', 'quarantine_materials', 'cleanableMaterials', 'review', { count: 11, bytes: 11 * 1024, requiresConfirmation: true, details: cleanable }),
      row('review:broken_records', 'cleanup_broken_records', 'brokenRecords', 'review', {
        count: 1,
        requiresConfirmation: true,
        details: [item('asset:gone', { path: null, assetId: 'gone', reason: 'brokenRecord', canDelete: false, recommendedAction: 'removeBrokenRecord', originKind: 'brokenRecord', sourceLabel: 'brokenRecord' })],
      }),
    ],
    maintenanceItems: [row('maintenance:vacuum', 'vacuum_databases', 'database', 'maintenance', { count: 2, bytes: 102 }), row('maintenance:memory', 'release_memory_cache', 'memory', 'maintenance')],
    dangerItems: [
      row('danger:trash', 'purge_trash', 'trash', 'danger', {
        count: 2,
        bytes: 2048,
        requiresConfirmation: true,
        details: [item('danger:purge_trash', { reason: 'trash', originKind: 'trash', sourceLabel: 'trash', recommendedAction: 'purgeTrash', bytes: 2048 })],
      }),
    ],
    recommendedBytes: 3072,
    totalCleanableBytes: 3072 + 11 * 1024 + 102 + 2048,
  };
}

const result = { deletedCount: 3, freedBytes: 3072, optimizedDatabases: false, skippedCount: 0, requiresRescan: false, messages: [] };

let host: TestHost;
let root: string;

beforeEach(() => {
  resetZezazeStore();
  useProjectStore.setState(useProjectStore.getInitialState());
  root = '/home/u/Documents/Vellumora Vurevo';
  host = installTestHost()
    .on('get_storage_stats', () => stats)
    .on('get_effective_storage_root', () => root)
    .on('get_storage_cleanup_plan', () => plan())
    .on('execute_storage_cleanup_plan', () => result)
    .on('list_project_summaries', () => []);
});
afterEach(() => vi.restoreAllMocks());

async function openPage() {
  render(<StoragePage onClose={() => undefined} />);
  await screen.findByTestId('storage-location');
}

async function scanned() {
  await openPage();
  fireEvent.click(screen.getByTestId('cleanup-scan'));
  await screen.findByTestId('cleanup-summary');
}

const rowOf = (id: string) => screen.getAllByTestId('cleanup-row').find((r) => r.dataset.rowId === id)!;
const message = () => screen.queryByTestId('storage-message')?.textContent;
const sent = () => host.callsOf('execute_storage_cleanup_plan').map((c) => c.request as Record<string, unknown>);

describe('figures', () => {
  it('shows the root, the total, the category shares, the media bar and the trash', async () => {
    await openPage();
    expect(screen.getByTestId('storage-root').textContent).toBe(root);
    expect(screen.getByTestId('storage-total').textContent).toBe('3.0 KB');
    const rows = screen.getAllByTestId('storage-category').map((r) => r.textContent);
    expect(rows).toContain('Images1.0 KB (33.3%)');
    expect(rows).toContain('Databases1.0 KB (33.3%)');
    expect(rows).not.toContainEqual(expect.stringContaining('Audio'));
    // Audio counts in the bar only.
    expect(screen.getByTestId('storage-bar').style.width).toMatch(/^66\.66/);
    expect(screen.getByTestId('storage-trash').textContent).toBe('Trash (2)2.0 KB');
  });

  it('shows "-" and no overview when both loads fail', async () => {
    host.on('get_storage_stats', () => {
      throw new Error('Failed to get documents directory');
    });
    host.on('get_effective_storage_root', () => {
      throw new Error('Failed to get documents directory');
    });
    await openPage();
    expect(screen.getByTestId('storage-root').textContent).toBe('-');
    expect(screen.queryByTestId('storage-space-overview')).toBeNull();
  });
});

describe('clean-up plan', () => {
  // Every origin word the host gives a material reads as a word of the interface in both languages, not its fallback
  // label ("toolGeneratedMaterial"): a tool's crop, rotation, trim or frame reads "Tool".
  it.each([
    ['upload', 'Upload', '上传'],
    ['toolGenerated', 'Tool', '工具'],
    ['director3d', '3D', '3D'],
    ['aiGeneration', 'AI', 'AI'],
    ['myAssets', 'My Assets', '我的素材'],
    ['unknownPhysicalFile', 'Unknown', '未知'],
    ['brokenRecord', 'Broken', '失效'],
  ])('labels the origin %s', (origin, english, chinese) => {
    for (const [language, label] of [['en', english], ['zh', chinese]] as const) {
      expect(i18next.getFixedT(language)(`storagePage.cleanupOrigin.${origin}`, { defaultValue: 'fallback' })).toBe(label);
    }
  });

  it('draws the groups, boxes only where a choice exists, and at most eight items', async () => {
    await scanned();
    expect(message()).toBe('Cleanup plan updated');
    expect(screen.getAllByTestId('cleanup-group').map((g) => g.querySelector('h4')!.textContent)).toEqual([
      'Recommended Cleanup (1)',
      'Asset Health Check (3)',
      'Maintenance Actions (2)',
      'Danger Zone (1)',
    ]);
    // The protected row and its item offer no box; a row with items takes none either.
    expect(within(rowOf('review:protected_materials')).queryAllByRole('checkbox')).toEqual([]);
    const cleanableRow = within(rowOf('review:cleanable_materials'));
    expect(cleanableRow.getAllByRole('checkbox')).toHaveLength(8);
    expect(cleanableRow.getByTestId('cleanup-more').textContent).toBe('3 more item(s) hidden');
    expect(within(rowOf('review:broken_records')).getAllByRole('checkbox')).toHaveLength(1);
    // The trash item falls back to its source label: there is no origin text for it.
    expect(within(rowOf('danger:trash')).getByTestId('cleanup-item-origin').textContent).toBe('trash');
    expect(within(rowOf('review:protected_materials')).getByTestId('cleanup-item-origin').textContent).toBe('My Assets');
    expect(within(rowOf('safe:cache')).getByRole('checkbox').getAttribute('aria-checked')).toBe('true');
  });

  it('runs the preselected cache row at once, keeps the result line and scans again', async () => {
    await scanned();
    fireEvent.click(screen.getByTestId('cleanup-execute'));
    await waitFor(() => expect(host.callsOf('get_storage_cleanup_plan')).toHaveLength(2));
    expect(sent()).toEqual([{ scanId: 'cleanup-100', actionIds: ['clean_temp_files'], confirmedItemIds: [], context: { activeProjectId: null, currentZezazeRefs: [] } }]);
    await waitFor(() => expect(screen.getByTestId('cleanup-execute').hasAttribute('disabled')).toBe(false));
    expect(message()).toBe('Processed 3 item(s), estimated reclaim 3.0 KB.');
    expect(host.callsOf('get_storage_stats')).toHaveLength(2);
  });

  it.each([
    ['the trash item alone', ['Clear Temp/Preview Cache', 'trash'], ['purge_trash'], ['danger:purge_trash'], true],
    ['a cleanable item and a broken record', ['Clear Temp/Preview Cache', 'images/c0.png', 'gone'], ['quarantine_materials', 'cleanup_broken_records'], ['file:/root/images/c0.png', 'asset:gone'], false],
    ['the memory row', ['Clear Temp/Preview Cache', 'Release Memory Cache'], ['release_memory_cache'], [], false],
  ])('sends %s', async (_name, clicks, actionIds, confirmedItemIds, asksFirst) => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    await scanned();
    for (const label of clicks) fireEvent.click(screen.getByRole('checkbox', { name: label }));
    fireEvent.click(screen.getByTestId('cleanup-execute'));
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toMatchObject({ actionIds, confirmedItemIds });
    expect(confirm).toHaveBeenCalledTimes(asksFirst ? 1 : 0);
  });

  // The host's page script answers confirm with a promise, which was taken as a yes.
  it.each<[string, boolean | Promise<boolean>]>([
    ['a refusal', false],
    ['a refusal the host answers later', Promise.resolve(false)],
  ])('runs nothing after %s of the danger question, and nothing with no choice at all', async (_name, refusal) => {
    vi.spyOn(window, 'confirm').mockReturnValue(refusal as boolean);
    await scanned();
    fireEvent.click(screen.getByRole('checkbox', { name: 'trash' }));
    fireEvent.click(screen.getByTestId('cleanup-execute'));
    fireEvent.click(screen.getByRole('checkbox', { name: 'trash' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Clear Temp/Preview Cache' }));
    expect(screen.getByTestId('cleanup-execute').hasAttribute('disabled')).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent()).toEqual([]);
  });

  it.each([
    ['Cleanup scan expired; please scan again', 'The scan result expired. Please scan again before running cleanup.'],
    ['Failed to open projects DB for cleanup: locked', 'Operation failed, please try again later'],
  ])('keeps the plan when a run fails with "%s"', async (error, shown) => {
    host.on('execute_storage_cleanup_plan', () => {
      throw new Error(error);
    });
    await scanned();
    fireEvent.click(screen.getByTestId('cleanup-execute'));
    await waitFor(() => expect(message()).toBe(shown));
    expect(screen.getByTestId('cleanup-summary')).toBeTruthy();
    expect(within(rowOf('safe:cache')).getByRole('checkbox').getAttribute('aria-checked')).toBe('true');
  });
});

async function migrate(clicksCleanOld: boolean) {
  fireEvent.click(screen.getByTestId('storage-change-path'));
  const input = screen.getByTestId('storage-path-input') as HTMLInputElement;
  expect(input.value).toBe(root);
  const start = screen.getByTestId('storage-start-migration');
  for (const text of [root, '   ', ` ${root} `]) {
    fireEvent.change(input, { target: { value: text } });
    expect(start.hasAttribute('disabled')).toBe(true);
    fireEvent.click(start);
    expect(screen.queryByTestId('storage-migration-dialog')).toBeNull();
  }
  fireEvent.change(input, { target: { value: '  /mnt/media  ' } });
  fireEvent.click(start);
  expect(screen.getByTestId('storage-migration-target').textContent).toBe('/mnt/media');
  if (clicksCleanOld) fireEvent.click(screen.getByTestId('storage-migration-clean-old'));
  fireEvent.click(screen.getByTestId('storage-migration-confirm'));
}

describe('moving the storage root', () => {
  it.each([
    ['the storage page', () => openPage()],
    ['the settings section', async () => {
      render(<StorageLocationSection />);
      await waitFor(() => expect(screen.getByTestId('storage-root').textContent).toBe(root));
    }],
  ])('migrates from %s to a typed path, then reloads the project list', async (_where, open) => {
    host.on('migrate_storage_root', ({ options }) => {
      root = (options as { newRoot: string }).newRoot;
      return { filesCopied: 12, bytesCopied: 1_572_864 };
    });
    await open();
    await migrate(true);
    await waitFor(() => expect(message()).toBe('Migration complete: 12 files (1.5 MB) copied.'));
    expect(host.callsOf('migrate_storage_root')).toEqual([{ options: { newRoot: '/mnt/media', cleanOld: true } }]);
    expect(screen.queryByTestId('storage-migration-dialog')).toBeNull();
    expect(screen.getByTestId('storage-root').textContent).toBe('/mnt/media');
    expect(host.callsOf('list_project_summaries')).toHaveLength(1);
  });

  it('keeps the dialog open with the host text when the migration fails', async () => {
    host.on('migrate_storage_root', () => {
      throw new Error('Cannot use system directory: /usr/media');
    });
    await openPage();
    await migrate(false);
    const inDialog = await screen.findByTestId('storage-migration-message');
    expect(inDialog.textContent).toBe('Cannot use system directory: /usr/media');
    expect(message()).toBe('Cannot use system directory: /usr/media');
    expect(host.callsOf('migrate_storage_root')).toEqual([{ options: { newRoot: '/mnt/media', cleanOld: false } }]);
    fireEvent.click(screen.getByTestId('storage-migration-cancel'));
    expect(screen.queryByTestId('storage-migration-dialog')).toBeNull();
  });
});
