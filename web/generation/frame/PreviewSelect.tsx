// A select whose button and options show a preview: the list opens in the
// page's top layer, below the button or above it when only there is room, in
// rows or in a grid with group headings, scaled by the canvas zoom.
import { ChevronDown } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { cx, readZoom, type ZoomSource } from '../../shell/ui';

export interface PreviewOption {
  value: string;
  label: string;
  group?: string;
  renderPreview?: () => ReactNode;
}

export interface PreviewSelectProps {
  value: string;
  options: readonly PreviewOption[];
  onChange: (value: string) => void;
  label?: string;
  gridMode?: boolean;
  gridCols?: number;
  menuMinWidth?: number;
  title?: string;
  /** The canvas zoom, or a reader of it (read when the list opens and while it follows the button). */
  zoom?: ZoomSource;
  renderOptionExtra?: (option: PreviewOption) => ReactNode;
  className?: string;
  testId?: string;
}

const gap = 8;
const margin = 8;

/** The list's height before it scrolls, scaled by the zoom. */
export function previewListHeight(options: readonly PreviewOption[], gridMode: boolean, gridCols = 5, zoom = 1): number {
  if (!gridMode) return Math.min(options.length * 36 + 8, 280) * zoom;
  const rows = Math.ceil(options.length / Math.max(1, gridCols));
  const groups = new Set(options.map((o) => o.group).filter((g) => !!g)).size;
  return Math.min(rows * 56 + groups * 20 + 12, 320) * zoom;
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Below the button unless only above has room; as wide as the button at least; 8 pixels inside the window. */
export function previewMenuPlacement(button: Box, menu: { height: number; minWidth: number }, viewport: { width: number; height: number }): { left: number; top: number; width: number } {
  const width = Math.max(button.width, menu.minWidth);
  const below = button.top + button.height + gap;
  const roomBelow = below + menu.height <= viewport.height - margin;
  const above = button.top - gap - menu.height;
  const top = !roomBelow && above >= margin ? above : below;
  const left = Math.min(Math.max(margin, button.left), Math.max(margin, viewport.width - margin - width));
  return { left, top: Math.max(margin, Math.min(top, viewport.height - margin - menu.height)), width };
}

export function PreviewSelect({ value, options, onChange, label, gridMode = false, gridCols = 5, menuMinWidth = 100, title, zoom: zoomOrReader = 1, renderOptionExtra, className, testId = 'preview-select' }: PreviewSelectProps) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number; width: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const selected = options.find((o) => o.value === value);
  const zoom = open ? readZoom(zoomOrReader) : 1;
  const height = previewListHeight(options, gridMode, gridCols, zoom);

  useLayoutEffect(() => {
    if (!open) return;
    let frame = 0;
    const follow = () => {
      const rect = button.current?.getBoundingClientRect();
      if (rect) {
        const next = previewMenuPlacement(rect, { height, minWidth: gridMode ? Math.max(rect.width, menuMinWidth * zoom) : menuMinWidth * zoom }, { width: window.innerWidth, height: window.innerHeight });
        setPlace((was) => (was && was.left === next.left && was.top === next.top && was.width === next.width ? was : next));
      }
      frame = requestAnimationFrame(follow);
    };
    follow();
    return () => cancelAnimationFrame(frame);
  }, [open, height, gridMode, menuMinWidth, zoom]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onDown, true);
    };
  }, [open]);

  const choose = (option: PreviewOption) => {
    onChange(option.value);
    setOpen(false);
    button.current?.focus();
  };

  const items: ReactNode[] = [];
  let lastGroup: string | undefined;
  options.forEach((option) => {
    if (gridMode && option.group && option.group !== lastGroup) items.push(<div key={`group-${option.group}-${items.length}`} className="vz-preview-select__group">{option.group}</div>);
    lastGroup = option.group;
    items.push(
      <button
        key={option.value}
        type="button"
        role="option"
        aria-selected={option.value === value}
        className={cx('vz-preview-select__option', option.value === value && 'is-selected')}
        onClick={() => choose(option)}
      >
        {option.renderPreview ? <span className="vz-preview-select__preview">{option.renderPreview()}</span> : null}
        <span className="vz-preview-select__label">{option.label}</span>
        {renderOptionExtra?.(option)}
      </button>,
    );
  });

  return (
    <>
      <button
        ref={button}
        type="button"
        className={cx('vz-preview-select nodrag', className)}
        title={title}
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        data-testid={testId}
        onClick={() => setOpen((o) => !o)}
      >
        {selected?.renderPreview ? <span className="vz-preview-select__preview">{selected.renderPreview()}</span> : null}
        <span className="vz-preview-select__label">{selected?.label ?? value}</span>
        {selected ? renderOptionExtra?.(selected) : null}
        <ChevronDown size={12} className="vz-preview-select__chevron" aria-hidden />
      </button>
      {open && place
        ? createPortal(
            <div
              ref={menu}
              role="listbox"
              className={cx('vz-preview-select__menu', gridMode && 'is-grid')}
              style={{ left: place.left, top: place.top, minWidth: place.width, maxHeight: height, ...(gridMode ? { gridTemplateColumns: `repeat(${gridCols}, minmax(0, 1fr))` } : {}) }}
              data-testid="preview-select-menu"
            >
              {items}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
