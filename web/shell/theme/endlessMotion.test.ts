import { describe, expect, it, vi } from 'vitest';

import { holdBackgroundForModal } from './backgroundRest';
import { startEndlessMotion } from './endlessMotion';

/** The reduced-motion query, whose answer a test changes with or without the change event. */
const reducedMotion = { matches: false, listeners: [] as (() => void)[] };
vi.stubGlobal('matchMedia', () => ({
  get matches() {
    return reducedMotion.matches;
  },
  addEventListener: (_type: string, listener: () => void) => reducedMotion.listeners.push(listener),
}));

function fakeAnimation() {
  const state = { playing: false, cancelled: false };
  const animation = { play: () => (state.playing = true), pause: () => (state.playing = false), cancel: () => (state.cancelled = true) };
  return { state, animation: animation as unknown as Animation };
}

describe('endless motion', () => {
  it('stays still through its wait without animating, and a rest holds the wait', () => {
    vi.useFakeTimers();
    try {
      const element = document.createElement('span');
      const animate = vi.fn(() => ({ play() {}, pause() {}, cancel() {} }) as unknown as Animation);
      element.animate = animate;
      const stop = startEndlessMotion(element, { keyframes: [{ opacity: 0 }, { opacity: 1 }], durationMs: 2000, waitMs: 1000 });
      vi.advanceTimersByTime(400);
      const release = holdBackgroundForModal();
      vi.advanceTimersByTime(5000); // a rest does not use up the wait
      release();
      vi.advanceTimersByTime(599);
      expect(animate).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(animate).toHaveBeenCalledWith([{ opacity: 0 }, { opacity: 1 }], expect.objectContaining({ duration: 2000, iterations: Infinity }));
      stop();

      const gone = startEndlessMotion(element, { keyframes: [], durationMs: 2000, waitMs: 1000 });
      gone();
      vi.advanceTimersByTime(2000);
      expect(animate).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('pauses while the background rests, plays again after, and stops with its element', () => {
    const state = { playing: false, cancelled: false };
    const animation = {
      play: () => (state.playing = true),
      pause: () => (state.playing = false),
      cancel: () => (state.cancelled = true),
    };
    const element = document.createElement('span');
    const animate = vi.fn(() => animation as unknown as Animation);
    element.animate = animate;

    const stop = startEndlessMotion(element, { keyframes: [{ opacity: 0 }, { opacity: 1 }], durationMs: 2000 });
    expect(animate).toHaveBeenCalledWith([{ opacity: 0 }, { opacity: 1 }], expect.objectContaining({ duration: 2000, iterations: Infinity }));
    expect(state.playing).toBe(true);

    const release = holdBackgroundForModal();
    expect(state.playing).toBe(false);
    release();
    expect(state.playing).toBe(true);

    stop();
    expect(state.cancelled).toBe(true);
    holdBackgroundForModal()();
    expect(animate).toHaveBeenCalledTimes(1);
  });

  it('stops every motion for reduced motion, also when the change is first read by a motion whose wait ended', () => {
    vi.useFakeTimers();
    const stops: (() => void)[] = [];
    try {
      for (const announced of [true, false]) {
        const running = fakeAnimation();
        const moving = document.createElement('span');
        moving.animate = vi.fn(() => running.animation);
        stops.push(startEndlessMotion(moving, { keyframes: [{ opacity: 0 }, { opacity: 1 }], durationMs: 2000 }));
        const waiting = document.createElement('span');
        waiting.animate = vi.fn(() => fakeAnimation().animation);
        stops.push(startEndlessMotion(waiting, { keyframes: [{ opacity: 0 }, { opacity: 1 }], durationMs: 2000, waitMs: 1000 }));
        expect(running.state.playing).toBe(true);

        reducedMotion.matches = true;
        // A busy page has been seen to get no change event at all.
        if (announced) for (const listener of reducedMotion.listeners) listener();
        vi.advanceTimersByTime(1000);
        expect(waiting.animate).not.toHaveBeenCalled();
        expect(running.state.cancelled).toBe(true);

        reducedMotion.matches = false;
        for (const listener of reducedMotion.listeners) listener();
        vi.advanceTimersByTime(1000); // what is left of its wait
        expect(waiting.animate).toHaveBeenCalledTimes(1);
        expect(moving.animate).toHaveBeenCalledTimes(2);
        for (const stop of stops.splice(0)) stop();
      }
    } finally {
      for (const stop of stops) stop();
      reducedMotion.matches = false;
      vi.useRealTimers();
    }
  });
});
