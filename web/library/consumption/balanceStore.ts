// The platform account's balance as the page knows it, its warning level and
// the short list of recent costs (the only persisted part, "balance-storage").
// The key comes from the settings accessor for each fetch and is kept nowhere.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { libraryCommands } from '../../shell/host';
import { persistedStorage } from '../../shell/storage/localStore';
import { platformApiKey } from '../../settingsStore';

export const lowBalanceThreshold = 10;
export const criticalBalanceThreshold = 5;
export const maxBalanceConsumptionRecords = 100;
export const balanceRefreshIntervalMs = 300_000;
export const defaultBalanceUnit = '算力';

export type WarningLevel = 'none' | 'low' | 'critical';

export interface BalanceConsumptionRecord {
  id: string;
  cost: number;
  costStatus: 'actual' | 'unavailable';
  model: string;
  resolution: string;
  mode: string;
  timestamp: number;
  source: string;
  taskThreadId?: string;
}

export interface BalanceState {
  balance: number | null;
  unit: string;
  apiKeyQuota: { used?: number; [key: string]: unknown } | null;
  loading: boolean;
  error: string | null;
  fetchedAt: number | null;
  consumptionRecords: BalanceConsumptionRecord[];
  warningLevel: WarningLevel;
  warningDismissed: boolean;
  refreshBalance: (force?: boolean, apiKey?: string) => Promise<void>;
  addConsumptionRecord: (entry: Omit<BalanceConsumptionRecord, 'id'>) => void;
  clearConsumptionRecords: () => void;
  dismissWarning: () => void;
}

/** A failed fetch as the user reads it: a string-table key and its values. */
export interface BalanceFailure {
  key: 'balance.failedKeyRefused' | 'balance.failedNetwork' | 'balance.failedOther';
  values: { detail: string };
}

// The host's balance errors start with these texts (the platform account queries).
const transportFailurePrefix = 'Failed to fetch balance: ';
const statusFailure = /^Balance API error \((\d{3})([^)]*)\)/;

/** Why a fetch failed: the platform refusing the key (401/403), no connection, or the message itself. */
export function balanceFailureOf(error: string): BalanceFailure {
  const status = statusFailure.exec(error);
  if (status && (status[1] === '401' || status[1] === '403')) return { key: 'balance.failedKeyRefused', values: { detail: `${status[1]}${status[2]}` } };
  if (error.startsWith(transportFailurePrefix)) return { key: 'balance.failedNetwork', values: { detail: error.slice(transportFailurePrefix.length) } };
  return { key: 'balance.failedOther', values: { detail: error } };
}

export function warningLevelOf(balance: number | null): WarningLevel {
  if (balance === null || balance <= criticalBalanceThreshold) return 'critical';
  if (balance < lowBalanceThreshold) return 'low';
  return 'none';
}

let recordCounter = 0;
// Each fetch takes a number; only the latest fetch's answer is applied.
let latestRequest = 0;

export const useBalanceStore = create<BalanceState>()(
  persist(
    (set, get) => ({
      balance: null,
      unit: defaultBalanceUnit,
      apiKeyQuota: null,
      loading: false,
      error: null,
      fetchedAt: null,
      consumptionRecords: [],
      warningLevel: 'none',
      warningDismissed: false,

      refreshBalance: async (force, apiKey) => {
        const startedAt = Date.now();
        const key = apiKey || platformApiKey();
        if (!key.trim()) {
          latestRequest += 1;
          set({ balance: null, apiKeyQuota: null, error: null, loading: false });
          return;
        }
        if (!apiKey) {
          const s = get();
          if (s.loading) return;
          if (!force && s.fetchedAt !== null && startedAt - s.fetchedAt < balanceRefreshIntervalMs) return;
        }
        const request = ++latestRequest;
        set({ loading: true, error: null });
        try {
          const document = JSON.parse(await libraryCommands.fetchAccountBalance(key)) as { balance?: unknown; unit?: unknown; api_key_quota?: unknown };
          if (request !== latestRequest) return;
          const balance = typeof document.balance === 'number' ? document.balance : Number(document.balance);
          const value = Number.isFinite(balance) ? balance : null;
          set({
            balance: value,
            unit: typeof document.unit === 'string' && document.unit ? document.unit : defaultBalanceUnit,
            apiKeyQuota: document.api_key_quota && typeof document.api_key_quota === 'object' ? (document.api_key_quota as BalanceState['apiKeyQuota']) : null,
            loading: false,
            error: null,
            fetchedAt: Date.now(),
            warningLevel: warningLevelOf(value),
            warningDismissed: false,
          });
        } catch (error) {
          if (request !== latestRequest) return;
          set({ loading: false, error: error instanceof Error ? error.message : String(error) });
        }
      },
      addConsumptionRecord: (entry) => {
        recordCounter += 1;
        const record = { ...entry, id: `${Date.now()}-${recordCounter}` };
        set((s) => ({ consumptionRecords: [record, ...s.consumptionRecords].slice(0, maxBalanceConsumptionRecords) }));
      },
      clearConsumptionRecords: () => set({ consumptionRecords: [] }),
      dismissWarning: () => set({ warningDismissed: true }),
    }),
    {
      name: 'balance-storage',
      version: 1,
      storage: persistedStorage,
      partialize: (s) => ({ consumptionRecords: s.consumptionRecords }),
      migrate: () => ({ consumptionRecords: [] }),
    },
  ),
);
