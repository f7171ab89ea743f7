import { describe, expect, it, vi } from 'vitest';

import { holdBackgroundForModal } from './backgroundRest';
import { startEndlessMotion, startedDelay } from './endlessMotion';

describe('endless motion', () => {
  it.each([
    // delay, period, negative delay in the same phase
    [0, 4000, 0],
    [1000, 4000, -3000],
    [4000, 4000, 0],
    [9000, 4000, -3000],
    [19_500, 15_000, -10_500],
  ])('a wait of %d ms on a %d ms cycle starts at %d ms', (delay, period, started) => {
    expect(startedDelay(delay, period)).toBe(started);
    // After the original wait both are at the same point of their cycle.
    expect((((delay - started) % period) + period) % period).toBe(0);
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

    const stop = startEndlessMotion(element, { keyframes: [{ opacity: 0 }, { opacity: 1 }], durationMs: 2000, delayMs: -500 });
    expect(animate).toHaveBeenCalledWith([{ opacity: 0 }, { opacity: 1 }], expect.objectContaining({ duration: 2000, delay: -500, iterations: Infinity }));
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
