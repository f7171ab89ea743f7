// The reviewed clean-up: the scan button, the plan's four groups of rows with
// their items, and the run button.
import { Check, Loader2, Search } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import type { StorageCleanupAction, StorageCleanupItem, StorageCleanupPlan } from '../shell/host';
import { UiButton, UiCheckbox, cx } from '../shell/ui';
import { itemTakesBox, rowTakesBox, shownDetailCount } from './cleanupSelection';
import { formatBytes } from './format';
import type { StorageCleanup } from './useStorageCleanup';

const groups: { titleKey: string; rows: (plan: StorageCleanupPlan) => StorageCleanupAction[] }[] = [
  { titleKey: 'storagePage.cleanupGroupRecommended', rows: (p) => p.safeItems },
  { titleKey: 'storagePage.cleanupGroupReview', rows: (p) => p.reviewItems },
  { titleKey: 'storagePage.cleanupGroupMaintenance', rows: (p) => p.maintenanceItems },
  { titleKey: 'storagePage.cleanupGroupDanger', rows: (p) => p.dangerItems },
];

const riskClass: Record<string, string> = {
  safe: 'bg-emerald-500/15 text-emerald-600',
  review: 'bg-orange-500/15 text-orange-600',
  maintenance: 'bg-sky-500/15 text-sky-600',
  danger: 'bg-red-500/15 text-red-600',
};

const Fixed = () => <Check size={16} className="shrink-0 text-emerald-500" aria-hidden="true" />;

function itemLabel(item: StorageCleanupItem): string {
  return item.path || item.assetId || item.reason;
}

function ItemLine({ row, item, cleanup }: { row: StorageCleanupAction; item: StorageCleanupItem; cleanup: StorageCleanup }) {
  const { t } = useTranslation();
  return (
    <li className="flex items-center gap-2 text-[length:var(--text-xs)]" data-testid="cleanup-item" data-item-id={item.itemId}>
      {itemTakesBox(item) ? (
        <UiCheckbox checked={cleanup.confirmedDetailIds.has(item.itemId)} onCheckedChange={() => cleanup.toggleItem(row, item)} aria-label={itemLabel(item)} />
      ) : (
        <Fixed />
      )}
      <span className="min-w-0 flex-1 truncate" title={itemLabel(item)}>
        {itemLabel(item)}
      </span>
      <span className="shrink-0 rounded bg-[var(--bg-secondary)] px-1.5 py-0.5" data-testid="cleanup-item-origin">
        {t(`storagePage.cleanupOrigin.${item.originKind}`, { defaultValue: item.sourceLabel })}
      </span>
      {item.bytes > 0 ? <span className="shrink-0 text-[var(--text-muted)]">{formatBytes(item.bytes)}</span> : null}
    </li>
  );
}

function CleanupRow({ row, cleanup }: { row: StorageCleanupAction; cleanup: StorageCleanup }) {
  const { t } = useTranslation();
  const shown = row.details.slice(0, shownDetailCount);
  const hidden = row.details.length - shown.length;
  return (
    <li className="flex flex-col gap-1 rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3" data-testid="cleanup-row" data-row-id={row.id}>
      <div className="flex items-center gap-2">
        {rowTakesBox(row) ? (
          <UiCheckbox checked={cleanup.selectedCleanupIds.has(row.id)} onCheckedChange={() => cleanup.toggleRow(row)} aria-label={t(row.titleKey)} />
        ) : (
          <Fixed />
        )}
        <span className="min-w-0 flex-1 text-[length:var(--text-sm)] font-medium">{t(row.titleKey)}</span>
        <span className={cx('shrink-0 rounded px-1.5 py-0.5 text-[length:var(--text-xs)]', riskClass[row.risk])} data-testid="cleanup-risk">
          {t(`storagePage.cleanupRisk.${row.risk}`)}
        </span>
        {row.bytes > 0 ? <span className="shrink-0 text-[length:var(--text-xs)]">{formatBytes(row.bytes)}</span> : null}
      </div>
      <p className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(row.descriptionKey, { count: row.count })}</p>
      {shown.length > 0 ? (
        <ul className="flex flex-col gap-1 pl-2">
          {shown.map((item) => (
            <ItemLine key={item.itemId} row={row} item={item} cleanup={cleanup} />
          ))}
        </ul>
      ) : null}
      {hidden > 0 ? (
        <p className="pl-2 text-[length:var(--text-xs)] text-[var(--text-muted)]" data-testid="cleanup-more">
          {t('storagePage.cleanupMoreDetails', { count: hidden })}
        </p>
      ) : null}
    </li>
  );
}

export function CleanupSection({ cleanup }: { cleanup: StorageCleanup }) {
  const { t } = useTranslation();
  const plan = cleanup.cleanupPlan;
  const busy = cleanup.scanningCleanup || cleanup.executingCleanup;
  return (
    <section className="flex flex-col gap-3" data-testid="storage-cleanup">
      <div className="flex items-center justify-between gap-2">
        <h3 className="font-semibold">{t('storagePage.cleanupTitle')}</h3>
        <UiButton size="sm" disabled={busy} onClick={() => void cleanup.scan(true)} data-testid="cleanup-scan">
          {cleanup.scanningCleanup ? <Loader2 size={14} className="animate-spin" /> : <Search size={14} />}
          {t(cleanup.scanningCleanup ? 'storagePage.cleanupScanning' : 'storagePage.cleanupScan')}
        </UiButton>
      </div>
      {plan ? (
        <>
          <div className="grid grid-cols-2 gap-2 text-[length:var(--text-sm)]" data-testid="cleanup-summary">
            <div className="rounded-[var(--ui-radius-lg)] bg-[var(--bg-secondary)] p-2">
              <div className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('storagePage.cleanupRecommended')}</div>
              <div className="font-semibold">{formatBytes(plan.recommendedBytes)}</div>
            </div>
            <div className="rounded-[var(--ui-radius-lg)] bg-[var(--bg-secondary)] p-2">
              <div className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t('storagePage.cleanupNeedsReview')}</div>
              <div className="font-semibold">{formatBytes(plan.totalCleanableBytes)}</div>
            </div>
          </div>
          {groups.map(({ titleKey, rows }) => {
            const list = rows(plan);
            return (
              <div key={titleKey} className="flex flex-col gap-2" data-testid="cleanup-group">
                <h4 className="text-[length:var(--text-xs)] font-semibold uppercase tracking-wide text-[var(--text-muted)]">
                  {t(titleKey)} ({list.length})
                </h4>
                {list.length === 0 ? (
                  <p className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('storagePage.cleanupGroupEmpty')}</p>
                ) : (
                  <ul className="flex flex-col gap-2">
                    {list.map((row) => (
                      <CleanupRow key={row.id} row={row} cleanup={cleanup} />
                    ))}
                  </ul>
                )}
              </div>
            );
          })}
          <UiButton variant="primary" size="sm" disabled={!cleanup.canExecute} onClick={() => void cleanup.execute()} data-testid="cleanup-execute">
            {cleanup.executingCleanup ? <Loader2 size={14} className="animate-spin" /> : null}
            {t(cleanup.executingCleanup ? 'storagePage.cleanupExecuting' : 'storagePage.cleanupExecuteSelected')}
          </UiButton>
        </>
      ) : (
        <p className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t('storagePage.cleanupNoPlan')}</p>
      )}
    </section>
  );
}
