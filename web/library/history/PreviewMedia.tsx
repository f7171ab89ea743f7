// What the preview of a history entry shows: its media (the picture read into
// a blob URL while shown, the video or the audio) and its details.
import { Loader2, Mic, Music } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { assetUrl } from '../../shell/host';
import { formatCharge } from '../../shell/text/charge';
import { fixedTexts } from '../fixedTexts';
import { readFileAsBlobUrl } from '../media';
import { durationLabel, fileSizeLabel } from './historyFormat';
import type { GenerationRecord } from './historyService';

/** The picture of an image entry as a blob URL, freed when the entry or file changes; undefined while read, null when missing. */
function usePreviewPicture(entry: GenerationRecord, file: string | null | undefined) {
  const [picture, setPicture] = useState<string | null | undefined>(undefined);
  const objectUrl = useRef<string | null>(null);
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
  return picture;
}

export function PreviewMedia({ entry, file }: { entry: GenerationRecord; file: string | null | undefined }) {
  const { t } = useTranslation();
  const picture = usePreviewPicture(entry, file);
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
  return media;
}

function Detail({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="min-w-0">
      <div className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{label}</div>
      <div className="truncate text-[length:var(--text-sm)]" data-cut-tooltip={typeof children === 'string' ? children : undefined}>
        {children}
      </div>
    </div>
  );
}

export function PreviewDetails({ entry }: { entry: GenerationRecord }) {
  const { t } = useTranslation();
  return (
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
  );
}
