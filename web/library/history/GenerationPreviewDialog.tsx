// The preview of one entry: its media, prompt and details, with download, send
// to canvas, save to the library and delete.
import { Check, Copy, Loader2, Mic, Music, Star } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { assetUrl } from '../../shell/host';
import { formatCharge } from '../../shell/text/charge';
import { UiButton, UiIconButton, UiModal } from '../../shell/ui';
import { assetsGateway } from '../assets/assetsGateway';
import { SaveToAssetDialog } from '../assets/SaveToAssetDialog';
import { fixedTexts } from '../fixedTexts';
import { readFileAsBlobUrl } from '../media';
import { useEntryFile } from './GenerationHistoryCard';
import { checkAssetLink, displayPathOf, downloadEntry, linkSavedAsset, saveRequestOf, sendEntryToCanvas } from './historyActions';
import { durationLabel, fileSizeLabel } from './historyFormat';
import type { GenerationRecord } from './historyService';
import { ignore } from '../../shell/errors';

function Detail({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="min-w-0">
      <div className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{label}</div>
      <div className="truncate text-[length:var(--text-sm)]">{children}</div>
    </div>
  );
}

export function GenerationPreviewDialog({
  entry,
  onClose,
  onFavorite,
  onDelete,
}: {
  entry: GenerationRecord;
  onClose: () => void;
  onFavorite: (id: string) => void;
  onDelete: (id: string) => void;
}) {
  const { t } = useTranslation();
  const file = useEntryFile(entry);
  const [picture, setPicture] = useState<string | null | undefined>(undefined);
  const [linked, setLinked] = useState(false);
  const [saving, setSaving] = useState<ReturnType<typeof saveRequestOf> | null>(null);
  const [downloading, setDownloading] = useState(false);
  const objectUrl = useRef<string | null>(null);
  useEffect(() => {
    let live = true;
    void checkAssetLink(entry, assetsGateway.getAsset).then((ok) => live && setLinked(ok));
    return () => {
      live = false;
    };
  }, [entry]);
  useEffect(() => {
    let live = true;
    if (entry.mediaType === 'image' && file) {
      void readFileAsBlobUrl(file, entry.mimeType || 'image/png').then(
        (url) => {
          if (!live) return URL.revokeObjectURL(url);
          objectUrl.current = url;
          setPicture(url);
        },
        () => live && setPicture(null),
      );
    } else if (file === null) setPicture(null);
    return () => {
      live = false;
      if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
      objectUrl.current = null;
    };
  }, [entry, file]);
  const path = displayPathOf(entry);
  const audio = ['music', 'audio', 'tts'].includes(entry.mediaType);
  const missing = <div className="flex h-40 items-center justify-center text-[var(--text-muted)]">{t('generationHistory.fileMissing')}</div>;
  let media: ReactNode = missing;
  if (entry.mediaType === 'image') {
    media =
      picture === undefined ? (
        <div className="flex h-[200px] items-center justify-center">
          <Loader2 className="animate-spin" />
        </div>
      ) : picture ? (
        <img src={picture} alt="" className="mx-auto max-h-[400px] object-contain" data-testid="history-preview-image" />
      ) : (
        missing
      );
  } else if (entry.mediaType === 'video' && file) media = <video src={assetUrl(file)} controls className="max-h-[400px] w-full" />;
  else if (audio && file) {
    media = (
      <div className="flex flex-col items-center gap-2 py-4">
        {entry.mediaType === 'tts' ? <Mic size={28} /> : <Music size={28} />}
        <audio src={assetUrl(file)} controls className="w-full max-w-[320px]" />
        {entry.durationSeconds ? (
          <span className="text-[length:var(--text-xs)]">
            {fixedTexts.durationPrefix}
            {Math.round(entry.durationSeconds)}s
          </span>
        ) : null}
      </div>
    );
  }
  const download = async () => {
    setDownloading(true);
    await downloadEntry(entry, file ?? (entry.previewPath ? displayPathOf({ ...entry, filePath: '' }) : null));
    setDownloading(false);
  };
  const send = async () => {
    await sendEntryToCanvas(entry);
    onClose();
  };
  const closeSave = async () => {
    const request = saving;
    setSaving(null);
    if (request && !linked && (await linkSavedAsset(entry, request.nodeId))) setLinked(true);
  };
  return (
    <UiModal
      isOpen
      onClose={onClose}
      widthClassName="w-[600px] max-h-[80vh]!"
      title={
        <span className="flex items-center gap-2">
          {entry.generationModel || t('generationHistory.title')}
          <UiIconButton className="!h-7 !w-7" onClick={() => onFavorite(entry.id)} aria-pressed={entry.isFavorite}>
            <Star size={14} className={entry.isFavorite ? 'fill-amber-400 text-amber-400' : undefined} />
          </UiIconButton>
        </span>
      }
      footer={
        <>
          <UiButton size="sm" disabled={!path || downloading} onClick={() => void download()}>
            {downloading && <Loader2 size={12} className="animate-spin" />}
            {t('generationHistory.download')}
          </UiButton>
          <UiButton size="sm" disabled={!path} onClick={() => void send()} data-testid="history-preview-send">
            {t('generationHistory.sendToZezaze')}
          </UiButton>
          {entry.mediaType === 'image' && (
            <UiButton size="sm" disabled={linked} onClick={() => setSaving(saveRequestOf(entry))} data-testid="history-preview-save">
              {linked ? (
                <>
                  <Check size={12} />
                  {t('generationHistory.savedToAsset')}
                </>
              ) : (
                t('generationHistory.saveToAsset')
              )}
            </UiButton>
          )}
          <UiButton size="sm" className="text-red-500!" onClick={() => onDelete(entry.id)}>
            {t('common.delete')}
          </UiButton>
        </>
      }
    >
      <div className="space-y-3" data-testid="history-preview">
        {media}
        <div>
          <div className="flex items-center justify-between text-[length:var(--text-sm)]">
            <span>{t('generationHistory.prompt')}</span>
            <UiIconButton className="!h-7 !w-7" title={t('common.copy')} onClick={() => void navigator.clipboard?.writeText(entry.generationPrompt).catch(ignore('clipboard refused'))}>
              <Copy size={12} />
            </UiIconButton>
          </div>
          <div className="max-h-24 overflow-y-auto whitespace-pre-wrap rounded bg-[var(--surface-muted)] p-2 text-[length:var(--text-sm)]">{entry.generationPrompt}</div>
        </div>
        <div className="grid grid-cols-2 gap-2">
          <Detail label={t('generationHistory.createdAt')}>{new Date(entry.createdAt).toLocaleString()}</Detail>
          {entry.generationModel && <Detail label={t('generationHistory.model')}>{entry.generationModel}</Detail>}
          {(entry.generationCostStatus || entry.generationCost > 0) && (
            <Detail label={t('generationHistory.cost')}>
              {entry.generationCostStatus === 'unavailable' ? t('generationHistory.costUnavailable') : formatCharge(entry.generationCost)}
            </Detail>
          )}
          {entry.generationDurationMs > 0 && <Detail label={t('generationHistory.duration')}>{(entry.generationDurationMs / 1000).toFixed(1)}s</Detail>}
          {entry.sourceProjectName && <Detail label={t('generationHistory.project')}>{entry.sourceProjectName}</Detail>}
          {entry.fileSize > 0 && <Detail label={t('generationHistory.fileSize')}>{fileSizeLabel(entry.fileSize)}</Detail>}
          {entry.mediaType === 'image' && entry.width && entry.height ? (
            <Detail label={t('generationHistory.resolution')}>
              {entry.width} × {entry.height}
            </Detail>
          ) : null}
          {entry.mediaType !== 'image' && (entry.durationSeconds ?? 0) > 0 && (
            <Detail label={t('generationHistory.mediaDuration')}>{durationLabel(entry.durationSeconds!)}</Detail>
          )}
          {entry.generationProvider && <Detail label={t('generationHistory.provider')}>{entry.generationProvider}</Detail>}
        </div>
      </div>
      {saving && <SaveToAssetDialog isOpen onClose={() => void closeSave()} {...saving} />}
    </UiModal>
  );
}

