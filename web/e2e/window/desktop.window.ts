// The desktop window as its users run it, under a private X display with a
// window manager and a session bus of its own: the real GTK window and its
// WebKitGTK web view, driven through WebKitWebDriver. Launch after launch over
// one HOME: the first-run wizard closed stays closed, a project made stays,
// a generation lands from the loopback platform, the window resizes from its
// edges, a second launch raises the running window instead of starting, and
// a served host does not start beside it on the same data.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exited, hostBinary, waitFor } from '../support/host';
import { startKeyring, type KeyringRun } from '../support/keyring';
import { startPlatform, type PlatformRun } from '../support/platform';
import { screenshotDir } from '../support/browser';
import { captureWindow, findWindow, hasProgram, startDisplay, windowGeometry, x11, type XDisplay } from '../support/x11';
import { admitsSessionWithoutAsking, enterKey, launchWindow, startDriver, type Driver, type WindowSession } from './webDriver';

const haveDriver = hasProgram('WebKitWebDriver') && hasProgram('Xvfb');
if (!haveDriver) console.warn('window suite skipped: WebKitWebDriver or Xvfb is not installed');

const title = '^Vellumora Vurevo$';
const projectName = 'Window walk';

describe.skipIf(!haveDriver)('the desktop window, launch after launch', () => {
  let x: XDisplay;
  let keyring: KeyringRun;
  let platform: PlatformRun;
  let driver: Driver;
  let root: string;
  let env: NodeJS.ProcessEnv;
  let session: WindowSession | undefined;

  beforeAll(async () => {
    x = await startDisplay();
    keyring = await startKeyring();
    platform = await startPlatform();
    root = mkdtempSync(join(tmpdir(), 'vz-window-'));
    mkdirSync(join(root, 'home'));
    mkdirSync(join(root, 'tmp'));
    env = {
      PATH: process.env.PATH,
      HOME: join(root, 'home'),
      TMPDIR: join(root, 'tmp'),
      DISPLAY: x.display,
      NO_COLOR: '1',
      ...keyring.env,
      VZ_PLATFORM_API_ORIGIN: platform.origin,
    };
    driver = await startDriver(env);
  });

  afterAll(async () => {
    await session?.end();
    await driver?.stop();
    await platform?.close();
    await keyring?.stop();
    await x?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  /** Launches the program (the page ready in its window). */
  async function launch(): Promise<WindowSession> {
    session = await launchWindow(driver);
    return session;
  }

  /** The window as the X server shows it, into test-output. */
  function shoot(name: string): void {
    mkdirSync(screenshotDir, { recursive: true });
    captureWindow(x.display, findWindow(x.display, title), join(screenshotDir, `${name}.png`));
  }

  /** Waits until a project is open and its canvas ready (the opening overlay gone). */
  async function canvasReady(window: WindowSession): Promise<void> {
    await window.waitFor('[data-testid="zezaze-canvas"]');
    await waitFor('the canvas to be ready', () =>
      window.inPage<boolean>(`const p = useProjectStore.getState(); return !!p.currentProjectId && !p.isOpeningProject;`),
    );
  }

  /** Opens the walk's project from My projects. */
  async function openWalkProject(window: WindowSession): Promise<void> {
    await window.click('[data-testid="home-my-projects"]');
    await window.waitFor('[data-testid="project-card"]');
    await window.execute(
      `[...document.querySelectorAll('[data-testid="project-card"]')].find((c) => c.textContent.includes(arguments[0])).click();`,
      projectName,
    );
    await canvasReady(window);
  }

  /** Closes the window with its own close button, as a user does, and waits for the program to end. */
  async function closeWindow(): Promise<void> {
    const running = session!;
    await running.click('[data-testid="window-close"]');
    await waitFor('the program to end', () => findWindow(x.display, title) === '');
    await running.end();
    session = undefined;
  }

  it('opens its window with the page inside the host, the wizard on the first start', async () => {
    const window = await launch();
    expect(await window.execute<string>('return window.__VZ_HOST__.mode;')).toBe('window');
    expect(await window.rect()).toMatchObject({ width: 1280, height: 800 });
    await window.waitFor('[data-testid="onboarding-wizard"]');
    shoot('window-suite-first-start');
  });

  it('keeps the wizard closed with its X through a relaunch, with nothing kept by the web view', async () => {
    await session!.click('[data-testid="onboarding-close"]');
    await waitFor('the wizard to close', async () => (await session!.count('[data-testid="onboarding-wizard"]')) === 0);
    await closeWindow();

    const window = await launch();
    await window.waitFor('[data-testid="home-new-project"]');
    expect(await window.count('[data-testid="onboarding-wizard"]')).toBe(0);
    // The web view keeps no storage of its own: what the page keeps is the host's.
    const kept = spawnSync('find', [env.HOME!, '-name', '*.localstorage'], { encoding: 'utf8' }).stdout.trim();
    expect(kept).toBe('');
    shoot('window-suite-relaunched');
  });

  it('keeps a project with its nodes through a relaunch', async () => {
    const window = session!;
    await window.click('[data-testid="home-new-project"]');
    await window.type('[data-testid="project-name-input"]', `${projectName}${enterKey}`);
    await canvasReady(window);
    const ids = await window.inPage<string[]>(
      `const add = (type, at) => useZezazeStore.getState().addNode(type, at);
       return [add('textNode', { x: 100, y: 100 }), add('imageNode', { x: 500, y: 100 })];`,
    );
    expect(ids).toHaveLength(2);
    await closeWindow();

    const next = await launch();
    await openWalkProject(next);
    const shown = await waitFor('the reopened nodes', () =>
      next.inPage<string[] | null>(`const ids = useZezazeStore.getState().nodes.map((n) => n.id); return ids.length ? ids : null;`),
    );
    expect([...shown].sort()).toEqual([...ids].sort());
  });

  it('runs a generation on the loopback platform and shows its result', async () => {
    const window = session!;
    await window.inPage(
      `const settings = useSettingsStore.getState();
       settings.addProviderApiKey('quorin', 'main', 'loopback-key');
       const entry = useSettingsStore.getState().apiKeys.quorin.at(-1);
       useSettingsStore.getState().setActiveProviderApiKey('quorin', entry.id);
       return null;`,
    );
    const nodeId = await window.inPage<string>(
      `const id = useZezazeStore.getState().nodes.find((n) => n.type === 'imageNode').id;
       const flow = mountedFlow();
       const node = flow.getInternalNode(id);
       await flow.setCenter(node.internals.positionAbsolute.x + 160, node.internals.positionAbsolute.y + 160, { zoom: 1, duration: 0 });
       return id;`,
    );
    const node = `.react-flow__node[data-id="${nodeId}"]`;
    await window.type(`${node} [data-testid="prompt-editor"]`, 'a lighthouse in the window');
    await window.click(`${node} [data-testid="generate-button"]`);
    await window.click('[data-testid="generation-confirm-submit"]');
    await waitFor('the submission', () => platform.issued.length > 0);
    const png = spawnSync('convert', ['-size', '64x48', 'xc:#cc3322', 'png:-']).stdout;
    platform.files.set('window.png', png);
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/window.png`, cost: 0.4 });
    const result = await waitFor('the image in its result node', () =>
      window.inPage<{ id: string; image: string } | null>(
        `const result = useZezazeStore.getState().nodes.find((n) => n.data.generationSourceNodeId === arguments[0]);
         return result && result.data.isGenerating === false && String(result.data.imageUrl).startsWith('asset:') ? { id: result.id, image: result.data.imageUrl } : null;`,
        nodeId,
      ),
    );
    expect(result.image).toMatch(/^asset:/);
    expect(JSON.stringify(platform.submissions())).toContain('a lighthouse in the window');
    // Shown: the stored picture drawn in its card.
    await window.inPage(
      `const flow = mountedFlow();
       const node = flow.getInternalNode(arguments[0]);
       await flow.setCenter(node.internals.positionAbsolute.x + 150, node.internals.positionAbsolute.y + 150, { zoom: 1, duration: 0 });
       return null;`,
      result.id,
    );
    await waitFor('the picture drawn in the result card', () =>
      window.execute<boolean>(
        `const img = document.querySelector('.react-flow__node[data-id="' + arguments[0] + '"] [data-testid="result-image"] img, .react-flow__node[data-id="' + arguments[0] + '"] img[data-testid="result-image"]');
         return !!img && img.complete && img.naturalWidth === 64;`,
        result.id,
      ),
    );
    shoot('window-suite-generation');
  });

  it('resizes from its edges and corners with the pointer, never below 960 x 600', async () => {
    const id = findWindow(x.display, title);
    // One xdotool run for the whole drag: while the window manager moves or resizes the window, other clients'
    // requests may wait for it, so nothing else may ask the X server anything until the button is up. The pause
    // after the press lets the page's request to move the window reach the host first.
    const drag = (fromX: number, fromY: number, byX: number, byY: number) =>
      spawnSync('xdotool', ['mousemove', String(fromX), String(fromY), 'mousedown', '1', 'sleep', '0.4',
        'mousemove', String(fromX + Math.sign(byX) * 10), String(fromY + Math.sign(byY) * 10), 'sleep', '0.2',
        'mousemove', String(fromX + byX), String(fromY + byY), 'sleep', '0.2', 'mouseup', '1'],
        { env: { ...process.env, DISPLAY: x.display }, timeout: 30_000 });
    const start = windowGeometry(x.display, id);
    drag(start.x + start.width - 2, start.y + start.height / 2, 150, 0);
    const wider = await waitFor('the window to widen', () => {
      const now = windowGeometry(x.display, id);
      return now.width === start.width + 150 ? now : null;
    });
    expect(wider.height).toBe(start.height);
    expect(await waitFor('the page to follow', async () => ((await session!.execute<number>('return window.innerWidth;')) === wider.width ? true : null))).toBe(true);
    drag(wider.x + wider.width - 2, wider.y + wider.height - 2, -900, -700);
    const smallest = await waitFor('the window at its smallest', () => {
      const now = windowGeometry(x.display, id);
      return now.width === 960 && now.height === 600 ? now : null;
    });
    drag(smallest.x + 1, smallest.y + 1, -100, -50);
    const fromTopLeft = await waitFor('the window grown from its top left corner', () => {
      const now = windowGeometry(x.display, id);
      return now.width === 1060 && now.height === 650 ? now : null;
    });
    expect(fromTopLeft.x).toBe(smallest.x - 100);
    // The title bar still drags the window, and maximise and restore still work.
    drag(fromTopLeft.x + 300, fromTopLeft.y + 22, 120, 80);
    const moved = await waitFor('the window dragged by its title bar', () => {
      const now = windowGeometry(x.display, id);
      return now.x === fromTopLeft.x + 120 && now.y === fromTopLeft.y + 80 ? now : null;
    });
    expect([moved.width, moved.height]).toEqual([1060, 650]);
    await session!.click('[data-testid="window-maximize"]');
    await waitFor('the maximised window', () => windowGeometry(x.display, id).width === 1600);
    await session!.click('[data-testid="window-maximize"]');
    await waitFor('the restored window', () => windowGeometry(x.display, id).width === 1060);
  });

  it('closes by Alt+F4 as by its close button, keeping what changed a moment before', async () => {
    const window = session!;
    const id = findWindow(x.display, title);
    // A note added and the theme switched, then Alt+F4 at once: sooner than the page's save and its kept items
    // would go to the host by themselves.
    const noteId = await window.inPage<string>(`return useZezazeStore.getState().addNode('textNode', { x: 900, y: 120 });`);
    await window.click('[data-testid="rail-theme"]');
    x11(x.display, 'xdotool', ['windowactivate', '--sync', id, 'key', 'alt+F4']);
    await waitFor('the program to end', () => findWindow(x.display, title) === '');
    await window.end();
    session = undefined;

    const next = await launch();
    expect(await next.execute<boolean>(`return document.documentElement.classList.contains('dark');`)).toBe(false);
    await openWalkProject(next);
    await waitFor('the note added before Alt+F4', () =>
      next.inPage<boolean>(`return useZezazeStore.getState().nodes.some((n) => n.id === arguments[0]);`, noteId),
    );
  });

  it('raises the running window when launched again, and starts no second host', async () => {
    const id = findWindow(x.display, title);
    // Another window takes the focus, as the user works elsewhere.
    const other = spawn('xmessage', ['-geometry', '300x100+10+10', 'elsewhere'], { env: { ...process.env, DISPLAY: x.display }, stdio: 'ignore' });
    await waitFor('the other window to take the focus', () => {
      const active = x11(x.display, 'xdotool', ['getactivewindow']).trim();
      if (active && active !== id) return true;
      x11(x.display, 'xdotool', ['search', '--name', '^xmessage$', 'windowactivate']);
      return false;
    });
    const second = spawn(hostBinary, [], { env, stdio: 'ignore' });
    expect(await exited(second)).toBe(0);
    await waitFor('the running window to be raised and focused', () => x11(x.display, 'xdotool', ['getactivewindow']).trim() === id);
    expect(x11(x.display, 'xdotool', ['search', '--onlyvisible', '--name', title]).trim().split('\n')).toEqual([id]);
    expect(await session!.execute<boolean>('return document.hasFocus();')).toBe(true);
    other.kill();

    // A served host on the same data beside the window refuses, and says why.
    const served = spawnSync(hostBinary, ['--serve'], { env, encoding: 'utf8', timeout: 60_000 });
    expect(served.status).toBe(1);
    expect(served.stdout).toBe('');
    expect(served.stderr).toContain('is open in its window for this user; close it before serving the same data with --serve');
  });

  it('takes no WebDriver session when not started for it', async () => {
    await closeWindow();
    // Far longer than a session takes to start (about a second here); the program runs, the driver waits in vain.
    expect(await admitsSessionWithoutAsking(driver, 15_000)).toBe(false);
    const id = await waitFor('the window started without --automation', () => findWindow(x.display, title));
    const pid = Number(x11(x.display, 'xdotool', ['getwindowpid', id]).trim());
    expect(pid).toBeGreaterThan(0);
    process.kill(pid, 'SIGTERM');
    await waitFor('that program to end', () => findWindow(x.display, title) === '');
  });
});
