// The title bar's balance: shown while the platform's first key is filled in;
// a click fetches it again.
import { RefreshCw, Wallet } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';

import { cx } from '../../shell/ui';
import { platformFirstKeyFilled, useSettingsStore } from '../../settingsStore';
import { balanceFailureOf, useBalanceStore } from './balanceStore';

/** The reason of a failed fetch in the interface's language. */
export function balanceFailureText(error: string, t: TFunction): string {
  const failure = balanceFailureOf(error);
  return t(failure.key, failure.values);
}

export function refreshBalanceNow(): void {
  useBalanceStore.setState({ fetchedAt: null });
  void useBalanceStore.getState().refreshBalance();
}

export function BalanceIndicator() {
  const { t } = useTranslation();
  const shown = useSettingsStore((s) => platformFirstKeyFilled(s));
  const balance = useBalanceStore((s) => s.balance);
  const unit = useBalanceStore((s) => s.unit);
  const loading = useBalanceStore((s) => s.loading);
  const error = useBalanceStore((s) => s.error);
  if (!shown) return null;
  const base = 'inline-flex h-8 items-center gap-1 rounded-full px-2 text-[length:var(--text-sm)] hover:bg-[var(--surface-hover)]';
  if (balance === null) {
    if (loading)
      return (
        <button type="button" data-no-drag="true" className={base} title={t('balance.loading')} aria-label={t('balance.loading')} data-testid="balance-indicator">
          <Wallet size={14} className="text-[var(--text-muted)]" />
          ...
        </button>
      );
    if (error)
      return (
        <button
          type="button"
          data-no-drag="true"
          className={base}
          data-tooltip={`${t('balance.refreshFailed')}\n${balanceFailureText(error, t)}`}
          aria-label={t('balance.refreshFailed')}
          onClick={refreshBalanceNow}
          data-testid="balance-indicator"
        >
          <Wallet size={14} className="text-red-500" />
          <RefreshCw size={12} className="text-red-500" />
        </button>
      );
    return null;
  }
  const low = balance < 1;
  return (
    <button
      type="button"
      data-no-drag="true"
      className={cx(base, loading && 'opacity-60')}
      title={t('balance.clickToRefresh')}
      aria-label={t('balance.clickToRefresh')}
      onClick={refreshBalanceNow}
      data-testid="balance-indicator"
    >
      <Wallet size={14} className={low ? 'text-amber-500' : undefined} />
      <span className={cx('font-semibold', low && 'text-amber-500')} data-testid="balance-value">
        {balance.toFixed(4)}
      </span>
      <span className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{unit}</span>
    </button>
  );
}
