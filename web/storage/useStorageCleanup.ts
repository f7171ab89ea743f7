// The reviewed clean-up of the storage page: scan for a plan, choose rows and
// confirm items, run them, then scan again. The host keeps nothing between the
// two calls; the plan's scan id and the chosen ids are all it gets back.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { clearAllCaches } from '../generation';
import { HostError, type StorageCleanupAction, type StorageCleanupItem, type StorageCleanupPlan } from '../shell/host';
import { buildCleanupContext } from './cleanupContext';
import {
  chosenRows,
  cleanupRequest,
  defaultSelection,
  emptySelection,
  hasSelection,
  toggleItem,
  toggleRow,
  type CleanupSelection,
} from './cleanupSelection';
import { formatBytes } from './format';
import { operationFailed, type SetStorageMessage } from './message';
import { storageGateway } from './storageGateway';

/**
 * The browser's confirmation. The host's page script answers it through its
 * dialog service with a promise, which a plain `if (!confirm(...))` takes as a
 * yes whatever the user said.
 */
async function confirmedByUser(question: string): Promise<boolean> {
  const answer: unknown = window.confirm(question);
  return (await answer) === true;
}

export interface StorageCleanupOptions {
  setMessage: SetStorageMessage;
  /** Reloads the figures without the loading overlay. */
  reload: () => Promise<void>;
}

export function useStorageCleanup({ setMessage, reload }: StorageCleanupOptions) {
  const { t } = useTranslation();
  const [cleanupPlan, setCleanupPlan] = useState<StorageCleanupPlan | null>(null);
  const [scanningCleanup, setScanningCleanup] = useState(false);
  const [executingCleanup, setExecutingCleanup] = useState(false);
  const [selection, setSelection] = useState<CleanupSelection>(emptySelection);
  const asking = useRef(false);

  // A scan the user asked for reports itself; a rescan after a run or a
  // refresh is quiet and leaves the message of what came before it.
  const scan = async (announce: boolean) => {
    setScanningCleanup(true);
    if (announce) setMessage(null);
    try {
      const plan = await storageGateway.scan(buildCleanupContext());
      setCleanupPlan(plan);
      setSelection(defaultSelection(plan));
      if (announce) setMessage({ key: 'storagePage.cleanupScanComplete' });
    } catch {
      setMessage(operationFailed);
    } finally {
      setScanningCleanup(false);
    }
  };

  const execute = async () => {
    const plan = cleanupPlan;
    if (!plan || !hasSelection(selection) || executingCleanup || asking.current) return;
    const rows = chosenRows(plan, selection);
    if (rows.some((row) => row.risk === 'danger')) {
      // One question at a time: a second click while it is open asks nothing.
      asking.current = true;
      const confirmed = await confirmedByUser(t('storagePage.cleanupConfirmDanger')).finally(() => {
        asking.current = false;
      });
      if (!confirmed) return;
    }
    setExecutingCleanup(true);
    setMessage(null);
    try {
      if (rows.some((row) => row.actionId === 'release_memory_cache')) clearAllCaches();
      const result = await storageGateway.execute(cleanupRequest(plan, selection, buildCleanupContext()));
      setMessage({ key: 'storagePage.cleanupExecuteResult', values: { count: result.deletedCount, bytes: formatBytes(result.freedBytes) } });
      await reload();
      await scan(false);
    } catch (error) {
      const expired = error instanceof HostError && error.message.includes('expired');
      setMessage(expired ? { key: 'storagePage.cleanupScanExpired' } : operationFailed);
    } finally {
      setExecutingCleanup(false);
    }
  };

  return {
    cleanupPlan,
    scanningCleanup,
    executingCleanup,
    selectedCleanupIds: selection.rows,
    confirmedDetailIds: selection.items,
    canExecute: !executingCleanup && hasSelection(selection),
    scan,
    execute,
    toggleRow: (row: StorageCleanupAction) => setSelection((s) => toggleRow(s, row)),
    toggleItem: (row: StorageCleanupAction, item: StorageCleanupItem) => setSelection((s) => toggleItem(s, row, item)),
  };
}

export type StorageCleanup = ReturnType<typeof useStorageCleanup>;
