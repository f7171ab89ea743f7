// The prompt editor's two popups: the "@" picker of the incoming items at the
// caret, and the tooltip that shows the item a hovered token names.
import { AudioLines } from 'lucide-react';
import { useEffect, useRef, useState, type RefObject } from 'react';
import { createPortal } from 'react-dom';

import type { ReferenceKind } from './referenceTokens';
import { measureCaret, pickerPosition, tooltipPosition, tooltipWidth, zoomOf } from './promptEditorPlacement';

export interface ReferenceItem {
  kind: ReferenceKind;
  number: number;
  label: string;
  previewUrl?: string;
  disabled?: boolean;
}

const tooltipDelayMs = 300;

export interface PickerPlace {
  left: number;
  top: number;
  zoom: number;
}

/** The picker: the active entry's index among the enabled items, or null while closed; a press outside closes it. */
export function useReferencePicker() {
  const [active, setActive] = useState<number | null>(null);
  const [place, setPlace] = useState<PickerPlace>({ left: 0, top: 0, zoom: 1 });
  const listRef = useRef<HTMLUListElement>(null);

  useEffect(() => {
    if (active === null) return;
    const onDown = (e: MouseEvent) => {
      if (!listRef.current?.contains(e.target as Node)) setActive(null);
    };
    window.addEventListener('mousedown', onDown, true);
    return () => window.removeEventListener('mousedown', onDown, true);
  }, [active]);

  /** Opens at the caret's line in the text area, at `at`. */
  const open = (el: HTMLTextAreaElement, at: number) => {
    const box = el.getBoundingClientRect();
    const zoom = zoomOf(el);
    setPlace({ ...pickerPosition(box, measureCaret(el, at), zoom), zoom });
    setActive(0);
  };
  return { active, setActive, place, listRef, open, close: () => setActive(null) };
}

/** The tooltip: shown after a rest on a token of the chip layer, hidden as the pointer leaves it. */
export function useReferenceTooltip(layer: RefObject<HTMLDivElement | null>, items: readonly ReferenceItem[]) {
  const [tooltip, setTooltip] = useState<{ item: ReferenceItem; box: DOMRect } | null>(null);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const hovered = useRef<string | null>(null);
  useEffect(() => () => clearTimeout(hoverTimer.current), []);

  const hide = () => {
    clearTimeout(hoverTimer.current);
    hovered.current = null;
    setTooltip(null);
  };
  const onHover = (e: React.MouseEvent) => {
    const marks = layer.current ? [...layer.current.querySelectorAll<HTMLElement>('mark[data-kind]')] : [];
    const found = marks.find((m) => [...m.getClientRects()].some((r) => e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom));
    const item = found ? items.find((i) => i.kind === found.dataset.kind && String(i.number) === found.dataset.number) : undefined;
    const key = item && found ? `${item.kind}${item.number}@${found.dataset.start}` : null;
    if (key === hovered.current) return;
    hide();
    if (!item || !found || !key) return;
    hovered.current = key;
    hoverTimer.current = setTimeout(() => setTooltip({ item, box: found.getBoundingClientRect() }), tooltipDelayMs);
  };
  return { tooltip, hide, onHover };
}

export interface ReferencePickerProps {
  listRef: RefObject<HTMLUListElement | null>;
  place: PickerPlace;
  items: readonly ReferenceItem[];
  activeItem: ReferenceItem | undefined;
  onPick: (item: ReferenceItem) => void;
}

export function ReferencePicker({ listRef, place, items, activeItem, onPick }: ReferencePickerProps) {
  return createPortal(
    <ul
      ref={listRef}
      className="vz-prompt__picker"
      role="listbox"
      data-testid="reference-picker"
      style={{ left: place.left, top: place.top, transform: `scale(${place.zoom})`, transformOrigin: 'top left' }}
    >
      {items.map((item) => (
        <li
          key={`${item.kind}-${item.number}`}
          role="option"
          aria-selected={activeItem === item}
          aria-disabled={item.disabled}
          className={activeItem === item ? 'is-active' : undefined}
          onMouseDown={(e) => {
            e.preventDefault();
            if (!item.disabled) onPick(item);
          }}
        >
          <ItemPreview item={item} />
          {item.label}
        </li>
      ))}
    </ul>,
    document.body,
  );
}

export function ReferenceTooltip({ item, box }: { item: ReferenceItem; box: DOMRect }) {
  const place = tooltipPosition(box, item.kind === 'audio' ? 56 : 110, { width: window.innerWidth, height: window.innerHeight });
  return createPortal(
    <div className="vz-prompt__tooltip" data-testid="reference-tooltip" style={{ width: tooltipWidth, ...place }}>
      <ItemPreview item={item} large />
      <span>{item.label}</span>
    </div>,
    document.body,
  );
}

function ItemPreview({ item, large }: { item: ReferenceItem; large?: boolean }) {
  if (item.kind === 'audio') return <AudioLines size={large ? 28 : 14} aria-hidden />;
  if (!item.previewUrl) return null;
  if (item.kind === 'video') return <video src={item.previewUrl} muted preload="metadata" />;
  return <img src={item.previewUrl} alt="" />;
}
