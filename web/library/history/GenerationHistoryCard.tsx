// One history entry as a card: its picture, video frame or audio tile, model,
// star, age and cost; a click previews it, a right click opens its menu.
import { Film, ImageOff, Loader2, Mic, Music, Play, Star } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { assetUrl } from '../../shell/host';
import { cx, UiCutText, UiMenuLayer } from '../../shell/ui';
import { MenuItem, menuBoxClass } from '../assets/AssetViews';
import { isAssetReference, menuPosition, readFileAsBlobUrl } from '../media';
import { displayPathOf, downloadEntry, localFileOf, sendEntryToCanvas } from './historyActions';
import { cardHeight, costLabel, durationLabel, relativeAge } from './historyFormat';
import type { GenerationRecord } from './historyService';

// Cards reused while scrolling keep their icons when the icon element is the same object.
const brokenPicture = <ImageOff size={24} className="text-[var(--text-muted)]" />;
const pictureSpinner = <Loader2 size={18} className="animate-spin text-[var(--text-muted)]" />;
const overPictureSpinner = <Loader2 size={18} className="absolute animate-spin text-[var(--text-muted)]" />;
const videoIcon = <Film size={24} className="absolute text-[var(--text-muted)]" />;
const playIcon = <Play size={20} className="absolute text-white drop-shadow" />;
const speechIcon = <Mic size={22} />;
const musicIcon = <Music size={22} />;
const favoriteStar = <Star size={14} className="fill-amber-400 text-amber-400" />;
const plainStar = <Star size={14} />;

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
  if (file === null || (file && broken === file)) return brokenPicture;
  if (!src) return pictureSpinner;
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
      {loaded !== src && overPictureSpinner}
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
      {!ready && videoIcon}
      {playIcon}
      {entry.durationSeconds ? <span className="absolute bottom-1 right-1 rounded bg-black/60 px-1 text-[10px] text-white">{durationLabel(entry.durationSeconds)}</span> : null}
    </>
  );
}

/** The card's context menu (only drawn while open). */
function EntryMenu(props: GenerationHistoryCardProps & { at: { x: number; y: number }; onClose: () => void }) {
  const { entry, isTrash, at } = props;
  const { t } = useTranslation();
  const close = (then: () => void) => () => (props.onClose(), then());
  return (
    <UiMenuLayer at={at} onClose={props.onClose} testId="history-context-menu" className={menuBoxClass}>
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
    </UiMenuLayer>
  );
}

/** A card redraws only for its own entry and view: its handlers reach the store's and the panel's stable actions. */
export const GenerationHistoryCard = memo(
  function GenerationHistoryCard(props: GenerationHistoryCardProps) {
    const { entry, viewMode, isTrash } = props;
    // The menu names its entry: a card reused for another entry (scrolling) shows none.
    const [opened, setOpened] = useState<{ entryId: string; x: number; y: number } | null>(null);
    const menu = opened?.entryId === entry.id ? opened : null;
    const setMenu = (at: { x: number; y: number } | null) => setOpened(at && { entryId: entry.id, ...at });
    const file = useEntryFile(entry);
    const height = cardHeight(entry, viewMode);
    const audio = entry.mediaType === 'music' || entry.mediaType === 'audio' || entry.mediaType === 'tts';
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
            <EntryVideo key={file ?? ''} entry={entry} file={file} />
          ) : audio ? (
            <div className="flex flex-col items-center gap-1 p-2 text-center text-[length:var(--text-xs)] text-[var(--text-secondary)]">
              {entry.mediaType === 'tts' ? speechIcon : musicIcon}
              <UiCutText lines={2} text={entry.generationPrompt || entry.generationModel || entry.mediaType} />
              {entry.durationSeconds ? <span>{durationLabel(entry.durationSeconds)}</span> : null}
            </div>
          ) : (
            brokenPicture
          )}
          <UiCutText text={entry.generationModel} className="absolute left-1 top-1 max-w-[70%] rounded bg-black/50 px-1 text-[10px] text-white" />
          <button
            type="button"
            data-testid="history-favorite"
            aria-pressed={entry.isFavorite}
            onClick={(e) => (e.stopPropagation(), props.onFavorite(entry.id))}
            className={cx('absolute right-1 top-1 rounded p-1 text-white', !entry.isFavorite && 'opacity-0 group-hover:opacity-100')}
          >
            {entry.isFavorite ? favoriteStar : plainStar}
          </button>
        </div>
        <div className="space-y-0.5 p-2 text-[length:var(--text-xs)]">
          <div className="text-[var(--text-muted)]">
            {relativeAge(entry.createdAt)}
            {entry.generationCostStatus !== 'unavailable' && ` · ${costLabel(entry.generationCost)}`}
          </div>
          <UiCutText as="div" text={entry.generationPrompt || entry.generationModel || entry.mediaType} className="text-[var(--text-secondary)]" />
        </div>
        {menu && <EntryMenu {...props} at={menu} onClose={() => setMenu(null)} />}
      </div>
    );
  },
  (a, b) => a.entry === b.entry && a.viewMode === b.viewMode && a.isTrash === b.isTrash,
);
