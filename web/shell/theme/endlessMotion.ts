// The home screen's endless motion, run as script animations rather than CSS
// ones: a CSS animation fires animationstart and animationiteration events,
// and since React listens for them at its root, every iteration wakes the
// page for a frame; an animation waiting out a delay is ticked by the page on
// every frame, so a motion's first wait is a timer instead. Script animations
// with no delay run on the compositor alone. They rest with the window (see
// backgroundRest), their wait with them, and are left out for a user who
// prefers reduced motion, so the element keeps its still style.
import { useEffect, type RefObject } from 'react';

import { backgroundResting, subscribeBackgroundRest } from './backgroundRest';

export interface EndlessMotion {
  keyframes: Keyframe[];
  durationMs: number;
  /** How long the element stays still before its first cycle, in ms. */
  waitMs?: number;
  easing?: string;
  direction?: PlaybackDirection;
}

interface Moving {
  element: Element;
  motion: EndlessMotion;
  animation?: Animation;
  waitLeftMs: number;
  waiting?: { timer: ReturnType<typeof setTimeout>; since: number };
}

const moving = new Set<Moving>();
let reducedMotion: MediaQueryList | undefined;
let reducedApplied = false;
let following = false;

/**
 * Whether the user prefers reduced motion. On a busy page the change event
 * has been seen not to reach the motions while `matches` already gave the new
 * answer to a motion whose wait ended, so a change first seen here is brought
 * to every motion.
 */
function motionReduced(): boolean {
  const reduced = reducedMotion?.matches === true;
  if (reduced !== reducedApplied) {
    reducedApplied = reduced;
    syncAll();
  }
  return reduced;
}

function stopWaiting(entry: Moving) {
  if (!entry.waiting) return;
  clearTimeout(entry.waiting.timer);
  entry.waitLeftMs = Math.max(0, entry.waitLeftMs - (performance.now() - entry.waiting.since));
  entry.waiting = undefined;
}

function sync(entry: Moving) {
  if (motionReduced()) {
    stopWaiting(entry);
    entry.animation?.cancel();
    entry.animation = undefined;
    return;
  }
  if (!entry.animation && entry.waitLeftMs > 0) {
    if (backgroundResting()) stopWaiting(entry);
    else if (!entry.waiting) {
      const timer = setTimeout(() => {
        entry.waiting = undefined;
        entry.waitLeftMs = 0;
        if (moving.has(entry)) sync(entry);
      }, entry.waitLeftMs);
      entry.waiting = { timer, since: performance.now() };
    }
    return;
  }
  const { keyframes, durationMs, easing = 'linear', direction = 'normal' } = entry.motion;
  entry.animation ??= entry.element.animate(keyframes, { duration: durationMs, easing, direction, iterations: Infinity });
  if (backgroundResting()) entry.animation.pause();
  else entry.animation.play();
}

function syncAll() {
  for (const entry of moving) sync(entry);
}

function follow() {
  if (following) return;
  following = true;
  reducedMotion = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : undefined;
  reducedApplied = reducedMotion?.matches === true;
  reducedMotion?.addEventListener('change', () => motionReduced());
  subscribeBackgroundRest(syncAll);
}

/** Runs `motion` on `element` until the answer is called. */
export function startEndlessMotion(element: Element, motion: EndlessMotion): () => void {
  if (typeof element.animate !== 'function') return () => {};
  follow();
  const entry: Moving = { element, motion, waitLeftMs: motion.waitMs ?? 0 };
  moving.add(entry);
  sync(entry);
  return () => {
    stopWaiting(entry);
    entry.animation?.cancel();
    moving.delete(entry);
  };
}

/** Runs `motion` (none while undefined) on the element of `ref` while it is mounted. */
export function useEndlessMotion(ref: RefObject<Element | null>, motion: EndlessMotion | undefined): void {
  useEffect(() => {
    const element = ref.current;
    return element && motion ? startEndlessMotion(element, motion) : undefined;
  }, [ref, motion]);
}

/** Keyframes eased between each pair, as a CSS animation's timing function eases them. */
export function easedEach(keyframes: Keyframe[], easing: string): Keyframe[] {
  return keyframes.map((frame) => ({ easing, ...frame }));
}
