// The add-node menu: the node types to add (all menu types, or those a pending
// connection allows), each with its icon, label and description, in sections
// by category or as a plain list. Kept inside the window; a press outside closes it.
import {
  Box,
  Clapperboard,
  ClipboardList,
  FileAudio,
  FileText,
  Film,
  LayoutGrid,
  MessageSquare,
  Mic,
  Music,
  Network,
  Upload,
  Video,
  WandSparkles,
  type LucideIcon,
} from 'lucide-react';
import { Fragment, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import type { MenuIcon, NodeDefinition, NodeTypeString } from '../model/catalogue';
import { menuLayout } from './addNodeMenuEntries';

/** Closing fades out over this long; the choice is reported a moment after. */
export const menuCloseMs = 140;
const reportDelayMs = 10;
const windowMargin = 8;
const entryDelayMs = 40;

const icons: Record<MenuIcon, LucideIcon> = {
  upload: Upload,
  clapperboard: Clapperboard,
  fileAudio: FileAudio,
  wand: WandSparkles,
  film: Film,
  video: Video,
  music: Music,
  text: FileText,
  layout: LayoutGrid,
  messageSquare: MessageSquare,
  mic: Mic,
  box: Box,
  clipboard: ClipboardList,
  network: Network,
};

export interface AddNodeMenuProps {
  /** Page point of the menu's top left corner. */
  position: { x: number; y: number };
  allowedTypes?: readonly NodeTypeString[];
  onChoose: (type: NodeTypeString) => void;
  onClose: () => void;
}

export function AddNodeMenu({ position, allowedTypes, onChoose, onClose }: AddNodeMenuProps) {
  const { t } = useTranslation();
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState(position);
  const [closing, setClosing] = useState(false);
  const layout = menuLayout(allowedTypes);

  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    setPlace({
      x: Math.max(windowMargin, Math.min(position.x, window.innerWidth - width - windowMargin)),
      y: Math.max(windowMargin, Math.min(position.y, window.innerHeight - height - windowMargin)),
    });
  }, [position]);

  useEffect(() => {
    const outside = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener('mousedown', outside, true);
    return () => window.removeEventListener('mousedown', outside, true);
  }, [onClose]);

  const choose = (type: NodeTypeString) => {
    setClosing(true);
    setTimeout(() => {
      onClose();
      setTimeout(() => onChoose(type), reportDelayMs);
    }, menuCloseMs);
  };

  let index = 0;
  const entry = (d: NodeDefinition) => {
    const Icon = icons[d.menuIcon] ?? Upload;
    const delay = entryDelayMs * index++;
    return (
      <button
        key={d.type}
        type="button"
        className="zezaze-menu-entry flex w-full items-center gap-2.5 rounded-[var(--ui-radius-lg)] px-2.5 py-2 text-left hover:bg-[var(--bg-secondary)]"
        style={{ animationDelay: `${delay}ms` }}
        data-tooltip={t(`${d.menuLabelKey}.desc`)}
        data-testid={`add-node-${d.type}`}
        onClick={() => choose(d.type)}
      >
        <Icon size={16} className="shrink-0 text-[var(--text-secondary)]" />
        <span className="truncate">{t(d.menuLabelKey)}</span>
      </button>
    );
  };

  return (
    <div
      ref={menu}
      className={`fixed z-menu w-[220px] rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1.5 text-[length:var(--text-sm)] text-[var(--text)] shadow-[var(--shadow-xl)] transition-opacity duration-[140ms] ${closing ? 'opacity-0' : 'opacity-100'}`}
      style={{ left: place.x, top: place.y }}
      data-testid="add-node-menu"
      onContextMenu={(event) => event.preventDefault()}
    >
      {layout.flat
        ? layout.entries.map(entry)
        : layout.sections.map((section, i) => (
            <Fragment key={section.category ?? 'other'}>
              {i > 0 ? <div className="mx-2 my-1 h-px bg-[var(--border-soft)]" /> : null}
              {section.category ? (
                <div className="px-2.5 pb-1 pt-1.5 text-[length:var(--text-xs)] text-[var(--text-muted)]">{t(`node.menu.category.${section.category}`)}</div>
              ) : null}
              {section.entries.map(entry)}
            </Fragment>
          ))}
    </div>
  );
}
