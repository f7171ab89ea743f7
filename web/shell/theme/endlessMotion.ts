// The home screen's endless motion, run as script animations rather than CSS
// ones: a CSS animation fires animationstart and animationiteration events,
// and since React listens for them at its root, every iteration wakes the
// page for a frame; an animation waiting out a delay is ticked by the page on
// every frame. Script animations with no delay run on the compositor alone.
// They rest with the window (see backgroundRest) and are left out for a user
// who prefers reduced motion, so the element keeps its still style.
import { useEffect, type RefObject } from 'react';

import { backgroundResting, subscribeBackgroundRest } from './backgroundRest';

export interface EndlessMotion {
  keyframes: Keyframe[];
  durationMs: number;
  /** Where in its cycle the motion starts, as a negative delay in ms. */
  delayMs?: number;
  easing?: string;
  direction?: PlaybackDirection;
}

interface Moving {
  element: Element;
  motion: EndlessMotion;
  animation?: Animation;
}

const moving = new Set<Moving>();
let reducedMotion: MediaQueryList | undefined;
let following = false;

function sync(entry: Moving) {
  if (reducedMotion?.matches) {
    entry.animation?.cancel();
    entry.animation = undefined;
    return;
  }
  const { keyframes, durationMs, delayMs = 0, easing = 'linear', direction = 'normal' } = entry.motion;
  entry.animation ??= entry.element.animate(keyframes, { duration: durationMs, delay: delayMs, easing, direction, iterations: Infinity });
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
  reducedMotion?.addEventListener('change', syncAll);
  subscribeBackgroundRest(syncAll);
}

/** Runs `motion` on `element` until the answer is called. */
export function startEndlessMotion(element: Element, motion: EndlessMotion): () => void {
  if (typeof element.animate !== 'function') return () => {};
  follow();
  const entry: Moving = { element, motion };
  moving.add(entry);
  sync(entry);
  return () => {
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

/**
 * The negative delay that puts a motion of `periodMs` started now in the phase
 * it would have reached after first waiting `delayMs`: the same cycle, without
 * a wait the page would tick through.
 */
export function startedDelay(delayMs: number, periodMs: number): number {
  const into = delayMs % periodMs;
  return into === 0 ? 0 : into - periodMs;
}

/** Keyframes eased between each pair, as a CSS animation's timing function eases them. */
export function easedEach(keyframes: Keyframe[], easing: string): Keyframe[] {
  return keyframes.map((frame) => ({ easing, ...frame }));
}
