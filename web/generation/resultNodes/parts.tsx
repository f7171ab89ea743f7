// The parts every media result node shares: the progress overlay while a job
// runs, the line naming the latest local save, the cost badge and the
// generation result dialog with its download.
import { CheckCircle2, XCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { formatCharge } from '../../shell/text/charge';
import { UiButton, UiModal } from '../../shell/ui';
import { exportMediaToLocalFile, formatByteSize, latestReceipt, type LocalExportReceipt } from '../../media';
import { NodeAudioPlayer, NodeVideoPlayer } from './players';
import { formatOverlayTime, formatProcessingTime, generationProgress } from './formatting';

/**
 * Covers the node's content while generating, every line inside the node's box; ticks at most every 120 ms,
 * the elapsed seconds change once a second. `note` is a line of the node's own under the time.
 */
export function GenerationProgressOverlay({ startedAt, expectedMs, label, note }: { startedAt: number; expectedMs: number; label: string; note?: string }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let frame = 0;
    let last = 0;
    const tick = (time: number) => {
      if (time - last >= 120) {
        last = time;
        setNow(Date.now());
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, []);
  const progress = generationProgress(now, startedAt, expectedMs);
  const elapsed = Math.round((now - startedAt) / 1000);
  return (
    <div className="vz-result__progress" data-testid="generation-progress" role="status">
      <div className="vz-result__progress-content">
        <div className="vz-result__progress-label">{label}</div>
        <div className="vz-result__progress-track">
          <div className="vz-result__progress-fill" style={{ width: `${Math.round(progress * 100)}%` }} />
        </div>
        <div className="vz-result__progress-time">
          {formatOverlayTime(Math.max(0, elapsed))} / {formatOverlayTime(Math.round(expectedMs / 1000))}
        </div>
        {note ? <div className="vz-result__progress-note">{note}</div> : null}
      </div>
    </div>
  );
}

export function LocalExportReceiptLine({ receipts }: { receipts: readonly LocalExportReceipt[] }) {
  const { t } = useTranslation();
  const latest = latestReceipt(receipts);
  if (!latest) return null;
  const values = { file: latest.fileName, size: formatByteSize(latest.byteLength), count: receipts.length };
  return (
    <div className="vz-result__receipt" data-testid="local-export-receipt">
      {receipts.length === 1 ? t('node.localExport.savedOne', values) : t('node.localExport.savedMany', values)}
    </div>
  );
}

export function CostBadge({ cost, durationSeconds }: { cost: number; durationSeconds?: number }) {
  const shown = `${formatCharge(cost)}${durationSeconds !== undefined ? ` · ${formatProcessingTime(durationSeconds)}` : ''}`;
  return (
    <span className="vz-result__cost" data-testid="cost-badge" data-cut-tooltip={shown}>
      {shown}
    </span>
  );
}

export interface GenerationResultDetails {
  success: boolean;
  resultType: 'video' | 'audio' | 'music' | 'tts' | 'image';
  resultUrl: string;
  prompt?: string;
  model?: string;
  channelGroup?: string;
  cost?: number | null;
  costStatus?: string;
  refunded?: boolean;
  refundedAmount?: number;
  durationSeconds?: number;
  resolution?: string;
  pixelSize?: string;
  mediaDuration?: number;
  errorMessage?: string;
}

const channelTips: Record<string, string> = { 官方标准: 'officialStandard', 官方高速: 'officialHighSpeed', 官转: 'guanZhuan' };

/** The download's default name: model (else "generated"), "_", the UTC time cut to 19 characters, the extension. */
export function resultDownloadName(details: Pick<GenerationResultDetails, 'model' | 'resultType'>, now = new Date()): string {
  const stamp = now.toISOString().replace(/[:.]/g, '-').slice(0, 19);
  const extension = details.resultType === 'video' ? '.mp4' : details.resultType === 'image' ? '.png' : '.mp3';
  return `${details.model || 'generated'}_${stamp}${extension}`;
}

export function GenerationResultDialog({ details, onClose, onLocalExport }: { details: GenerationResultDetails; onClose: () => void; onLocalExport: (receipt: LocalExportReceipt) => void }) {
  const { t } = useTranslation();
  const [saving, setSaving] = useState(false);
  const download = async () => {
    setSaving(true);
    try {
      const result = await exportMediaToLocalFile({ source: details.resultUrl, defaultPath: resultDownloadName(details) });
      if (result.status === 'succeeded') onLocalExport(result.receipt);
      else if (result.status === 'failed') console.warn('[GenerationResult] download failed:', result.issue);
    } finally {
      setSaving(false);
    }
  };
  const rows: [string, string][] = [];
  if (details.model) rows.push([t('generationResult.model'), details.model]);
  if (details.channelGroup) rows.push([t('generationResult.channel'), details.channelGroup]);
  rows.push([
    t('generationResult.actualCost'),
    details.costStatus !== 'unavailable' && typeof details.cost === 'number' ? formatCharge(details.cost) : t('generationResult.costUnavailable'),
  ]);
  if (typeof details.refunded === 'boolean' || typeof details.refundedAmount === 'number') {
    const amount = typeof details.refundedAmount === 'number' ? formatCharge(details.refundedAmount) : t('generationResult.amountUnknown');
    rows.push([t('generationResult.refund'), details.refunded === true ? t('generationResult.refunded', { amount }) : details.refunded === false ? t('generationResult.notRefunded') : amount]);
  }
  if (details.durationSeconds !== undefined) rows.push([t('generationResult.duration'), formatProcessingTime(details.durationSeconds)]);
  rows.push([t('generationResult.type'), t(`generationResult.mediaType.${details.resultType}`, { defaultValue: details.resultType })]);
  if (details.resolution) rows.push([t('generationResult.resolution'), details.resolution]);
  if (details.pixelSize) rows.push([t('generationResult.pixelSize'), details.pixelSize]);
  if (typeof details.mediaDuration === 'number' && details.mediaDuration > 0) rows.push([t('generationResult.mediaDuration'), `${details.mediaDuration.toFixed(1)}s`]);
  const tip = details.channelGroup ? (channelTips[details.channelGroup] ?? 'default') : undefined;
  return (
    <UiModal
      isOpen
      onClose={onClose}
      title={
        <span className="flex items-center gap-2" data-testid="generation-result-title">
          {details.success ? <CheckCircle2 size={16} /> : <XCircle size={16} />}
          {t(details.success ? 'generationResult.title' : 'generationResult.titleFailed')}
        </span>
      }
      footer={
        <div className="flex justify-end gap-2">
          <UiButton size="sm" variant="ghost" onClick={onClose}>
            {t('generationResult.close')}
          </UiButton>
          {details.success ? (
            <UiButton size="sm" variant="primary" disabled={saving} onClick={() => void download()} data-testid="generation-result-download">
              {t(saving ? 'generationResult.downloading' : 'generationResult.download')}
            </UiButton>
          ) : null}
        </div>
      }
    >
      <div className="vz-result-dialog" data-testid="generation-result-dialog">
        {details.resultType === 'video' ? <NodeVideoPlayer src={details.resultUrl} /> : details.resultType !== 'image' ? <NodeAudioPlayer src={details.resultUrl} /> : null}
        {details.prompt ? <div className="vz-result-dialog__prompt">{details.prompt}</div> : null}
        <dl className="vz-result-dialog__grid">
          {rows.map(([label, value]) => (
            <div key={label} className="vz-result-dialog__row">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        {details.success && tip ? <p className="vz-result-dialog__tip">{t(`generationResult.channelTip.${tip}`, { channel: details.channelGroup })}</p> : null}
        {!details.success && details.errorMessage ? (
          <p className="vz-result-dialog__error">
            {t('generationResult.errorDetail')}: {details.errorMessage}
          </p>
        ) : null}
      </div>
    </UiModal>
  );
}
