// The full-screen image viewer: the image contained in 95 % of the window,
// wheel zoom around the pointer (eased, 0.1x to 10x), drag to pan, previous and
// next through the viewer's list, Escape or a click outside to close.
import { ChevronLeft, ChevronRight, RotateCcw, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { useImageViewerStore } from './imageViewer';
import { useMediaUrl } from '../media/useMediaUrl';
import { useMountTransition, cx } from '../../shell/ui';

export const viewerScaleRange = { min: 0.1, max: 10 } as const;
/** Share of the way to the target scale covered each frame. */
const easing = 0.3;
const fadeMs = 400;

export interface ViewTransform {
  scale: number;
  x: number;
  y: number;
}

/** Wheel sensitivity by delta unit (pixels, lines, pages), ten times stronger with Ctrl on a Mac. */
export function wheelSensitivity(deltaMode: number, ctrlOnMac: boolean): number {
  const base = deltaMode === 1 ? 0.05 : deltaMode === 2 ? 1 : 0.002;
  return ctrlOnMac ? base * 10 : base;
}

/** The target view after a wheel step, zoomed about a point given relative to the image's centre. */
export function wheelZoom(view: ViewTransform, deltaY: number, sensitivity: number, point: { x: number; y: number }): ViewTransform {
  const scale = Math.min(viewerScaleRange.max, Math.max(viewerScaleRange.min, view.scale * 2 ** (-deltaY * sensitivity)));
  const ratio = scale / view.scale;
  return { scale, x: point.x - (point.x - view.x) * ratio, y: point.y - (point.y - view.y) * ratio };
}

const isMac = () => typeof navigator !== 'undefined' && /Mac|iPhone|iPad|iPod/.test(`${navigator.platform} ${navigator.userAgent}`);

export function ImageViewerOverlay() {
  const { t } = useTranslation();
  const { isOpen, currentImageUrl, imageList, currentIndex, closeImageViewer, navigateImageViewer } = useImageViewerStore();
  const { mounted, visible } = useMountTransition(isOpen, fadeMs);
  const url = useMediaUrl(currentImageUrl ?? undefined);
  const [shown, setShown] = useState<ViewTransform>({ scale: 1, x: 0, y: 0 });
  const target = useRef<ViewTransform>({ scale: 1, x: 0, y: 0 });
  const frame = useRef(0);
  const image = useRef<HTMLImageElement>(null);
  const drag = useRef<{ x: number; y: number; from: ViewTransform } | null>(null);
  const [natural, setNatural] = useState({ fitted: 1 });

  const animate = useCallback(() => {
    cancelAnimationFrame(frame.current);
    const step = () => {
      setShown((current) => {
        const goal = target.current;
        const next = {
          scale: current.scale + (goal.scale - current.scale) * easing,
          x: current.x + (goal.x - current.x) * easing,
          y: current.y + (goal.y - current.y) * easing,
        };
        const settled = Math.abs(goal.scale - next.scale) < 0.001 && Math.abs(goal.x - next.x) < 0.1 && Math.abs(goal.y - next.y) < 0.1;
        if (settled) return goal;
        frame.current = requestAnimationFrame(step);
        return next;
      });
    };
    frame.current = requestAnimationFrame(step);
  }, []);

  const reset = useCallback(() => {
    target.current = { scale: 1, x: 0, y: 0 };
    setShown(target.current);
  }, []);

  useEffect(() => reset(), [currentImageUrl, reset]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  useEffect(() => {
    if (!visible) return;
    const before = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    return () => {
      document.body.style.overflow = before;
    };
  }, [visible]);
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeImageViewer();
      else if (event.key === 'ArrowLeft') navigateImageViewer('prev');
      else if (event.key === 'ArrowRight') navigateImageViewer('next');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isOpen, closeImageViewer, navigateImageViewer]);

  if (!mounted) return null;

  const onWheel = (event: React.WheelEvent<HTMLImageElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    const point = { x: event.clientX - (rect.left + rect.width / 2) + shown.x, y: event.clientY - (rect.top + rect.height / 2) + shown.y };
    target.current = wheelZoom(target.current, event.deltaY, wheelSensitivity(event.deltaMode, event.ctrlKey && isMac()), point);
    animate();
  };
  const onPointerDown = (event: ReactPointerEvent<HTMLImageElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { x: event.clientX, y: event.clientY, from: target.current };
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLImageElement>) => {
    const d = drag.current;
    if (!d) return;
    target.current = { ...d.from, x: d.from.x + event.clientX - d.x, y: d.from.y + event.clientY - d.y };
    setShown(target.current);
  };
  const many = imageList.length > 1;
  const percent = Math.round(shown.scale * natural.fitted * 100);
  const control = 'flex h-9 w-9 items-center justify-center rounded-full bg-black/50 text-white hover:bg-black/70 disabled:opacity-30';
  return (
    <div
      className={cx('fixed inset-0 z-viewer flex items-center justify-center bg-black/85 transition-opacity duration-[400ms]', visible ? 'opacity-100 ui-enter-fade' : 'opacity-0')}
      onClick={closeImageViewer}
      data-testid="image-viewer"
    >
      {url ? (
        <img
          ref={image}
          src={url}
          alt={t('viewer.imageAlt')}
          draggable={false}
          className="max-h-[95vh] max-w-[95vw] cursor-grab select-none object-contain active:cursor-grabbing"
          style={{ transform: `translate(${shown.x}px, ${shown.y}px) scale(${shown.scale})` }}
          onLoad={(event) => {
            const el = event.currentTarget;
            setNatural({ fitted: el.naturalWidth > 0 ? el.clientWidth / el.naturalWidth : 1 });
          }}
          onClick={(event) => event.stopPropagation()}
          onWheel={onWheel}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={() => (drag.current = null)}
        />
      ) : null}
      <div className="absolute right-4 top-14 flex items-center gap-2" onClick={(event) => event.stopPropagation()}>
        <span className="rounded-full bg-black/50 px-3 py-1 text-[12px] tabular-nums text-white">{percent}%</span>
        <button type="button" className={control} data-tooltip={t('viewer.reset')} aria-label={t('viewer.reset')} onClick={reset}>
          <RotateCcw size={16} />
        </button>
        <button type="button" className={control} data-tooltip={t('common.close')} aria-label={t('common.close')} onClick={closeImageViewer}>
          <X size={16} />
        </button>
      </div>
      {many ? (
        <div className="absolute bottom-6 flex items-center gap-3" onClick={(event) => event.stopPropagation()}>
          <button type="button" className={control} data-tooltip={t('viewer.prev')} aria-label={t('viewer.prev')} disabled={currentIndex <= 0} onClick={() => navigateImageViewer('prev')}>
            <ChevronLeft size={18} />
          </button>
          <span className="text-[13px] tabular-nums text-white">
            {currentIndex + 1} / {imageList.length}
          </span>
          <button
            type="button"
            className={control}
            data-tooltip={t('viewer.next')}
            aria-label={t('viewer.next')}
            disabled={currentIndex >= imageList.length - 1}
            onClick={() => navigateImageViewer('next')}
          >
            <ChevronRight size={18} />
          </button>
        </div>
      ) : null}
    </div>
  );
}
