import { describe, expect, it, vi } from 'vitest';

import { holdBackgroundForModal } from './backgroundRest';
import { startEndlessMotion } from './endlessMotion';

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
});
