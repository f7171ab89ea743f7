// The desktop window draws a 3D director node's live preview: a project with a
// posed figure is made in the served page, then opened in the window under a
// private X display, where the node's WebGL preview must show the figure.
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { skipOnboarding } from './support/app';
import { openApp, openBrowser, screenshotDir } from './support/browser';
import { canvasNodes, canvasReady, clickNode, inPage, nodeElement, storedRecord } from './support/canvas';
import { readHostLog, startHost, waitFor, type HostRun } from './support/host';
import { captureWindow, clickInWindow, findWindow, hasProgram, meanBrightness, saturatedPixels, startDisplay, type XDisplay } from './support/x11';

const haveXvfb = hasProgram('Xvfb');
if (!haveXvfb) console.warn('window preview test skipped: Xvfb is not installed');

describe.skipIf(!haveXvfb)('3D director preview in the desktop window', () => {
  let host: HostRun;
  let x: XDisplay;

  beforeAll(async () => {
    host = await startHost();
    await skipOnboarding(host);
    const browser = await openBrowser({ languages: 'en-US', colorScheme: 'light' });
    try {
      const page = browser.page;
      await openApp(page, host);
      await page.click('[data-testid="home-new-project"]');
      await page.fill('[data-testid="project-name-input"]', 'Window preview');
      await page.keyboard.press('Enter');
      const projectId = await canvasReady(page);
      const id = await inPage<string>(page, `return useZezazeStore.getState().addNode('director3dNode', { x: 80, y: 80 }, {});`);
      await clickNode(page, id);
      await nodeElement(page, id).locator('[data-testid="director3d-edit"]').click();
      await page.click('[data-testid="director3d-add-model"]');
      await page.click('[data-testid="director3d-add-male"]');
      await page.click('[data-testid="director3d-back"]');
      await page.waitForSelector('[data-testid="director3d-editor"]', { state: 'detached' });
      // Without the closing picture the node draws its live preview.
      await inPage(page, `useZezazeStore.getState().updateNodeData(${JSON.stringify(id)}, { previewSnapshot: '' });`);
      await waitFor('the actor saved without a picture', async () => {
        const nodes = JSON.parse((await storedRecord(page, projectId))?.nodesJson ?? '[]') as { id: string; data: { actors?: unknown[]; previewSnapshot?: string } }[];
        const node = nodes.find((n) => n.id === id);
        return node && node.data.actors?.length === 1 && !node.data.previewSnapshot;
      });
      expect((await canvasNodes(page)).length).toBe(1);
    } finally {
      await browser.close();
    }
    await host.halt();
    x = await startDisplay();
    host = await startHost({ display: x.display, reuse: host });
  });
  afterAll(async () => {
    await host?.stop();
    await x?.stop();
  });

  it('draws the figure in the node', async () => {
    const win = await waitFor('the main window', () => findWindow(x.display, '^Vellumora Vurevo$'));
    await waitFor('the ready handshake', () => readHostLog(host.tmp).includes('frontend_ready received'));
    const shot = join(screenshotDir, 'director-window-preview.png');
    const measure = <T>(read: (path: string) => T, fallback: T): T => {
      captureWindow(x.display, win, shot);
      try {
        return read(shot);
      } catch {
        return fallback;
      }
    };
    // The host kept what the served page stored, so the window starts past onboarding, on the home screen.
    // Its buttons rise into place: clicked only once two captures agree.
    let last = -1;
    await waitFor(
      'the home screen at rest',
      () => {
        const now = measure((p) => meanBrightness(p, '300x40+490+520'), 0);
        const atRest = now > 0.25 && Math.abs(now - last) < 0.002;
        last = now;
        return atRest;
      },
      undefined,
      500,
    );
    clickInWindow(x.display, win, 731, 539); // "My projects"
    await waitFor('the project list', () => measure((p) => meanBrightness(p, '280x60+190+410'), 0) > 0.12, undefined, 500);
    clickInWindow(x.display, win, 330, 444); // the project's card
    // On the dark canvas below the key banner the only strongly coloured pixels are the figure's; the home
    // screen's coloured background gives hundreds of thousands.
    const figure = await waitFor(
      'the figure in the preview',
      () => {
        const count = measure((p) => saturatedPixels(p, '930x500+60+115'), 0);
        return count > 150 && count < 20_000 ? count : 0;
      },
      undefined,
      500,
    );
    expect(figure).toBeGreaterThan(150);
  });
});
