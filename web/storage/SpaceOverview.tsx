// How the storage root's space is used: the total, a bar of the media share
// and one row per category with its share of the total.
import { useTranslation } from 'react-i18next';

import type { StorageStats } from '../shell/host';
import { formatBytes, shareOf } from './format';

const categories: { key: string; bytes: (s: StorageStats) => number }[] = [
  { key: 'storagePage.categoryImages', bytes: (s) => s.imagesBytes },
  { key: 'storagePage.categoryVideos', bytes: (s) => s.videosBytes },
  { key: 'storagePage.categoryMusic', bytes: (s) => s.musicBytes },
  { key: 'storagePage.categoryTts', bytes: (s) => s.ttsBytes },
  { key: 'storagePage.categoryMaterials', bytes: (s) => s.materialBytes },
  { key: 'storagePage.categoryDirector3d', bytes: (s) => s.director3dBytes },
  { key: 'storagePage.categoryQuarantined', bytes: (s) => s.quarantinedBytes },
  { key: 'storagePage.categoryDb', bytes: (s) => s.projectsDbBytes + s.assetsDbBytes },
  { key: 'storagePage.categoryOther', bytes: (s) => s.otherBytes },
];

/** Bytes of media the bar shows; audio files have no row but count here. */
function mediaBytes(s: StorageStats): number {
  return s.imagesBytes + s.videosBytes + s.audiosBytes + s.musicBytes + s.ttsBytes + s.materialBytes + s.director3dBytes + s.quarantinedBytes;
}

export function barPercent(s: StorageStats): number {
  return s.totalBytes > 0 ? Math.min(100, (mediaBytes(s) / s.totalBytes) * 100) : 0;
}

export function SpaceOverview({ stats }: { stats: StorageStats }) {
  const { t } = useTranslation();
  return (
    <section className="flex flex-col gap-2" data-testid="storage-space-overview">
      <div className="flex items-baseline justify-between">
        <h3 className="font-semibold">{t('storagePage.spaceOverview')}</h3>
        <span className="text-[length:var(--text-lg)] font-semibold" data-testid="storage-total">
          {formatBytes(stats.totalBytes)}
        </span>
      </div>
      <div className="h-2 overflow-hidden rounded-full bg-[var(--bg-secondary)]">
        <div className="h-full rounded-full bg-[var(--accent-primary)]" style={{ width: `${barPercent(stats)}%` }} data-testid="storage-bar" />
      </div>
      <ul className="flex flex-col gap-1 text-[length:var(--text-sm)]">
        {categories.map(({ key, bytes }) => (
          <li key={key} className="flex justify-between gap-2" data-testid="storage-category">
            <span className="text-[var(--text-secondary)]">{t(key)}</span>
            <span>
              {formatBytes(bytes(stats))} <span className="text-[var(--text-muted)]">({shareOf(bytes(stats), stats.totalBytes)}%)</span>
            </span>
          </li>
        ))}
        {stats.deletedCount > 0 ? (
          <li className="mt-1 flex justify-between gap-2 border-t border-[var(--border-soft)] pt-2" data-testid="storage-trash">
            <span className="text-[var(--text-secondary)]">
              {t('storagePage.categoryTrash')} ({stats.deletedCount})
            </span>
            <span>{formatBytes(stats.deletedBytesEstimate ?? 0)}</span>
          </li>
        ) : null}
      </ul>
    </section>
  );
}
