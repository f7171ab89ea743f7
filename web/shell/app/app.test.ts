// Start-up rules of the root: accent tokens, the default project name, the
// ready handshake's retries and the work awaited before the window closes.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { accentProperties, hexToRgbTriplet, lightenHex } from './accent';
import { registerBeforeClose, runBeforeCloseTasks } from './beforeClose';
import { defaultProjectName } from './newProjectName';
import { readyRetryDelay, startReadyHandshake } from './readyHandshake';

describe('accent colour', () => {
  it.each([
    ['#8b5cf6', 0.2, '#a27df8'],
    ['#8b5cf6', 0.4, '#b99dfa'],
    ['#000000', 1, '#ffffff'],
    ['#ffffff', 0.5, '#ffffff'],
  ])('lightenHex(%s, %s) = %s', (hex, t, expected) => expect(lightenHex(hex, t)).toBe(expected));

  it.each([
    ['#8b5cf6', '139 92 246'],
    ['8b5cf6', '139 92 246'],
    ['#8b5cf', '59 130 246'],
    ['#zzzzzz', '59 130 246'],
    ['', '59 130 246'],
  ])('hexToRgbTriplet(%s) = %s', (hex, expected) => expect(hexToRgbTriplet(hex)).toBe(expected));

  it('fills every accent token, adding the missing "#"', () => {
    expect(accentProperties('8b5cf6')).toEqual({
      '--accent': '#8b5cf6',
      '--accent-primary': '#8b5cf6',
      '--accent-secondary': '#a27df8',
      '--accent-tertiary': '#b99dfa',
      '--accent-rgb': '139 92 246',
      '--accent-primary-rgb': '139 92 246',
      '--accent-secondary-rgb': '162 125 248',
      '--accent-tertiary-rgb': '185 157 250',
    });
    expect(accentProperties('nonsense')['--accent-rgb']).toBe('59 130 246');
  });
});

it('names a new project after the local minute', () => {
  expect(defaultProjectName(new Date(2026, 0, 14, 9, 5))).toBe('项目_20260114_0905');
  expect(defaultProjectName(new Date(2026, 11, 31, 23, 59))).toBe('项目_20261231_2359');
});

describe('ready handshake', () => {
  afterEach(() => vi.useRealTimers());

  it('waits min(500, 80 x attempt) between attempts', () => {
    expect([1, 2, 3, 4, 5, 6, 7, 20].map(readyRetryDelay)).toEqual([80, 160, 240, 320, 400, 480, 500, 500]);
  });

  it('retries after 80, 160, 240 and 320 ms until the host answers, and stops when told', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'] });
    const calls: number[] = [];
    let failures = 4;
    const notify = vi.fn(async () => {
      calls.push(Date.now());
      if (failures-- > 0) throw new Error('not yet');
    });
    const stop = startReadyHandshake(notify);
    await vi.advanceTimersByTimeAsync(16);
    const start = calls[0]!;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(calls.map((t) => t - start)).toEqual([0, 80, 240, 480, 800]);
    stop();

    // Stopped while a retry is pending: nothing more starts.
    const never = vi.fn(async () => {
      throw new Error('down');
    });
    const stopNever = startReadyHandshake(never);
    await vi.advanceTimersByTimeAsync(16);
    stopNever();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(never).toHaveBeenCalledTimes(1);
  });
});

describe('work before the window closes', () => {
  afterEach(() => vi.useRealTimers());

  it('waits for every task, a failing one included', async () => {
    const done: string[] = [];
    let release!: () => void;
    const offSlow = registerBeforeClose(() => new Promise<void>((r) => (release = r)).then(() => done.push('save')));
    const offBad = registerBeforeClose(() => Promise.reject(new Error('broken')));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const outcome = runBeforeCloseTasks();
    await Promise.resolve();
    expect(done).toEqual([]);
    release();
    await expect(outcome).resolves.toBe('finished');
    expect(done).toEqual(['save']);
    expect(errors).toHaveBeenCalled();
    offSlow();
    offBad();
    errors.mockRestore();
  });

  it('gives up on a task that never ends after the bounded wait', async () => {
    vi.useFakeTimers();
    const off = registerBeforeClose(() => new Promise(() => {}));
    const outcome = runBeforeCloseTasks(10_000);
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void outcome.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe('timed-out');
    off();
  });

  it('runs nothing once a task is removed', async () => {
    const task = vi.fn();
    registerBeforeClose(task)();
    await expect(runBeforeCloseTasks()).resolves.toBe('finished');
    expect(task).not.toHaveBeenCalled();
  });
});
