// What an open select list follows: its place beside the trigger (every frame,
// on resize and on scroll, at the zoom of the moment), and the pointer presses
// and Escape that close it.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from 'react';

import { placeList, readZoom, type ListPlacement, type ZoomSource } from './selectOptions';

export type ZoomedPlacement = ListPlacement & { zoom: number };

export function useListPlacement(
  open: boolean,
  triggerRef: RefObject<HTMLButtonElement | null>,
  optionCount: number,
  zoomOrReader: ZoomSource,
  menuMinWidth: number | undefined,
): ZoomedPlacement | null {
  const [placement, setPlacement] = useState<ZoomedPlacement | null>(null);

  const measure = useCallback(() => {
    const trigger = triggerRef.current;
    if (!trigger) return;
    const r = trigger.getBoundingClientRect();
    const zoom = readZoom(zoomOrReader);
    const next = { ...placeList(r, optionCount, window.innerHeight, zoom, menuMinWidth), zoom };
    // Followed every frame while open: an unchanged place must not render again.
    setPlacement((was) =>
      was && was.top === next.top && was.left === next.left && was.width === next.width && was.height === next.height && was.zoom === next.zoom ? was : next,
    );
  }, [optionCount, zoomOrReader, menuMinWidth]);

  useLayoutEffect(() => {
    if (!open) return;
    measure();
    let frame = requestAnimationFrame(function tick() {
      measure();
      frame = requestAnimationFrame(tick);
    });
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [open, measure]);

  return placement;
}

/** While open, a press outside the trigger and the list closes it; Escape closes it and gives the trigger the focus back. */
export function useListDismissal(
  open: boolean,
  triggerRef: RefObject<HTMLButtonElement | null>,
  listRef: RefObject<HTMLDivElement | null>,
  close: () => void,
) {
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (triggerRef.current?.contains(target) || listRef.current?.contains(target))) return;
      close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        // Only the list closes: the dialog it lies in sees the key as handled.
        event.preventDefault();
        close();
        triggerRef.current?.focus();
      }
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
}
