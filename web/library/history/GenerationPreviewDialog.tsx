// The preview of one entry: its media, prompt and details, with download, send
// to canvas, save to the library and delete.
import { Check, Copy, Loader2, Star } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ignore } from '../../shell/errors';
import { UiButton, UiIconButton, UiModal } from '../../shell/ui';
import { assetsGateway } from '../assets/assetsGateway';
import { SaveToAssetDialog } from '../assets/SaveToAssetDialog';
import { useEntryFile } from './GenerationHistoryCard';
import { checkAssetLink, displayPathOf, downloadEntry, linkSavedAsset, saveRequestOf, sendEntryToCanvas } from './historyActions';
import type { GenerationRecord } from './historyService';
import { PreviewDetails, PreviewMedia } from './PreviewMedia';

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
  const [linked, setLinked] = useState(false);
  const [saving, setSaving] = useState<ReturnType<typeof saveRequestOf> | null>(null);
  const [downloading, setDownloading] = useState(false);
  useEffect(() => {
    let live = true;
    void checkAssetLink(entry, assetsGateway.getAsset).then((ok) => live && setLinked(ok));
    return () => {
      live = false;
    };
  }, [entry]);
  const path = displayPathOf(entry);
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
        <PreviewMedia entry={entry} file={file} />
        <div>
          <div className="flex items-center justify-between text-[length:var(--text-sm)]">
            <span>{t('generationHistory.prompt')}</span>
            <UiIconButton className="!h-7 !w-7" title={t('common.copy')} onClick={() => void navigator.clipboard?.writeText(entry.generationPrompt).catch(ignore('clipboard refused'))}>
              <Copy size={12} />
            </UiIconButton>
          </div>
          <div className="max-h-24 overflow-y-auto whitespace-pre-wrap rounded bg-[var(--surface-muted)] p-2 text-[length:var(--text-sm)]">{entry.generationPrompt}</div>
        </div>
        <PreviewDetails entry={entry} />
      </div>
      {saving && <SaveToAssetDialog isOpen onClose={() => void closeSave()} {...saving} />}
    </UiModal>
  );
}

