// Stand-in for the balance feature until it lands: the refresh the shell calls
// (no platform key: the balance is cleared) and the title bar's indicator,
// shown only when the platform's first key is filled in.
import { Wallet } from 'lucide-react';
import { create } from 'zustand';

import { useSettingsStore } from '../settings';

interface BalanceState {
  balance: number | null;
  refreshBalance: () => Promise<void>;
}

export const useBalanceStore = create<BalanceState>()((set) => ({
  balance: null,
  refreshBalance: async () => {
    const { apiKeys, activeApiKeyId } = useSettingsStore.getState();
    const entries = apiKeys.quorin ?? [];
    const active = entries.find((e) => e.id === activeApiKeyId.quorin) ?? entries[0];
    if (!active?.key?.trim()) set({ balance: null });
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
