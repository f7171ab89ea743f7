// The desktop window under a private X display: it shows the same home screen,
// and its own title-bar buttons minimise, maximise and restore, and close it.
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { screenshotDir } from './support/browser';
import { exited, hostWaitMs, readHostLog, startHost, waitFor, type HostRun } from './support/host';
import {
  captureWindow,
  clickInWindow,
  findWindow,
  hasProgram,
  meanBrightness,
  startDisplay,
  windowGeometry,
  windowState,
  x11,
  type XDisplay,
} from './support/x11';

const haveXvfb = hasProgram('Xvfb');
if (!haveXvfb) console.warn('window tests skipped: Xvfb is not installed');

const title = '^Vellumora Vurevo$';
/** Window buttons sit at the right of the 44 px title bar, 44 px wide each. */
const button = { close: 22, maximize: 66, minimize: 110 } as const;
const titleBarMiddle = 22;

describe.skipIf(!haveXvfb)('desktop window', () => {
  let x: XDisplay;
  let host: HostRun;
  let win = '';

  beforeAll(async () => {
    x = await startDisplay();
    host = await startHost({ display: x.display });
    win = await waitFor('the main window', () => findWindow(x.display, title));
    await waitFor('the ready handshake', () => readHostLog(host.tmp).includes('frontend_ready received'));
  });
  afterAll(async () => {
    await host?.stop();
    await x?.stop();
  });

  const geometry = () => windowGeometry(x.display, win);
  const press = (which: keyof typeof button) => clickInWindow(x.display, win, geometry().width - button[which], titleBarMiddle);

  it('shows the home screen', async () => {
    const shot = join(screenshotDir, 'window-home.png');
    // The first start shows the onboarding wizard; its close button (top right of the card, 80 px down) closes it.
    await waitFor('the onboarding wizard', () => {
      captureWindow(x.display, win, shot);
      return meanBrightness(shot, '640x48+320+96') > 0.08;
    });
    clickInWindow(x.display, win, 927, 114);
    // Wait until the two buttons are painted undimmed over the lifted curtain.
    await waitFor('the home screen', () => {
      captureWindow(x.display, win, shot);
      return meanBrightness(shot, '300x40+490+520') > 0.25;
    });
    expect(geometry()).toMatchObject({ width: 1280, height: 800 });
  });

  it('maximises and restores through its own button', async () => {
    press('maximize');
    await waitFor('maximised', () => /MAXIMIZED_VERT/.test(windowState(x.display, win)) && geometry().width === 1600);
    press('maximize');
    await waitFor('restored', () => !/MAXIMIZED/.test(windowState(x.display, win)) && geometry().width === 1280);
  });

  it('minimises through its own button', async () => {
    press('minimize');
    await waitFor('minimised', () => /Iconic|_NET_WM_STATE_HIDDEN/.test(windowState(x.display, win)));
    x11(x.display, 'xdotool', ['windowactivate', win]);
    await waitFor('shown again', () => /Normal/.test(windowState(x.display, win)));
  });

  it('closes the window and ends the program through its own button', async () => {
    await waitFor('the window', () => findWindow(x.display, title) === win);
    press('close');
    const code = await Promise.race([exited(host.process), new Promise<'still running'>((r) => setTimeout(() => r('still running'), hostWaitMs))]);
    expect(code).toBe(0);
  });
});
