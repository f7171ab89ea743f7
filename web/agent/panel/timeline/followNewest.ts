// Keeps the timeline at its newest entry while the user has not scrolled up
// from it: whatever makes its content taller (a streamed answer, a new turn,
// the outcome of a confirmed action, an image that loaded, a finished turn
// laid out once it comes into view) brings the end back into view, once a
// frame. Scrolling up leaves the view where it is; an entry that holds the view
// on itself (a card whose confirmation dialog is open) is kept in view instead
// until the user scrolls; scrolling back to the end, a new turn or another
// thread follows again.
import { useEffect, useRef, type RefObject } from 'react';

/** How near the end still counts as at the end: a fraction of a line, or a rounded scroll position. */
export const kFollowSlackPx = 24;

/** Sent (bubbling) by an entry that brings itself into view and must stay there while content grows. */
export const kHoldViewEvent = 'agent-timeline:hold-view';

/** Brings `entry` into view and keeps it there: the timeline stops following its end. */
export function holdInView(entry: HTMLElement): void {
  entry.dispatchEvent(new Event(kHoldViewEvent, { bubbles: true }));
  entry.scrollIntoView?.({ block: 'nearest' });
}

export function isAtEnd(element: { scrollTop: number; clientHeight: number; scrollHeight: number }, slackPx = kFollowSlackPx): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight <= slackPx;
}

/**
 * `scroller` scrolls, `content` is all it holds. `view` names what is shown (a thread): a new one
 * starts at its end. `turns` is the number of turns: one more (the user sent a message) follows
 * again even after the user scrolled up.
 */
export function useFollowNewest(scroller: RefObject<HTMLElement | null>, content: RefObject<HTMLElement | null>, view: unknown, turns: number): void {
  const following = useRef(true);
  const toEnd = useRef<() => void>(() => undefined);

  useEffect(() => {
    const element = scroller.current;
    const inner = content.current;
    // Sizes are watched where the browser reports them; without that there is nothing to follow.
    if (!element || !inner || typeof ResizeObserver === 'undefined') return;
    let frame: number | undefined;
    let lastTop = element.scrollTop;
    // The entry that holds the view (a card whose dialog is open): kept in view as content above
    // or below it changes, until the user scrolls, it leaves the page, or a new turn follows.
    let held: HTMLElement | null = null;
    const settle = () => {
      frame = undefined;
      if (following.current) element.scrollTop = element.scrollHeight;
      else if (held?.isConnected) held.scrollIntoView?.({ block: 'nearest' });
      lastTop = element.scrollTop;
    };
    const grew = () => {
      if (frame === undefined && (following.current || held?.isConnected)) frame = requestAnimationFrame(settle);
    };
    // Only a move up leaves the end: the content may have grown again before the event of our
    // own scroll arrives, and that is no reason to stop.
    const scrolled = () => {
      const top = element.scrollTop;
      if (isAtEnd(element)) following.current = true;
      else if (top < lastTop - 1) following.current = false;
      lastTop = top;
    };
    // The user's own scrolling (wheel, touch, keys, the scroll bar) lets a held entry go.
    const letGo = () => {
      held = null;
    };
    const userScrolls = ['wheel', 'touchstart', 'keydown', 'pointerdown'] as const;
    const hold = (event: Event) => {
      following.current = false;
      held = event.target instanceof HTMLElement ? event.target : null;
      if (frame !== undefined) cancelAnimationFrame(frame);
      frame = undefined;
      grew();
    };
    toEnd.current = () => {
      following.current = true;
      held = null;
      grew();
    };
    const resized = new ResizeObserver(grew);
    resized.observe(inner);
    resized.observe(element);
    element.addEventListener('scroll', scrolled, { passive: true });
    element.addEventListener(kHoldViewEvent, hold);
    for (const name of userScrolls) element.addEventListener(name, letGo, { passive: true });
    following.current = true;
    grew();
    return () => {
      if (frame !== undefined) cancelAnimationFrame(frame);
      resized.disconnect();
      element.removeEventListener('scroll', scrolled);
      element.removeEventListener(kHoldViewEvent, hold);
      for (const name of userScrolls) element.removeEventListener(name, letGo);
      toEnd.current = () => undefined;
    };
  }, [scroller, content, view]);

  const seenTurns = useRef(turns);
  useEffect(() => {
    if (turns > seenTurns.current) toEnd.current();
    seenTurns.current = turns;
  }, [turns]);
}
