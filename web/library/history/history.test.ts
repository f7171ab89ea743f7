// The history's path rules, cost and settlement rules, labels, error report,
// recording, paging and the library link.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useSettingsStore } from '../../settingsStore';
import { installTestHost } from '../../test/host';
import { generationRecord } from '../test/records';
import { checkAssetLink } from './historyActions';
import { costLabel, downloadFileName, durationLabel, fileSizeLabel, relativeAge } from './historyFormat';
import {
  buildGenerationErrorReport,
  buildProviderTaskStates,
  generationHistoryService,
  normalizeGenerationCost,
  resolveAbsolutePath,
  sumSnapshotCosts,
  toStoredHistoryPath,
} from './historyService';
import { useGenerationHistoryStore } from './historyStore';

afterEach(() => vi.unstubAllGlobals());
beforeEach(() => useGenerationHistoryStore.setState(useGenerationHistoryStore.getInitialState()));

describe('history paths', () => {
  it.each([
    ['/media/root/images/a.png', '/media/root', 'images/a.png'],
    ['/media/root/images/a.png', '/media/root/', 'images/a.png'],
    ['C:\\Media\\Root\\images\\a.png', 'C:\\Media\\Root', 'images/a.png'],
    ['/media/rootold/a.png', '/media/root', '/media/rootold/a.png'],
    ['/other/a.png', '/media/root', '/other/a.png'],
    ['asset:abc', '/media/root', 'asset:abc'],
    ['https://cdn/a.png', '/media/root', ''],
    ['data:image/png;base64,AA', '/media/root', ''],
    ['/asset/%2Fmedia%2Froot%2Fa.png', '/media/root', ''],
    ['/media/root/a.png', '', ''],
  ])('stores %s under %s as %j', (path, root, stored) => {
    expect(toStoredHistoryPath(path, root)).toBe(stored);
  });

  it.each([
    ['images/a.png', '/d/root', '/c/root', '/d/root/images/a.png'],
    ['images/a.png', '/c/root', '/c/root', '/c/root/images/a.png'],
    ['images/a.png', 'D:\\Root', 'C:\\Root', 'D:\\Root\\images\\a.png'],
    ['images/a.png', '', '', 'images/a.png'],
    ['/var/a.png', '/d/root', '/c/root', '/var/a.png'],
    ['asset:x', '/d/root', '', 'asset:x'],
    ['/asset/%2Fx.png', '/d/root', '', null],
    ['', '/d/root', '', null],
  ])('resolves %s (row root %s, setting %s) to %j', (path, rowRoot, setting, resolved) => {
    expect(resolveAbsolutePath(path, rowRoot, setting)).toBe(resolved);
  });
});

describe('costs and provider tasks', () => {
  it.each([
    [0, { cost: 0, status: 'actual' }],
    ['0', { cost: 0, status: 'actual' }],
    [' 1.5 ', { cost: 1.5, status: 'actual' }],
    [-1, { cost: null, status: 'unavailable' }],
    ['', { cost: null, status: 'unavailable' }],
    ['abc', { cost: null, status: 'unavailable' }],
    [null, { cost: null, status: 'unavailable' }],
  ])('normalises %j', (value, state) => expect(normalizeGenerationCost(value)).toEqual(state));

  it('sums costs only when every task reported one', () => {
    expect(sumSnapshotCosts([{ cost: 0.2 }, { cost: 0.3 }])).toBeCloseTo(0.5);
    expect(sumSnapshotCosts([{ cost: 0.2 }, {}])).toBeNull();
  });

  it('marks a task the host no longer knows as failed and keeps unseen tasks submitted', () => {
    expect(buildProviderTaskStates(['a', 'b'], [{ status: 'not_found' }])).toEqual([
      { externalTaskId: 'a', status: 'failed', costKnown: false, error: 'generation job not found' },
      { externalTaskId: 'b', status: 'submitted' },
    ]);
  });

  it('writes the sixteen-line report of an empty failure', () => {
    const lines = buildGenerationErrorReport('', undefined, {}).split('\n');
    expect(lines).toHaveLength(16);
    expect([lines[2], lines[4], lines[8], lines[9], lines[12], lines[15]]).toEqual([
      '- Error: unknown error',
      '- OS: Unknown unknown',
      '- Source: unknown',
      '- Reference Images: 0',
      '(empty)',
      '{}',
    ]);
  });
});

describe('history labels', () => {
  const now = Date.UTC(2025, 2, 7, 12);
  it.each([
    [now - 30_000, '刚刚'],
    [now - 90 * 60_000, '1小时前'],
    [now - 45 * 86_400_000, '1个月前'],
  ])('ages %s as %s', (t, label) => expect(relativeAge(t, now)).toBe(label));

  it.each([
    [0.004, '<¥0.01'],
    [0, ''],
    [1.23456, '¥1.2346'],
  ])('writes the cost %s as %j', (c, label) => expect(costLabel(c)).toBe(label));

  it.each([
    [59.6, '60s'],
    [61, '1:01'],
  ])('writes %s seconds as %s', (s, label) => expect(durationLabel(s)).toBe(label));

  it.each([
    [1536, '1.5 KB'],
    [1000, '1000 B'],
  ])('writes %s bytes as %s', (b, label) => expect(fileSizeLabel(b)).toBe(label));

  it('names downloads after a safe model name and the UTC time', () => {
    const createdAt = Date.parse('2025-03-07T05:04:03.210Z');
    expect(downloadFileName({ generationModel: 'm1', createdAt, mediaType: 'image' })).toBe('m1_2025-03-07T05-04-03.png');
    expect(downloadFileName({ generationModel: 'quorin/a:b*c', createdAt, mediaType: 'video' })).toBe('quorin_a_b_c_2025-03-07T05-04-03.mp4');
    expect(downloadFileName({ generationModel: '', createdAt, mediaType: 'tts' })).toBe('generated_2025-03-07T05-04-03.mp3');
  });
});

describe('recording', () => {
  it('sends an asset reference unchanged with its id, relative paths and the root', async () => {
    const host = installTestHost({ insideHost: false })
      .on('get_effective_storage_root', () => '/media/root')
      .on('record_generation', (a) => generationRecord({ filePath: a.filePath }));
    const row = await generationHistoryService.recordGeneration({
      mediaType: 'image',
      filePath: 'asset:abc',
      previewPath: '/media/root/cache/p.png',
      generationModel: 'm',
      generationProvider: 'p',
      generationPrompt: '',
    });
    expect(row).not.toBeNull();
    expect(host.callsOf('record_generation')[0]).toMatchObject({ filePath: 'asset:abc', assetId: 'abc', previewPath: 'cache/p.png', storageRoot: '/media/root', fileSize: 0, generationCostStatus: 'actual' });
    expect(useSettingsStore.getState().localStoragePath).toBe('/media/root');
  });

  it('records nothing and answers null while the host cannot name its root', async () => {
    const host = installTestHost({ insideHost: false }).on('get_effective_storage_root', () => {
      throw 'no root';
    });
    expect(await generationHistoryService.recordGeneration({ mediaType: 'image', filePath: 'a', generationModel: '', generationProvider: '', generationPrompt: '' })).toBeNull();
    expect(host.callsOf('record_generation')).toEqual([]);
  });
});

describe('history store', () => {
  it('pages through rows sharing a millisecond, each once, and stops after the last page', async () => {
    const rows = Array.from({ length: 120 }, (_, i) => generationRecord({ id: `gh-${String(i).padStart(3, '0')}`, createdAt: 5_000 - Math.floor(i / 7) }));
    const host = installTestHost({ insideHost: false })
      .on('get_effective_storage_root', () => '/root')
      .on('list_generation_history', (a) => {
        // Newest first, ties by id: the host's (time, id) cursor.
        const after = a.cursorCreatedAt == null ? rows : rows.filter((r) => r.createdAt < Number(a.cursorCreatedAt) || (r.createdAt === a.cursorCreatedAt && r.id > String(a.cursorId)));
        return after.slice(0, Number(a.limit));
      });
    const s = useGenerationHistoryStore.getState();
    await s.openPanel();
    await vi.waitFor(() => expect(useGenerationHistoryStore.getState().items).toHaveLength(50));
    await s.loadMore();
    await s.loadMore();
    const state = useGenerationHistoryStore.getState();
    expect(state.items.map((r) => r.id)).toEqual(rows.map((r) => r.id));
    expect(state.hasMore).toBe(false);
    await s.loadMore();
    expect(host.callsOf('list_generation_history')).toHaveLength(3);
    expect(host.callsOf('list_generation_history')[1]).toMatchObject({ cursorCreatedAt: rows[49]!.createdAt, cursorId: rows[49]!.id });
  });

  it('drops the answer of filters changed during a load and loads again for the new ones', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const host = installTestHost({ insideHost: false })
      .on('get_effective_storage_root', () => '/root')
      .on('list_generation_history', async (a) => {
        if (a.mediaType === null) await gate;
        return [generationRecord({ id: a.mediaType === 'video' ? 'gh-video' : 'gh-all', mediaType: a.mediaType ?? 'image' })];
      });
    const s = useGenerationHistoryStore.getState();
    void s.loadHistory();
    await vi.waitFor(() => expect(host.callsOf('list_generation_history')).toHaveLength(1));
    s.setActiveMediaType('video');
    release();
    await vi.waitFor(() => expect(useGenerationHistoryStore.getState().items.map((r) => r.id)).toEqual(['gh-video']));
    expect(useGenerationHistoryStore.getState().isLoading).toBe(false);
  });
});

describe('history trash', () => {
  // The host answers a restore of a record no longer in the trash as done: the trash says so instead.
  it('tells a restore that found its record gone from one that brought it back', async () => {
    const kept = generationRecord({ id: 'gh-kept', createdAt: 7, deletedAt: 9 });
    const gone = generationRecord({ id: 'gh-gone', createdAt: 7, deletedAt: 8 });
    const live = new Set<string>();
    const host = installTestHost({ insideHost: false })
      .on('get_effective_storage_root', () => '/root')
      .on('list_deleted_generations', () => [kept, gone])
      .on('restore_generation', (a) => {
        if (a.id === kept.id) live.add(kept.id);
        return null;
      })
      .on('list_generation_history', (a) =>
        [kept, gone].filter((r) => live.has(r.id) && r.createdAt >= Number(a.dateFrom) && r.createdAt <= Number(a.dateTo)),
      );
    const s = useGenerationHistoryStore.getState();
    await s.enterTrashMode();
    await s.restoreFromTrash(gone.id);
    expect(useGenerationHistoryStore.getState()).toMatchObject({ trashNotice: 'generationHistory.trash.notInTrash', deletedCount: 1 });
    await s.restoreFromTrash(kept.id);
    expect(useGenerationHistoryStore.getState()).toMatchObject({ trashNotice: null, deletedItems: [] });
    expect(host.callsOf('list_generation_history').at(-1)).toMatchObject({ dateFrom: 7, dateTo: 7 });
  });
});

describe('library link of an entry', () => {
  it.each([
    ['a library id whose asset is gone is unlinked', 'asset-17', null, false, [{ id: 'gh-1', assetId: '' }]],
    ['a registry id that is no library asset stays linked in the history', '0b6f-uuid', null, false, []],
    ['a found asset counts as linked', 'asset-18', { id: 'asset-18' }, true, []],
  ])('%s', async (_n, assetId, found, linked, unlinks) => {
    const host = installTestHost({ insideHost: false }).on('update_generation_asset_id', () => null);
    const ok = await checkAssetLink(generationRecord({ id: 'gh-1', assetId }) as never, async () => found);
    expect(ok).toBe(linked);
    expect(host.callsOf('update_generation_asset_id')).toEqual(unlinks);
  });
});
