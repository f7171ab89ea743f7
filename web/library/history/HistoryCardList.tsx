// The history's cards in a virtualised grid: rows as tall as their tallest
// picture plus the text below it, the next page loaded near the end.
import { useRef, type ReactNode } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

import { recycledRowKey, useLearnedRowSizes } from '../virtualRows';
import { GenerationHistoryCard } from './GenerationHistoryCard';
import { cardHeight } from './historyFormat';
import type { GenerationRecord } from './historyService';
import { useGenerationHistoryStore, type HistoryViewMode } from './historyStore';

const loadMoreDistancePx = 100;
const columnsOf: Record<HistoryViewMode, number> = { list: 4, medium: 2, large: 1 };

export function HistoryCardList({
  entries,
  isTrash,
  onSave,
  onPermanentDelete,
  footer,
}: {
  entries: GenerationRecord[];
  isTrash: boolean;
  onSave: (e: GenerationRecord) => void;
  onPermanentDelete: (id: string) => void;
  footer: ReactNode;
}) {
  const store = useGenerationHistoryStore;
  const viewMode = store((s) => s.viewMode);
  const columns = columnsOf[viewMode] ?? 2;
  const scroller = useRef<HTMLDivElement>(null);
  const rows = Math.ceil(entries.length / columns);
  // A row is as tall as its tallest picture plus the text below it; that part is learned from measured rows.
  const pictureHeight = (row: number) => {
    let tallest = 0;
    for (const entry of entries.slice(row * columns, row * columns + columns)) {
      const height = cardHeight(entry, viewMode);
      if (height === 'square') return null;
      tallest = Math.max(tallest, height);
    }
    return tallest;
  };
  const sizes = useLearnedRowSizes(
    viewMode === 'large' ? 420 : 70,
    (row, learned) => {
      const picture = pictureHeight(row);
      return picture === null ? learned : picture + learned;
    },
    (row, size) => {
      const picture = pictureHeight(row);
      return picture === null ? size : size - picture;
    },
  );
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    ...sizes,
    // Rows beyond the one either side cost frames while scrolling.
    overscan: 1,
  });
  const drawn = virtualizer.getVirtualItems();
  const onScroll = () => {
    const el = scroller.current;
    const s = store.getState();
    if (!el || isTrash || s.isLoading || !s.hasMore) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight <= loadMoreDistancePx) void s.loadMore();
  };
  const s = store.getState();
  return (
    <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto px-3 ui-scrollbar" data-testid="history-list">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {drawn.map((row) => (
          <div
            key={recycledRowKey(row, drawn.length)}
            ref={(el) => virtualizer.measureElement(el)}
            data-index={row.index}
            className="absolute left-0 grid w-full items-start gap-2 pb-2"
            style={{ top: row.start, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
          >
            {entries.slice(row.index * columns, row.index * columns + columns).map((entry, column) => (
              <GenerationHistoryCard
                key={column}
                entry={entry}
                viewMode={viewMode}
                isTrash={isTrash}
                onFavorite={(id) => void s.toggleFavorite(id)}
                onOpen={(e) => !isTrash && s.setPreviewItem(e)}
                onDelete={(id) => void s.softDelete(id)}
                onRestore={(id) => void s.restoreFromTrash(id)}
                onPermanentDelete={onPermanentDelete}
                onSaveToAsset={onSave}
              />
            ))}
          </div>
        ))}
      </div>
      {footer}
    </div>
  );
}
