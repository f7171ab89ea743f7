// One history entry as a card: its picture, video frame or audio tile, model,
// star, age and cost; a click previews it, a right click opens its menu.
import { Film, ImageOff, Loader2, Mic, Music, Play, Star } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';

import { assetUrl } from '../../shell/host';
import { cx } from '../../shell/ui';
import { MenuItem } from '../assets/AssetViews';
import { isAssetReference, menuPosition, readFileAsBlobUrl } from '../media';
import { displayPathOf, downloadEntry, localFileOf, sendEntryToCanvas } from './historyActions';
import { cardHeight, costLabel, durationLabel, relativeAge } from './historyFormat';
import type { GenerationRecord } from './historyService';

export interface GenerationHistoryCardProps {
  entry: GenerationRecord;
  viewMode: string;
  isTrash: boolean;
  onFavorite: (id: string) => void;
  onOpen: (entry: GenerationRecord) => void;
  onDelete: (id: string) => void;
  onRestore: (id: string) => void;
  onPermanentDelete: (id: string) => void;
  onSaveToAsset: (entry: GenerationRecord) => void;
}

/** The entry's file as a local path (a registry reference after the first paint); undefined while unknown, null when missing. */
export function useEntryFile(entry: GenerationRecord): string | null | undefined {
  const path = displayPathOf(entry);
  const immediate = path === null ? null : isAssetReference(path) ? undefined : path;
  const [resolved, setResolved] = useState<{ entry: GenerationRecord; file: string | null } | null>(null);
  useEffect(() => {
    if (immediate !== undefined) return;
    let live = true;
    const timer = setTimeout(() => void localFileOf(path).then((f) => live && setResolved({ entry, file: f })), 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [entry]);
  return immediate !== undefined ? immediate : resolved?.entry === entry ? resolved.file : undefined;
}

function EntryPicture({ entry, file }: { entry: GenerationRecord; file: string | null | undefined }) {
  const [objectUrl, setObjectUrl] = useState<{ file: string; url: string } | null>(null);
  const [loaded, setLoaded] = useState<string | null>(null);
  const [broken, setBroken] = useState<string | null>(null);
  const owned = useRef<string | null>(null);
  useEffect(
    () => () => {
      if (owned.current) URL.revokeObjectURL(owned.current);
      owned.current = null;
    },
    [file],
  );
  const src = !file ? null : objectUrl?.file === file ? objectUrl.url : assetUrl(file);
  if (file === null || (file && broken === file)) return <ImageOff size={24} className="text-[var(--text-muted)]" />;
  if (!src) return <Loader2 size={18} className="animate-spin text-[var(--text-muted)]" />;
  const onError = async () => {
    if (owned.current || !file) return setBroken(file ?? null);
    try {
      owned.current = await readFileAsBlobUrl(file, entry.mimeType || 'image/png');
      setObjectUrl({ file, url: owned.current });
    } catch {
      setBroken(file);
    }
  };
  return (
    <>
      {loaded !== src && <Loader2 size={18} className="absolute animate-spin text-[var(--text-muted)]" />}
      <img src={src} alt="" loading="lazy" onLoad={() => setLoaded(src)} onError={() => void onError()} className="h-full w-full object-cover" draggable={false} />
    </>
  );
}

function EntryVideo({ entry, file }: { entry: GenerationRecord; file: string | null | undefined }) {
  const [ready, setReady] = useState(false);
  const [failed, setFailed] = useState(false);
  return (
    <>
      {file && !failed && (
        <video
          src={assetUrl(file)}
          muted
          playsInline
          preload="metadata"
          onLoadedData={(e) => ((e.currentTarget.currentTime = 0.05), setReady(true))}
          onError={() => setFailed(true)}
          className={cx('h-full w-full object-cover', !ready && 'invisible')}
        />
      )}
      {!ready && <Film size={24} className="absolute text-[var(--text-muted)]" />}
      <Play size={20} className="absolute text-white drop-shadow" />
      {entry.durationSeconds ? <span className="absolute bottom-1 right-1 rounded bg-black/60 px-1 text-[10px] text-white">{durationLabel(entry.durationSeconds)}</span> : null}
    </>
  );
}

/** A card redraws only for its own entry and view: its handlers reach the store's and the panel's stable actions. */
export const GenerationHistoryCard = memo(
  function GenerationHistoryCard(props: GenerationHistoryCardProps) {
    const { entry, viewMode, isTrash } = props;
    const { t } = useTranslation();
    const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
    const file = useEntryFile(entry);
    const height = cardHeight(entry, viewMode);
    const audio = entry.mediaType === 'music' || entry.mediaType === 'audio' || entry.mediaType === 'tts';
    const close = (then: () => void) => () => (setMenu(null), then());
    return (
      <div
        data-testid="history-card"
        data-entry-id={entry.id}
        onClick={() => props.onOpen(entry)}
        onContextMenu={(e) => (e.preventDefault(), setMenu(menuPosition(e.clientX, e.clientY, 180, 200)))}
        className={cx(
          'group relative cursor-pointer overflow-hidden rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface)]',
          isTrash && 'opacity-70 [background:color-mix(in_srgb,#facc15_15%,var(--surface))]',
        )}
      >
        <div className={cx('relative flex items-center justify-center bg-[var(--surface-muted)]', height === 'square' && 'aspect-square')} style={height === 'square' ? undefined : { height }}>
          {entry.mediaType === 'image' ? (
            <EntryPicture entry={entry} file={file} />
          ) : entry.mediaType === 'video' ? (
            <EntryVideo entry={entry} file={file} />
          ) : audio ? (
            <div className="flex flex-col items-center gap-1 p-2 text-center text-[length:var(--text-xs)] text-[var(--text-secondary)]">
              {entry.mediaType === 'tts' ? <Mic size={22} /> : <Music size={22} />}
              <span className="line-clamp-2">{entry.generationPrompt || entry.generationModel || entry.mediaType}</span>
              {entry.durationSeconds ? <span>{durationLabel(entry.durationSeconds)}</span> : null}
            </div>
          ) : (
            <ImageOff size={24} className="text-[var(--text-muted)]" />
          )}
          <span className="absolute left-1 top-1 max-w-[70%] truncate rounded bg-black/50 px-1 text-[10px] text-white">{entry.generationModel}</span>
          <button
            type="button"
            data-testid="history-favorite"
            aria-pressed={entry.isFavorite}
            onClick={(e) => (e.stopPropagation(), props.onFavorite(entry.id))}
            className={cx('absolute right-1 top-1 rounded p-1 text-white', !entry.isFavorite && 'opacity-0 group-hover:opacity-100')}
          >
            <Star size={14} className={entry.isFavorite ? 'fill-amber-400 text-amber-400' : undefined} />
          </button>
        </div>
        <div className="space-y-0.5 p-2 text-[length:var(--text-xs)]">
          <div className="text-[var(--text-muted)]">
            {relativeAge(entry.createdAt)}
            {entry.generationCostStatus !== 'unavailable' && ` · ${costLabel(entry.generationCost)}`}
          </div>
          <div className="truncate text-[var(--text-secondary)]">{entry.generationPrompt || entry.generationModel || entry.mediaType}</div>
        </div>
        {menu &&
          createPortal(
            <>
              <div className="fixed inset-0 z-[250]" onClick={() => setMenu(null)} onContextMenu={(e) => (e.preventDefault(), setMenu(null))} />
              <div
                role="menu"
                data-testid="history-context-menu"
                style={{ left: menu.x, top: menu.y }}
                className="fixed z-[251] min-w-[160px] rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] bg-[var(--surface)] py-1 text-[length:var(--text-sm)] shadow-[var(--shadow-lg)]"
              >
                {isTrash ? (
                  <>
                    <MenuItem className="text-green-500!" onClick={close(() => props.onRestore(entry.id))}>
                      {t('generationHistory.trash.restore')}
                    </MenuItem>
                    <div className="my-1 border-t border-[var(--border-soft)]" />
                    <MenuItem danger onClick={close(() => props.onPermanentDelete(entry.id))}>
                      {t('generationHistory.trash.permanentDelete')}
                    </MenuItem>
                  </>
                ) : (
                  <>
                    <MenuItem onClick={close(() => void downloadEntry(entry, displayPathOf(entry)))}>{t('generationHistory.download')}</MenuItem>
                    <MenuItem onClick={close(() => void sendEntryToCanvas(entry))}>{t('generationHistory.sendToZezaze')}</MenuItem>
                    {entry.mediaType === 'image' && <MenuItem onClick={close(() => props.onSaveToAsset(entry))}>{t('generationHistory.saveToAsset')}</MenuItem>}
                    <div className="my-1 border-t border-[var(--border-soft)]" />
                    <MenuItem danger onClick={close(() => props.onDelete(entry.id))}>
                      {t('common.delete')}
                    </MenuItem>
                  </>
                )}
              </div>
            </>,
            document.body,
          )}
      </div>
    );
  },
  (a, b) => a.entry === b.entry && a.viewMode === b.viewMode && a.isTrash === b.isTrash,
);
