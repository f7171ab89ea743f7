// Above a multiple selection: the join button for all-video or all-audio
// selections and the alignment toolbar (align with two or more nodes,
// distribute with three or more).
import { useStore } from '@xyflow/react';
import {
  AlignCenterHorizontal,
  AlignCenterVertical,
  AlignEndHorizontal,
  AlignEndVertical,
  AlignHorizontalDistributeCenter,
  AlignStartHorizontal,
  AlignStartVertical,
  AlignVerticalDistributeCenter,
  type LucideIcon,
} from 'lucide-react';
import { Fragment, useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import { cx } from '../../shell/ui';
import type { AlignMode, DistributeMode } from '../model/arrange';
import { traitsOf } from '../model/catalogue';
import { absolutePosition, indexNodes, isGroup, positiveNumber } from '../model/geometry';
import type { ZezazeNode } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';
import { zezazeEventBus } from '../zezazeEventBus';

/** Gap between the selection's top and the toolbar, in screen pixels. */
const overlayGap = 8;
const fallbackSize = { width: 220, height: 200 };

type AlignEntry = { kind: 'align'; mode: AlignMode; key: string; icon: LucideIcon } | { kind: 'distribute'; mode: DistributeMode; key: string; icon: LucideIcon } | { kind: 'separator' };

const entries: AlignEntry[] = [
  { kind: 'align', mode: 'align-left', key: 'zezaze.align.left', icon: AlignStartVertical },
  { kind: 'align', mode: 'align-right', key: 'zezaze.align.right', icon: AlignEndVertical },
  { kind: 'align', mode: 'align-top', key: 'zezaze.align.top', icon: AlignStartHorizontal },
  { kind: 'align', mode: 'align-bottom', key: 'zezaze.align.bottom', icon: AlignEndHorizontal },
  { kind: 'separator' },
  { kind: 'align', mode: 'align-center-h', key: 'zezaze.align.centerH', icon: AlignCenterVertical },
  { kind: 'align', mode: 'align-center-v', key: 'zezaze.align.centerV', icon: AlignCenterHorizontal },
  { kind: 'separator' },
  { kind: 'distribute', mode: 'distribute-h', key: 'zezaze.align.distributeH', icon: AlignHorizontalDistributeCenter },
  { kind: 'distribute', mode: 'distribute-v', key: 'zezaze.align.distributeV', icon: AlignVerticalDistributeCenter },
];

/** The join tool a selection offers: "concat-video" when every node is a video, "concat-audio" when every one is audio. */
export function concatToolFor(selected: readonly ZezazeNode[]): 'concat-video' | 'concat-audio' | undefined {
  if (selected.length < 2) return undefined;
  if (selected.every((n) => traitsOf(n.type).media === 'video')) return 'concat-video';
  if (selected.every((n) => traitsOf(n.type).media === 'audio')) return 'concat-audio';
  return undefined;
}

const selectionCounts = new WeakMap<readonly ZezazeNode[], number>();
/** How many non-group nodes are selected (kept per node list, since it is asked on every store change). */
function selectedNonGroupCount(nodes: readonly ZezazeNode[]): number {
  let count = selectionCounts.get(nodes);
  if (count === undefined) {
    count = nodes.reduce((n, node) => (node.selected && !isGroup(node) ? n + 1 : n), 0);
    selectionCounts.set(nodes, count);
  }
  return count;
}

export function MultiSelectAlignOverlay({ onArranged }: { onArranged: () => void }) {
  const shown = useZezazeStore((s) => s.activeToolDialog === null && selectedNonGroupCount(s.nodes) >= 2);
  return shown ? <SelectionToolbar onArranged={onArranged} /> : null;
}

function SelectionToolbar({ onArranged }: { onArranged: () => void }) {
  const { t } = useTranslation();
  const nodes = useZezazeStore((s) => s.nodes);
  const [tx, ty, zoom] = useStore((s) => s.transform);
  const selected = useMemo(() => nodes.filter((n) => n.selected && !isGroup(n)), [nodes]);
  const box = useMemo(() => {
    if (selected.length < 2) return undefined;
    const index = indexNodes(nodes);
    let [minX, minY, maxX] = [Infinity, Infinity, -Infinity];
    for (const n of selected) {
      const at = absolutePosition(n, index);
      const width = positiveNumber(n.measured?.width) ?? fallbackSize.width;
      minX = Math.min(minX, at.x);
      minY = Math.min(minY, at.y);
      maxX = Math.max(maxX, at.x + width);
    }
    return { centerX: (minX + maxX) / 2, top: minY };
  }, [nodes, selected]);
  if (!box) return null;

  const ids = selected.map((n) => n.id);
  const concat = concatToolFor(selected);
  const left = box.centerX * zoom + tx;
  const top = box.top * zoom + ty - overlayGap;
  return (
    <div
      className="nodrag nopan pointer-events-auto absolute z-[40] flex -translate-x-1/2 -translate-y-full flex-col items-center gap-1"
      style={{ left, top }}
      data-testid="multi-select-overlay"
    >
      {concat ? (
        <button
          type="button"
          className="rounded-full border border-[var(--border-soft)] bg-[var(--surface-elevated)] px-3 py-1 text-[12px] shadow-[var(--shadow-sm)] hover:bg-[var(--bg-secondary)]"
          onClick={() => zezazeEventBus.publish('tool-dialog/open', { nodeId: ids[0]!, toolType: concat })}
        >
          {t(concat === 'concat-video' ? 'tool.concatVideo' : 'tool.concatAudio')}
        </button>
      ) : null}
      <div className="flex items-center gap-0.5 rounded-full border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1 shadow-[var(--shadow-md)]" data-testid="align-toolbar">
        {entries.map((entry, i) => {
          if (entry.kind === 'separator') return <span key={`sep-${i}`} className="mx-1 h-4 w-px bg-[var(--border-soft)]" />;
          const enabled = entry.kind === 'align' ? ids.length >= 2 : ids.length >= 3;
          const Icon = entry.icon;
          return (
            <Fragment key={entry.mode}>
              <button
                type="button"
                className={cx('flex h-7 w-7 items-center justify-center rounded-full text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)]', !enabled && 'opacity-35')}
                disabled={!enabled}
                data-tooltip={t(entry.key)}
                aria-label={t(entry.key)}
                data-testid={`align-${entry.mode}`}
                onClick={() => {
                  const store = useZezazeStore.getState();
                  if (entry.kind === 'align') store.alignNodes(ids, entry.mode);
                  else store.distributeNodes(ids, entry.mode);
                  onArranged();
                }}
              >
                <Icon size={14} />
              </button>
            </Fragment>
          );
        })}
      </div>
    </div>
  );
}
