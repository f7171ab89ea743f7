import { afterEach, describe, expect, it, vi } from 'vitest';

import { holdBackgroundForModal, installBackgroundRest, restAttribute, unfocusedRestMs } from './backgroundRest';

const resting = () => document.documentElement.hasAttribute(restAttribute);

function setVisibility(state: 'hidden' | 'visible') {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('background rest', () => {
  afterEach(() => vi.useRealTimers());

  it('rests while a modal is open, the window is hidden, or it has long been out of focus', () => {
    vi.useFakeTimers();
    installBackgroundRest();
    expect(resting()).toBe(false);

    const first = holdBackgroundForModal();
    const second = holdBackgroundForModal();
    first();
    first(); // a second release of the same hold changes nothing
    expect(resting()).toBe(true);
    second();
    expect(resting()).toBe(false);

    setVisibility('hidden');
    expect(resting()).toBe(true);
    setVisibility('visible');
    expect(resting()).toBe(false);

    window.dispatchEvent(new Event('blur'));
    vi.advanceTimersByTime(unfocusedRestMs - 1);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(resting()).toBe(true);
    window.dispatchEvent(new Event('focus'));
    expect(resting()).toBe(false);
  });

  it('rests a while after starting in a window without focus', async () => {
    vi.useFakeTimers();
    vi.resetModules();
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    document.documentElement.removeAttribute(restAttribute);
    const fresh = await import('./backgroundRest');
    fresh.installBackgroundRest();
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(fresh.unfocusedRestMs);
    expect(resting()).toBe(true);
    window.dispatchEvent(new Event('focus'));
    expect(resting()).toBe(false);
    vi.restoreAllMocks();
  });
});
