// The side panel's right edge: dragging it sets the panel width between 280 px
// and half the window (less the rail); narrowing the window shrinks a panel
// that no longer fits.
import { useEffect, useRef } from 'react';

import { maxPanelWidth, minPanelWidth, useLayoutStore } from '../layout/layoutStore';
import { cx } from '../ui';

export function clampPanelWidth(width: number, windowWidth: number, railWidth: number): number {
  return Math.max(minPanelWidth, Math.min(width, maxPanelWidth(windowWidth, railWidth)));
}

export function PanelResizeHandle({ railWidth, visible }: { railWidth: number; visible: boolean }) {
  const resizing = useLayoutStore((s) => s.isPanelResizing);
  const drag = useRef<{ x: number; width: number } | null>(null);
  const cleanup = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!visible) return;
    const onResize = () => {
      const { panelWidth, setPanelWidth } = useLayoutStore.getState();
      const largest = maxPanelWidth(window.innerWidth, railWidth);
      if (panelWidth > largest) setPanelWidth(largest);
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [visible, railWidth]);

  useEffect(() => () => cleanup.current?.(), []);

  const onMouseDown = (event: React.MouseEvent) => {
    if (!visible || event.button !== 0) return;
    event.preventDefault();
    const layout = useLayoutStore.getState();
    drag.current = { x: event.clientX, width: layout.panelWidth };
    layout.setIsPanelResizing(true);
    document.body.classList.add('sidebar-resizing');
    const onMove = (e: MouseEvent) => {
      if (!drag.current) return;
      const next = clampPanelWidth(drag.current.width + (e.clientX - drag.current.x), window.innerWidth, railWidth);
      useLayoutStore.getState().setPanelWidth(next);
    };
    const end = () => {
      drag.current = null;
      useLayoutStore.getState().setIsPanelResizing(false);
      document.body.classList.remove('sidebar-resizing');
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', end);
      cleanup.current = null;
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', end);
    cleanup.current = end;
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize sidebar panel"
      onMouseDown={onMouseDown}
      className="group absolute -right-1 top-0 z-10 h-full w-2 cursor-col-resize"
    >
      <span className="absolute inset-y-0 -left-2 -right-2" />
      <span
        className={cx(
          'absolute inset-y-3 left-1/2 w-0.5 -translate-x-1/2 rounded-full transition-colors',
          resizing ? 'bg-[var(--accent-primary)]' : 'bg-transparent group-hover:bg-[rgb(var(--accent-rgb)/0.35)]',
        )}
      />
    </div>
  );
}
