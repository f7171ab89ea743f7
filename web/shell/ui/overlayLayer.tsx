// What every overlay of the kit shares. It is drawn into the document body in
// its named layer of the stylesheet (z-dialog, z-menu, ...), so a transform,
// an overflow or a stacking level of whatever opened it never shapes it; a
// dialog opened from a menu or a popover takes that higher layer, so it lies
// above its opener. Escape belongs to the newest open overlay. Events inside
// an overlay still travel up the component tree to its opener; the overlay
// stops its clicks there, so a click that closes a menu never reaches the
// card under it.
import { createContext, useContext, useEffect, useRef, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { cx } from './cx';

// Open overlays, newest last: Escape belongs to the last.
const openOverlays: object[] = [];

/** While open, Escape calls `onClose` when this is the newest open overlay (a menu over a dialog closes alone). */
export function useOverlayEscape(isOpen: boolean, onClose: (event: KeyboardEvent) => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!isOpen) return;
    const self = {};
    openOverlays.push(self);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || openOverlays[openOverlays.length - 1] !== self) return;
      event.preventDefault();
      close.current(event);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      openOverlays.splice(openOverlays.indexOf(self), 1);
    };
  }, [isOpen]);
}

const stop = (event: MouseEvent) => event.stopPropagation();

/**
 * For an overlay's outermost element: its clicks, double clicks and right clicks end there. The web view's own
 * context menu stays off, as everywhere in the page.
 */
export const keepClicksInOverlay = {
  onClick: stop,
  onDoubleClick: stop,
  onContextMenu: (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
  },
};

/** The named layers an overlay can lie in, bottom to top (the stylesheet holds their order). */
export type OverlayLayer = 'dialog' | 'menu' | 'viewer';
export const overlayLayerClass: Record<OverlayLayer, string> = { dialog: 'z-dialog', menu: 'z-menu', viewer: 'z-viewer' };

const EnclosingLayer = createContext<OverlayLayer | null>(null);

/** Draws an overlay into the document body, out of its opener's layout and stacking; what it opens knows its layer. */
export function OverlayPortal({ layer, children }: { layer: OverlayLayer; children: ReactNode }) {
  return createPortal(<EnclosingLayer.Provider value={layer}>{children}</EnclosingLayer.Provider>, document.body);
}

/** A dialog's layer: the dialog layer, or the higher layer of the menu, popover or viewer that opened it. */
export function useDialogLayer(): OverlayLayer {
  const enclosing = useContext(EnclosingLayer);
  return enclosing === 'menu' || enclosing === 'viewer' ? enclosing : 'dialog';
}

export interface UiMenuLayerProps {
  /** The box's top-left corner in window coordinates. */
  at: { x: number; y: number };
  onClose: () => void;
  /** Names the box; the layer is "<testId>-layer" and its closing backdrop "<testId>-backdrop". */
  testId: string;
  /** The box's look. */
  className?: string;
  style?: CSSProperties;
  role?: 'menu' | 'dialog';
  children?: ReactNode;
}

/**
 * A menu or picker over the whole window: a transparent backdrop that closes it on a click or a right click, the
 * box at a point, and Escape. Nothing under the backdrop sees the click that closes it.
 */
export function UiMenuLayer({ at, onClose, testId, className, style, role = 'menu', children }: UiMenuLayerProps) {
  useOverlayEscape(true, onClose);
  return (
    <OverlayPortal layer="menu">
      <div className="fixed inset-0 z-menu" data-testid={`${testId}-layer`} {...keepClicksInOverlay} onMouseDown={stop}>
        <div className="absolute inset-0" data-testid={`${testId}-backdrop`} onClick={onClose} onContextMenu={onClose} />
        <div role={role} data-testid={testId} className={cx('absolute', className)} style={{ ...style, left: at.x, top: at.y }}>
          {children}
        </div>
      </div>
    </OverlayPortal>
  );
}
