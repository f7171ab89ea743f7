// The inline popover that holds the library or preset panel: drawn in the
// page's top layer beside the node that hosts its button, scaled by the
// canvas zoom, followed every frame while open, closed by Escape or a press
// outside the panel, its button and the node.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';

import { OverlayPortal } from '../../shell/ui';

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const gap = 8;
const topMinimum = 44;
export const popoverSize = { width: 380, heightShare: 0.6 };

/** Right of the node when it fits, else left, else the side with more room; the top follows the node's within the window. */
export function popoverPlacement(node: Box, size: { width: number; height: number }, viewport: { width: number; height: number }): { left: number; top: number; side: 'left' | 'right' } {
  const nodeRight = node.left + node.width;
  const fitsRight = nodeRight + gap + size.width <= viewport.width - gap;
  const fitsLeft = node.left - gap - size.width >= gap;
  const side = fitsRight ? 'right' : fitsLeft ? 'left' : viewport.width - nodeRight >= node.left ? 'right' : 'left';
  const left = side === 'right' ? Math.min(nodeRight + gap, viewport.width - gap - size.width) : Math.max(node.left - gap - size.width, gap);
  const top = Math.min(Math.max(node.top, topMinimum), viewport.height - gap - size.height);
  return { left, top, side };
}

export interface InlinePopoverProps {
  nodeId: string;
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  children: ReactNode;
  testId: string;
}

const nodeElementOf = (nodeId: string) => document.querySelector<HTMLElement>(`.react-flow__node[data-id="${CSS.escape(nodeId)}"]`);

export function InlinePopover({ nodeId, anchor, onClose, children, testId }: InlinePopoverProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number; side: 'left' | 'right'; zoom: number } | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    let frame = 0;
    const follow = () => {
      const node = nodeElementOf(nodeId) ?? anchor.current;
      if (node) {
        const rect = node.getBoundingClientRect();
        const zoom = node.offsetWidth > 0 ? rect.width / node.offsetWidth : 1;
        const size = { width: popoverSize.width * zoom, height: window.innerHeight * popoverSize.heightShare * zoom };
        const next = { ...popoverPlacement(rect, size, { width: window.innerWidth, height: window.innerHeight }), zoom };
        setPlace((was) => (was && was.left === next.left && was.top === next.top && was.zoom === next.zoom && was.side === next.side ? was : next));
      }
      frame = requestAnimationFrame(follow);
    };
    follow();
    return () => cancelAnimationFrame(frame);
  }, [nodeId, anchor]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close.current();
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (panel.current?.contains(target) || anchor.current?.contains(target) || nodeElementOf(nodeId)?.contains(target)) return;
      // A dialog the panel opened (inject mode, editor, confirmation) is part of it.
      if (target instanceof Element && target.closest('[role="dialog"], .vz-pb-menu')) return;
      close.current();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('mousedown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onDown, true);
    };
  }, [anchor, nodeId]);

  const height = typeof window !== 'undefined' ? window.innerHeight * popoverSize.heightShare : 480;
  // Scaled from the corner nearest the node: on the left side the panel's right edge stays put.
  const left = place ? (place.side === 'left' ? place.left + popoverSize.width * place.zoom - popoverSize.width : place.left) : 0;
  return (
    <OverlayPortal layer="menu">
      <div
        ref={panel}
        className="vz-pb-popover"
        data-testid={testId}
        style={{
          left,
          top: place?.top ?? 0,
          width: popoverSize.width,
          height,
          transform: `scale(${place?.zoom ?? 1})`,
          transformOrigin: place?.side === 'left' ? 'top right' : 'top left',
          visibility: place ? 'visible' : 'hidden',
        }}
        onWheel={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </OverlayPortal>
  );
}
