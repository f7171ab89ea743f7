// Start-up maintenance on a fake clock: what is sent when, the weekly vacuum
// and its time stamp, and that nothing runs twice in one page life.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installTestHost, type TestHost } from '../test/host';

const day = 86_400_000;
const now = Date.parse('2026-12-15T20:00:00Z');
const stampKey = 'last_vacuum_timestamp';

async function start(host: TestHost) {
  vi.resetModules();
  const { runStartupMaintenance } = await import('./startupMaintenance');
  runStartupMaintenance();
  return { host, runStartupMaintenance };
}

function answering(options?: { insideHost?: boolean }) {
  return installTestHost(options)
    .on('cleanup_old_generation_jobs', () => 0)
    .on('prune_unreferenced_asset_files', () => 0)
    .on('vacuum_projects_db', () => null)
    .on('vacuum_assets_db', () => null)
    .on('purge_deleted_projects', () => 0)
    .on('purge_deleted_assets', () => 0);
}

// The asset purge loads the library first, which takes a while on a busy machine.
const libraryLoad = { timeout: 20_000, interval: 50 };

const sentNames = (host: TestHost) => host.calls.map((c) => c.cmd);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(now);
});
afterEach(() => vi.useRealTimers());

describe('start-up maintenance', () => {
  it('sends each step at its time, the purges 30 days back, and schedules once per page life', async () => {
    const { host, runStartupMaintenance } = await start(answering());
    runStartupMaintenance();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sentNames(host)).toEqual(['cleanup_old_generation_jobs', 'prune_unreferenced_asset_files']);
    expect(host.callsOf('cleanup_old_generation_jobs')).toEqual([{ daysToKeep: 30 }]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sentNames(host).slice(2)).toEqual(['vacuum_projects_db', 'vacuum_assets_db']);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(host.callsOf('purge_deleted_projects')).toEqual([{ beforeTs: now + 30_000 - 30 * day }]);
    await vi.advanceTimersByTimeAsync(5_000);
    await vi.waitFor(() => expect(host.callsOf('purge_deleted_assets')).toHaveLength(1), libraryLoad);
    // Taken once the library has loaded, which the fake clock counts too.
    const assetsBefore = host.callsOf('purge_deleted_assets')[0]!.beforeTs as number;
    expect(assetsBefore).toBeGreaterThanOrEqual(now + 35_000 - 30 * day);
    expect(assetsBefore).toBeLessThanOrEqual(Date.now() - 30 * day);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(host.calls).toHaveLength(6);
  });

  it('skips the job clean-up outside the host and ignores every failure', async () => {
    const host = installTestHost({ insideHost: false });
    for (const cmd of ['prune_unreferenced_asset_files', 'vacuum_projects_db', 'purge_deleted_projects', 'purge_deleted_assets']) {
      host.on(cmd, () => {
        throw new Error('no host');
      });
    }
    await start(host);
    await vi.advanceTimersByTimeAsync(40_000);
    await vi.waitFor(() => expect(sentNames(host)).toEqual(['prune_unreferenced_asset_files', 'vacuum_projects_db', 'purge_deleted_projects', 'purge_deleted_assets']), libraryLoad);
    expect(localStorage.getItem(stampKey)).toBeNull();
  });

  it.each<[string, string | null, boolean]>([
    ['no time stamp', null, true],
    ['a stamp 6 days old', String(now - 6 * day), false],
    ['a stamp exactly 7 days old', String(now - 7 * day), true],
    ['a stamp that is no number', 'yesterday', true],
    ['an empty stamp', '', true],
  ])('with %s the vacuum runs: %s', async (_name, stamp, runs) => {
    if (stamp !== null) localStorage.setItem(stampKey, stamp);
    const { host } = await start(answering());
    await vi.advanceTimersByTimeAsync(15_000);
    expect(host.callsOf('vacuum_projects_db')).toHaveLength(runs ? 1 : 0);
    expect(host.callsOf('vacuum_assets_db')).toHaveLength(runs ? 1 : 0);
    expect(localStorage.getItem(stampKey)).toBe(runs ? String(now + 15_000) : stamp);
  });

  it('keeps the old stamp and leaves assets.db alone when the projects vacuum fails', async () => {
    const old = String(now - 8 * day);
    localStorage.setItem(stampKey, old);
    const host = answering().on('vacuum_projects_db', () => {
      throw new Error('Failed to VACUUM projects.db: database is locked');
    });
    await start(host);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(host.callsOf('vacuum_projects_db')).toHaveLength(1);
    expect(host.callsOf('vacuum_assets_db')).toEqual([]);
    expect(localStorage.getItem(stampKey)).toBe(old);
  });
});
