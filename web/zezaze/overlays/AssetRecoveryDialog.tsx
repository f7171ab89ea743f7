// The asset recovery dialog: scans the open project's media links through the
// host, repairs what it can and reports how many are healthy, repaired or lost.
import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { assetCommands, isInsideHost } from '../../shell/host';
import { clearAllCaches } from '../../media';
import { UiButton, UiModal } from '../../shell/ui';
import { useProjectStore } from '../projects/projectStore';
import { zezazeEventBus } from '../zezazeEventBus';

interface ScanSummary {
  total: number;
  healthy: number;
  repaired: number;
  broken: number;
}

export function AssetRecoveryDialog() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [summary, setSummary] = useState<ScanSummary | null>(null);

  useEffect(
    () =>
      zezazeEventBus.subscribe('asset-recovery/open', () => {
        setSummary(null);
        setOpen(true);
      }),
    [],
  );

  const scan = async () => {
    if (!isInsideHost()) return;
    setScanning(true);
    try {
      const result = await assetCommands.verifyAndRepairAssets({ projectId: useProjectStore.getState().currentProjectId });
      setSummary(result);
      if (result.repaired > 0 || result.broken > 0) clearAllCaches();
    } catch (error) {
      console.error('Asset scan failed:', error);
    } finally {
      setScanning(false);
    }
  };

  return (
    <UiModal isOpen={open} onClose={() => setOpen(false)} title={t('zezaze.assetRecovery.title')} widthClassName="w-[480px]">
      <div className="flex flex-col gap-3 text-[length:var(--text-sm)]" data-testid="asset-recovery">
        <p className="text-[var(--text-secondary)]">{t('zezaze.assetRecovery.noScanYet')}</p>
        <UiButton size="sm" variant="primary" disabled={scanning} onClick={() => void scan()}>
          {scanning ? (
            <>
              <Loader2 size={14} className="animate-spin" />
              {t('zezaze.assetRecovery.scanning')}
            </>
          ) : (
            t('zezaze.assetRecovery.scanNow')
          )}
        </UiButton>
        {summary ? (
          <div className="rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3">
            <div className="mb-1 font-semibold">{t('zezaze.assetRecovery.scanSummary', { total: summary.total })}</div>
            <div className="flex justify-between">
              <span>{t('zezaze.assetRecovery.healthy')}</span>
              <span>{summary.healthy}</span>
            </div>
            {summary.repaired > 0 || summary.broken > 0 ? (
              <>
                <div className="flex justify-between">
                  <span>{t('zezaze.assetRecovery.repaired')}</span>
                  <span>{summary.repaired}</span>
                </div>
                <div className="flex justify-between">
                  <span>{t('zezaze.assetRecovery.notFound')}</span>
                  <span>{summary.broken}</span>
                </div>
              </>
            ) : null}
            {summary.repaired === 0 && summary.broken === 0 && summary.total > 0 ? (
              <div className="mt-1 text-[rgb(45_212_191)]">{t('zezaze.assetRecovery.allHealthy')}</div>
            ) : null}
            {summary.broken > 0 ? <div className="mt-1 text-[rgb(248_113_113)]">{t('zezaze.assetRecovery.brokenCount', { count: summary.broken })}</div> : null}
          </div>
        ) : null}
      </div>
    </UiModal>
  );
}
