// One asset as a grid card or a list row, the virtualised list, and what both
// share: selection, favourite star, drag payload, preview, context menu, edit
// dialog and the trash confirmation; send to canvas.
import { useVirtualizer } from '@tanstack/react-virtual';
import { FileText, Image as ImageIcon, Music, Star, Video, X } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent, type ReactElement, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { ConfirmDialog, cx, keepClicksInOverlay, OverlayPortal, UiCutText, UiMenuLayer } from '../../shell/ui';
import { addMediaNode } from '../canvas';
import { fixedTexts } from '../fixedTexts';
import { isAbsolutePath, isAssetReference, knownDisplayUrl, menuPosition, readFileAsBlobUrl, resolveToLocalPath, toDisplayUrl } from '../media';
import { recycledRowKey, useLearnedRowSizes } from '../virtualRows';
import { assetsGateway, type LibraryAsset } from './assetsGateway';
import { useMyAssetsStore } from './assetsStore';
import { AssetEditDialog } from './AssetEditDialog';

export const assetRowHeightEstimate = 73;
const listOverscan = 8;

const typeIcons: Record<string, typeof ImageIcon> = { image: ImageIcon, video: Video, audio: Music, text: FileText };
export const TypeIcon = ({ type, size = 14, className }: { type: string; size?: number; className?: string }) => {
  const Icon = typeIcons[type] ?? ImageIcon;
  return <Icon size={size} className={className} />;
};

// Cards reused while scrolling keep their icons when the icon element is the same object.
const typeIconElements = new Map<string, ReactElement>();
function typeIconElement(type: string, size: number, className?: string): ReactElement {
  const key = `${type}|${size}|${className ?? ''}`;
  let element = typeIconElements.get(key);
  if (!element) typeIconElements.set(key, (element = <TypeIcon type={type} size={size} className={className} />));
  return element;
}
const favoriteStar = <Star size={14} className="fill-amber-400 text-amber-400" />;
const plainStar = <Star size={14} />;

type Translate = (key: string) => string;

/** The page's translation of plain keys, each looked up once per language (cards ask for the same few texts). */
function useCachedTranslate(): Translate {
  const { t } = useTranslation();
  return useMemo(() => {
    const known = new Map<string, string>();
    return (key: string) => {
      let text = known.get(key);
      if (text === undefined) known.set(key, (text = t(key)));
      return text;
    };
  }, [t]);
}

interface Provenance {
  origin?: string;
  license?: { status?: string };
}
const provenanceOf = (asset: LibraryAsset): Provenance | null => {
  const p = asset.metadata.assetProvenance;
  return p && typeof p === 'object' ? (p as Provenance) : null;
};

const two = (n: number) => String(n).padStart(2, '0');

/** Within a day the time, within a week the weekday, else month and day (always the zh-CN forms). */
export function assetTimeLabel(createdAt: number, now = Date.now()): string {
  const date = new Date(createdAt);
  const age = now - createdAt;
  if (age < 86_400_000) return `${two(date.getHours())}:${two(date.getMinutes())}`;
  if (age < 7 * 86_400_000) return fixedTexts.weekdays[date.getDay()]!;
  return `${two(date.getMonth() + 1)}/${two(date.getDate())}`;
}

/** Send to canvas from a card: the registry reference itself, else the readable local file, else the URL. */
export async function sendAssetToCanvas(asset: LibraryAsset): Promise<void> {
  let source = asset.fileUrl;
  if (!isAssetReference(source)) {
    try {
      const path = await resolveToLocalPath(source);
      if (isAbsolutePath(path)) source = path;
    } catch {
      // unresolved: shown by its stored address
      source = asset.fileUrl;
    }
  }
  const provenance = provenanceOf(asset);
  const extra = { displayName: asset.name, ...(provenance ? { assetProvenance: provenance } : {}) };
  if (asset.type === 'video') addMediaNode('uploadVideoNode', { videoUrl: source, ...extra });
  else if (asset.type === 'audio') addMediaNode('uploadAudioNode', { audioUrl: source, ...extra });
  else addMediaNode('uploadNode', { imageUrl: source, ...extra });
}

/** The first source that gives a display URL; a source that fails to resolve is skipped. */
async function firstDisplayUrl(sources: (string | null)[]): Promise<string> {
  for (const source of sources) {
    if (!source) continue;
    try {
      const url = await toDisplayUrl(source);
      if (url) return url;
    } catch {
      // the next source
    }
  }
  return '';
}

/** The display URL of the first source, when it needs no host call (a registry reference does). */
function immediateDisplayUrl(sources: (string | null)[]): string | undefined {
  const first = sources.find(Boolean);
  return first ? knownDisplayUrl(first) : '';
}

/** The picture of an asset with the file-read fallback; '' while none. Its state names its sources (cards are reused). */
function useAssetPicture(asset: LibraryAsset, order: 'card' | 'row') {
  const sources = order === 'card' ? [asset.thumbnailUrl, asset.previewUrl, asset.fileUrl] : [asset.fileUrl, asset.thumbnailUrl, asset.previewUrl];
  const key = sources.join('\n');
  const immediate = asset.type === 'image' ? immediateDisplayUrl(sources) : '';
  const [resolved, setResolved] = useState<{ key: string; url: string } | null>(null);
  const [failedKey, setFailedKey] = useState<string | null>(null);
  const fallback = useRef<{ key: string; url: string } | null>(null);
  useEffect(() => {
    let live = true;
    // Cards scroll past by the dozen: only a registry reference waits for the host.
    if (asset.type === 'image' && immediate === undefined) void firstDisplayUrl(sources).then((u) => live && setResolved({ key, url: u }));
    return () => {
      live = false;
      if (fallback.current) URL.revokeObjectURL(fallback.current.url);
      fallback.current = null;
    };
  }, [key, asset.type]);
  const own = fallback.current?.key === key ? fallback.current.url : null;
  const url = own ?? (immediate !== undefined ? immediate : resolved?.key === key ? resolved.url : '');
  const onError = async () => {
    const failedFor = key;
    if (own || order === 'row') {
      setFailedKey(failedFor);
      return;
    }
    try {
      const first = [asset.fileUrl, asset.thumbnailUrl, asset.previewUrl].find(Boolean)!;
      const path = /^(\/|\\|file:\/\/)/.test(first) && !first.startsWith('/asset/') ? first : await resolveToLocalPath(first);
      const read = await readFileAsBlobUrl(path.replace(/^file:\/\//, ''), asset.mimeType || 'image/png');
      if (fallback.current) URL.revokeObjectURL(fallback.current.url);
      fallback.current = { key: failedFor, url: read };
      setResolved({ key: failedFor, url: read });
    } catch {
      setFailedKey(failedFor);
    }
  };
  return { url: failedKey === key ? '' : url, onError: () => void onError() };
}

/** What a card has open; it names its asset, so a card reused for another asset shows none of it. */
type Opened = { assetId: string; kind: 'preview' | 'edit' | 'confirmDelete' } | { assetId: string; kind: 'menu'; x: number; y: number };

function AssetItem({
  asset,
  variant,
  t,
  children,
}: {
  asset: LibraryAsset;
  variant: 'card' | 'row';
  t: Translate;
  children: (parts: { picture: ReactNode; star: ReactNode }) => ReactNode;
}) {
  const selected = useMyAssetsStore((s) => s.selectedAssetIds.includes(asset.id));
  const [opened, setOpened] = useState<Opened | null>(null);
  const open = opened?.assetId === asset.id ? opened : null;
  const menu = open?.kind === 'menu' ? open : null;
  const preview = open?.kind === 'preview';
  const close = () => setOpened(null);
  const { url, onError } = useAssetPicture(asset, variant);
  const favorite = asset.isFavorite;

  const onClick = (event: MouseEvent) => {
    const store = useMyAssetsStore.getState();
    if (event.ctrlKey || event.metaKey) store.toggleAssetSelection(asset.id);
    else store.selectAsset(asset.id);
  };
  const toggleFavorite = async (event: MouseEvent) => {
    event.stopPropagation();
    try {
      const next = await assetsGateway.toggleFavorite(asset.id);
      useMyAssetsStore.getState().updateAsset(asset.id, { isFavorite: next });
    } catch (error) {
      console.error('Failed to toggle favorite:', error);
    }
  };
  const onDragStart = (event: DragEvent) => {
    const { selectedAssetIds, assets } = useMyAssetsStore.getState();
    const many = selectedAssetIds.includes(asset.id) && selectedAssetIds.length > 1;
    const payload = many ? assets.filter((a) => selectedAssetIds.includes(a.id)) : [asset];
    event.dataTransfer.setData('application/json', JSON.stringify({ assets: payload }));
    event.dataTransfer.effectAllowed = 'copy';
  };
  const sendToCanvas = async () => {
    close();
    // A row sends the stored reference too: an object URL of the file would not survive a reload.
    await sendAssetToCanvas(variant === 'card' ? asset : { ...asset, type: 'image' });
  };
  const canSend = variant === 'card' ? asset.type !== 'text' && !!asset.fileUrl : asset.type === 'image' && !!asset.fileUrl;
  const remove = async () => {
    try {
      await assetsGateway.softDeleteAsset(asset.id);
      useMyAssetsStore.getState().deleteAsset(asset.id);
    } catch (error) {
      console.error('Failed to delete asset:', error);
    }
  };

  const picture =
    asset.type === 'image' && url ? (
      <img src={url} alt={asset.name} loading="lazy" onError={onError} className="h-full w-full object-cover" draggable={false} />
    ) : (
      typeIconElement(asset.type, variant === 'card' ? 28 : 18, 'text-[var(--text-muted)]')
    );
  const star = (
    <button
      type="button"
      onClick={(e) => void toggleFavorite(e)}
      aria-pressed={favorite}
      data-testid="asset-favorite"
      className="rounded p-1 text-[var(--text-muted)] hover:text-amber-400"
    >
      {favorite ? favoriteStar : plainStar}
    </button>
  );
  return (
    <div
      data-testid="asset-item"
      data-asset-id={asset.id}
      data-selected={selected}
      draggable
      onDragStart={onDragStart}
      onClick={onClick}
      onDoubleClick={() => asset.type === 'image' && asset.fileUrl && setOpened({ assetId: asset.id, kind: 'preview' })}
      onContextMenu={(e) => {
        e.preventDefault();
        setOpened({ assetId: asset.id, kind: 'menu', ...menuPosition(e.clientX, e.clientY, 180, 48) });
      }}
      className={cx(
        'relative cursor-pointer rounded-[var(--ui-radius-lg)] border transition-colors',
        selected ? 'border-[var(--accent)] bg-[color-mix(in_srgb,var(--accent)_8%,transparent)]' : 'border-[var(--border-soft)] hover:border-[var(--border)]',
      )}
    >
      {children({ picture, star })}
      {preview && (
        <OverlayPortal layer="viewer">
          <div className="fixed inset-0 z-viewer" {...keepClicksInOverlay}>
            <div className="absolute inset-0 flex items-center justify-center bg-black/80" onClick={close} data-testid="asset-preview">
              <img src={url} alt={asset.name} className="max-h-[90vh] max-w-[90vw] object-contain" />
              <button type="button" className="absolute right-4 top-4 text-white" onClick={close} aria-label={t('common.close')}>
                <X size={20} />
              </button>
            </div>
          </div>
        </OverlayPortal>
      )}
      {menu && (
        <UiMenuLayer at={menu} onClose={close} testId="asset-context-menu" className={menuBoxClass}>
          <MenuItem onClick={() => setOpened({ assetId: asset.id, kind: 'edit' })}>{t('myAssets.contextMenu.edit')}</MenuItem>
          {canSend && <MenuItem onClick={() => void sendToCanvas()}>{t('myAssets.contextMenu.sendToZezaze')}</MenuItem>}
          <div className="my-1 border-t border-[var(--border-soft)]" />
          <MenuItem danger onClick={() => setOpened({ assetId: asset.id, kind: 'confirmDelete' })}>
            {t('myAssets.contextMenu.delete')}
          </MenuItem>
        </UiMenuLayer>
      )}
      {open?.kind === 'edit' && <AssetEditDialog isOpen onClose={close} asset={asset} />}
      {open?.kind === 'confirmDelete' && (
        <ConfirmDialog
          isOpen
          onClose={close}
          onConfirm={remove}
          title={t('myAssets.deleteConfirm.title')}
          message={t('myAssets.deleteConfirm.message')}
          confirmText={t('myAssets.contextMenu.delete')}
          cancelText={t('common.close')}
        />
      )}
    </div>
  );
}

/** The look of a card's context menu box (asset and history cards). */
export const menuBoxClass =
  'min-w-[160px] rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] bg-[var(--surface)] py-1 text-[length:var(--text-sm)] shadow-[var(--shadow-lg)]';

export function MenuItem({ children, onClick, danger, className }: { children: ReactNode; onClick: () => void; danger?: boolean; className?: string }) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={(e) => (e.stopPropagation(), onClick())}
      className={cx('block w-full px-3 py-1.5 text-left hover:bg-[var(--surface-hover)]', danger ? 'text-red-500' : 'text-[var(--text)]', className)}
    >
      {children}
    </button>
  );
}

export const AssetGridCard = memo(function AssetGridCard({ asset, t }: { asset: LibraryAsset; t: Translate }) {
  const provenance = provenanceOf(asset);
  return (
    <AssetItem asset={asset} variant="card" t={t}>
      {({ picture, star }) => (
        <>
          <div className="relative flex aspect-square items-center justify-center overflow-hidden rounded-t-[var(--ui-radius-lg)] bg-[var(--surface-muted)]">
            {picture}
            <div className="absolute right-1 top-1">{star}</div>
          </div>
          <div className="space-y-1 p-2">
            <UiCutText as="div" text={asset.name} className="text-[length:var(--text-sm)] text-[var(--text)]" data-testid="asset-name" />
            <div className="flex items-center gap-1 text-[length:var(--text-xs)] text-[var(--text-muted)]">
              {typeIconElement(asset.type, 12)}
              {t(`myAssets.types.${asset.type}`)}
            </div>
            {provenance && (
              <UiCutText
                as="div"
                text={`${t(`myAssets.provenance.origin.${provenance.origin ?? 'unknown'}`)} · ${t(`myAssets.provenance.license.${provenance.license?.status ?? 'unknown'}`)}`}
                hint={t('myAssets.provenance.hint')}
                className="rounded bg-[var(--surface-muted)] px-1.5 py-0.5 text-[10px] text-[var(--text-secondary)]"
                data-testid="asset-provenance"
              />
            )}
          </div>
        </>
      )}
    </AssetItem>
  );
});

export const AssetListRow = memo(function AssetListRow({ asset, t }: { asset: LibraryAsset; t: Translate }) {
  return (
    <AssetItem asset={asset} variant="row" t={t}>
      {({ picture, star }) => (
        <div className="flex items-center gap-3 p-3">
          <div className="flex h-12 w-12 shrink-0 items-center justify-center overflow-hidden rounded bg-[var(--surface-muted)]">{picture}</div>
          <div className="min-w-0 flex-1">
            <UiCutText as="div" text={asset.name} className="text-[length:var(--text-sm)] text-[var(--text)]" data-testid="asset-name" />
            <div className="flex items-center gap-1 text-[length:var(--text-xs)] text-[var(--text-muted)]">
              {typeIconElement(asset.type, 12)}
              {t(`myAssets.types.${asset.type}`)} · {assetTimeLabel(asset.createdAt)}
            </div>
          </div>
          {star}
        </div>
      )}
    </AssetItem>
  );
});

export function AssetVirtualList({ assets }: { assets: LibraryAsset[] }) {
  const t = useCachedTranslate();
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: assets.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => assetRowHeightEstimate,
    overscan: listOverscan,
    getItemKey: (i) => assets[i]!.id,
  });
  if (assets.length === 0) return null;
  const drawn = virtualizer.getVirtualItems();
  return (
    <div ref={scroller} className="h-full overflow-y-auto ui-scrollbar" data-testid="asset-virtual-list">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {drawn.map((item) => (
          <div key={recycledRowKey(item, drawn.length)} ref={(el) => virtualizer.measureElement(el)} data-index={item.index} className="absolute left-0 w-full pb-1" style={{ top: item.start }}>
            <AssetListRow asset={assets[item.index]!} t={t} />
          </div>
        ))}
      </div>
    </div>
  );
}

/** Cards in rows of `columns`, virtualised by row. */
export function AssetVirtualGrid({ assets, columns }: { assets: LibraryAsset[]; columns: number }) {
  const t = useCachedTranslate();
  const scroller = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(assets.length / columns);
  // Rows of one view share a height (a provenance line aside): the last one measured is the estimate.
  const sizes = useLearnedRowSizes(columns === 1 ? 420 : 190, (_index, learned) => learned);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    ...sizes,
    // Each row mounts three cards: rows beyond the one either side cost frames while scrolling.
    overscan: 1,
  });
  const drawn = virtualizer.getVirtualItems();
  return (
    <div ref={scroller} className="h-full overflow-y-auto ui-scrollbar" data-testid="asset-grid">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {drawn.map((row) => (
          <div
            key={recycledRowKey(row, drawn.length)}
            ref={(el) => virtualizer.measureElement(el)}
            data-index={row.index}
            className="absolute left-0 grid w-full gap-3 pb-3"
            style={{ top: row.start, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
          >
            {assets.slice(row.index * columns, row.index * columns + columns).map((asset, column) => (
              <AssetGridCard key={column} asset={asset} t={t} />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
