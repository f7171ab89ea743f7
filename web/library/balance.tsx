// Stand-in for the balance feature until it lands: the store's shape (balance,
// unit, key quota, loading, error, last fetch) and its refresh, which clears the
// balance when there is no platform key; and the title bar's indicator, shown
// only when the platform's first key is filled in.
import { Wallet } from 'lucide-react';
import { create } from 'zustand';

import { getActivePlatformApiKey, useSettingsStore } from '../settings';

interface BalanceState {
  balance: number | null;
  unit: string;
  apiKeyQuota: { used: number } | null;
  loading: boolean;
  error: string | null;
  fetchedAt: number | null;
  refreshBalance: (force?: boolean, key?: string) => Promise<void>;
}

export const useBalanceStore = create<BalanceState>()((set) => ({
  balance: null,
  unit: '算力',
  apiKeyQuota: null,
  loading: false,
  error: null,
  fetchedAt: null,
  refreshBalance: async (_force = false, key) => {
    if (!(key ?? getActivePlatformApiKey()).trim()) set({ balance: null, error: null });
  },
}));

export function BalanceIndicator() {
  const firstKey = useSettingsStore((s) => s.apiKeys.quorin?.[0]?.key ?? '');
  const balance = useBalanceStore((s) => s.balance);
  if (!firstKey.trim()) return null;
  return (
    <span
      data-no-drag="true"
      className="inline-flex h-7 items-center gap-1 rounded-full border border-[var(--border-soft)] px-2 text-[length:var(--text-sm)] text-[var(--text-secondary)]"
    >
      <Wallet size={14} />
      {balance === null ? '—' : `¥${balance.toFixed(2)}`}
    </span>
  );
}
