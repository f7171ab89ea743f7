// The viewport controls at the bottom right: focus, fit all, tidy up and the
// zoom in percent (a slider from 10 to 500 % opens from it), with the minimap
// beside them, as high as the controls and 4/3 as wide.
import { useReactFlow, useStore } from '@xyflow/react';
import { Crosshair, LayoutDashboard, Maximize } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiIconButton } from '../../shell/ui';
import { CanvasMinimap } from './CanvasMinimap';

/** Height of the minimap until the controls have been measured. */
const initialMinimapHeight = 96;
const minimapNodeColor = 'rgba(120, 120, 120, 0.92)';
/** The area outside the view, from the theme: a light veil in the light theme, a dark one in the dark. */
const minimapMaskColor = 'var(--minimap-mask)';
export const zoomSliderRange = { min: 10, max: 500 } as const;

export interface ViewportControlsProps {
  onFocus: () => void;
  onFitAll: () => void;
  onTidyUp: () => void;
}

export function ViewportControls({ onFocus, onFitAll, onTidyUp }: ViewportControlsProps) {
  const { t } = useTranslation();
  const column = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(initialMinimapHeight);

  useEffect(() => {
    const el = column.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setHeight(Math.round(el.getBoundingClientRect().height) || initialMinimapHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const button = 'h-8! w-8! bg-[var(--surface-elevated)]';
  return (
    <div className="pointer-events-none absolute bottom-3 right-3 z-[90] flex items-end gap-2" data-testid="viewport-controls" data-canvas-cover>
      <CanvasMinimap
        className="zezaze-minimap pointer-events-auto m-0!"
        width={Math.round((height * 4) / 3)}
        height={height}
        nodeColor={minimapNodeColor}
        maskColor={minimapMaskColor}
      />
      {/* Above the minimap (a layer of its own), so the zoom slider that opens over it takes the pointer. */}
      <div ref={column} className="pointer-events-auto relative z-10 flex flex-col items-center gap-1.5 rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] p-1.5 shadow-[var(--shadow-md)]">
        <UiIconButton className={button} data-tooltip={`${t('zezaze.toolbar.focusZoom')} (Z)`} aria-label={t('zezaze.toolbar.focusZoom')} onClick={onFocus}>
          <Crosshair size={15} />
        </UiIconButton>
        <UiIconButton className={button} data-tooltip={`${t('zezaze.toolbar.fitAll')} (X)`} aria-label={t('zezaze.toolbar.fitAll')} onClick={onFitAll}>
          <Maximize size={15} />
        </UiIconButton>
        <UiIconButton
          className={button}
          data-tooltip={`${t('zezaze.tidyUp')} (Ctrl+Shift+F)`}
          aria-label={t('zezaze.tidyUp')}
          onClick={onTidyUp}
          data-testid="tidy-up"
        >
          <LayoutDashboard size={15} />
        </UiIconButton>
        <ZoomPercent />
      </div>
    </div>
  );
}

function ZoomPercent() {
  const { t } = useTranslation();
  const flow = useReactFlow();
  const percent = useStore((s) => Math.round(s.transform[2] * 100));
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener('mousedown', outside, true);
    return () => window.removeEventListener('mousedown', outside, true);
  }, [open]);

  return (
    <div ref={box} className="relative">
      <button
        type="button"
        className="h-7 w-10 rounded-[var(--ui-radius-lg)] text-[11px] tabular-nums text-[var(--text-secondary)] hover:bg-[var(--bg-secondary)]"
        onClick={() => setOpen((v) => !v)}
        data-testid="zoom-percent"
      >
        {percent}%
      </button>
      {open ? (
        <div className="absolute bottom-0 right-full mr-2 flex items-center rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface-elevated)] px-3 py-2 shadow-[var(--shadow-md)]">
          <input
            type="range"
            min={zoomSliderRange.min}
            max={zoomSliderRange.max}
            value={percent}
            aria-label={t('zezaze.toolbar.zoomSlider')}
            data-tooltip={t('zezaze.toolbar.zoomSlider')}
            className="w-40"
            onChange={(event) => void flow.zoomTo(Number(event.target.value) / 100)}
            onPointerUp={() => setOpen(false)}
          />
        </div>
      ) : null}
    </div>
  );
}
