// The 3D director and the shot bridge against the served host in Chromium's
// software WebGL: a new node's hint, posing read back from the live bones,
// the editor's own undo, export of the framed view as a connected image node,
// the closed node's picture and a reload; a bridge's prompt written into its
// row as one undo step, its still draft, and the grid kept in step with the
// selected rows. One browser runs in Chinese with the dark theme, one in
// English with the light.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart, ipc } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { canvasEdges, canvasNodes, canvasReady, clickNode, inPage, nodeElement } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { storedState } from './support/pageStorage';

let host: HostRun;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host?.stop();
});

const call = ipc;

async function newProject(page: Page, name: string): Promise<string> {
  await page.click('[data-testid="home-new-project"]');
  await page.fill('[data-testid="project-name-input"]', name);
  await page.keyboard.press('Enter');
  return canvasReady(page);
}

async function setTheme(page: Page, dark: boolean): Promise<void> {
  const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
  if ((await isDark()) !== dark) await page.click('[data-testid="rail-theme"]');
  await waitFor('the theme', async () => (await isDark()) === dark);
}

const addNode = (page: Page, type: string, x: number, data: Record<string, unknown> = {}) =>
  inPage<string>(page, `return useZezazeStore.getState().addNode(${JSON.stringify(type)}, { x: ${x}, y: 120 }, ${JSON.stringify(data)});`);
const nodeData = async (page: Page, id: string) => (await canvasNodes(page)).find((n) => n.id === id)?.data;
const actorsOf = async (page: Page, id: string) => ((await nodeData(page, id))?.actors ?? []) as { id: string; name: string; pose?: string; jointRotations?: Record<string, number[]> }[];

/** The bone's turn away from rest, as an axis and an angle in degrees. */
async function boneTurn(page: Page, actorId: string, bone: string) {
  return inPage<{ axis: number[]; degrees: number } | null>(
    page,
    `const { director3dAutomation } = await import('/assets/automation.js');
     const r = director3dAutomation.boneRotation(${JSON.stringify(actorId)}, ${JSON.stringify(bone)});
     if (!r) return null;
     const [ax, ay, az, aw] = r.rest; const [bx, by, bz, bw] = r.current;
     // conjugate(rest) * current
     const x = aw * bx - ax * bw - ay * bz + az * by;
     const y = aw * by + ax * bz - ay * bw - az * bx;
     const z = aw * bz - ax * by + ay * bx - az * bw;
     const w = aw * bw + ax * bx + ay * by + az * bz;
     const s = Math.hypot(x, y, z) || 1;
     return { axis: [x / s, y / s, z / s].map((v) => Math.round(v * 1000) / 1000), degrees: Math.round((2 * Math.atan2(Math.hypot(x, y, z), w) * 180) / Math.PI) };`,
  );
}

const viewPixels = (page: Page) => page.locator('[data-testid="director3d-view-canvas"]').screenshot();

async function openEditor(page: Page, id: string) {
  await clickNode(page, id);
  await nodeElement(page, id).locator('[data-testid="director3d-edit"]').click();
  await page.waitForSelector('[data-testid="director3d-view-canvas"]');
}

describe('3D director in Chinese, dark theme', () => {
  let browser: BrowserRun;
  const page = () => browser.page;

  beforeAll(async () => {
    await freshStart(host);
    browser = await openBrowser({ languages: 'zh-CN', colorScheme: 'dark' });
    await openApp(page(), host);
    await newProject(page(), '导演台');
    await setTheme(page(), true);
  });
  afterAll(async () => browser?.close());

  it('draws with SwiftShader WebGL', async () => {
    const renderer = await page().evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl2');
      const info = gl?.getExtension('WEBGL_debug_renderer_info');
      return gl && info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    });
    expect(renderer).toMatch(/SwiftShader/i);
  });

  it('poses a figure, undoes in the editor and exports the framed view', async () => {
    const id = await addNode(page(), 'director3dNode', 100);
    const node = nodeElement(page(), id);
    expect(await node.locator('[data-testid="director3d-node-empty"]').innerText()).toBe('点击「添加人物」开始');
    expect(await node.locator('[data-testid="director3d-node-title"]').innerText()).toBe('3D 导演台');
    const canvasSteps = await inPage<number>(page(), 'return useZezazeStore.getState().history.past.length;');

    await openEditor(page(), id);
    await page().click('[data-testid="director3d-add-model"]');
    await page().click('[data-testid="director3d-add-male"]');
    const [actor] = await waitFor('the actor', async () => {
      const list = await actorsOf(page(), id);
      return list.length === 1 ? list : undefined;
    });
    expect(actor!.name).toBe('男1');
    await waitFor('the live figure', () => boneTurn(page(), actor!.id, 'LeftArm'));
    const before = await viewPixels(page());

    await page().click('[data-testid="director3d-tab-pose"]');
    await page().click('[data-testid="director3d-pose-idle"]');
    await waitFor('the idle pose', async () => (await actorsOf(page(), id))[0]?.pose === 'idle');
    const turn = await waitFor('the arm turned', async () => {
      const t = await boneTurn(page(), actor!.id, 'LeftArm');
      return t && t.degrees === 80 ? t : undefined;
    });
    expect(turn.axis).toEqual([1, 0, 0]);
    await waitFor('new pixels', async () => !(await viewPixels(page())).equals(before));

    // Ctrl+Z in the name field edits text only; outside it the scene, never the canvas.
    await page().click('[data-testid="director3d-tab-character"]');
    await page().click('[data-testid="director3d-name-input"]');
    await page().keyboard.type('X');
    await page().keyboard.press('Control+z');
    expect((await actorsOf(page(), id))[0]?.pose).toBe('idle');
    await page().locator('[data-testid="director3d-name-input"]').blur();
    if ((await actorsOf(page(), id))[0]?.name !== '男1') {
      await page().keyboard.press('Control+z');
      await waitFor('the name undone', async () => (await actorsOf(page(), id))[0]?.name === '男1');
    }
    await page().keyboard.press('Control+z');
    await waitFor('the pose undone', async () => {
      const list = await actorsOf(page(), id);
      return list.length === 1 && list[0]!.pose === undefined;
    });
    expect(await inPage<number>(page(), 'return useZezazeStore.getState().history.past.length;')).toBe(canvasSteps);
    expect((await canvasNodes(page())).some((n) => n.id === id)).toBe(true);
    await page().keyboard.press('Control+y');
    await waitFor('the pose redone', async () => (await actorsOf(page(), id))[0]?.pose === 'idle');

    const view = await page().evaluate(() => {
      const c = document.querySelector('[data-testid="director3d-view-canvas"]') as HTMLCanvasElement;
      return { width: c.width, height: c.height };
    });
    await page().click('[data-testid="director3d-ratio-9:16"]');
    await page().click('[data-testid="director3d-export"]');
    await page().waitForSelector('[data-testid="director3d-editor"]', { state: 'detached' });
    const exported = await waitFor('the exported image', async () => (await canvasNodes(page())).find((n) => n.type === 'exportImageNode'));
    expect(exported.data.aspectRatio).toBe('9:16');
    expect((await canvasEdges(page())).some((e) => e.source === id && e.target === exported.id)).toBe(true);
    const path = await call<string>(page(), 'resolve_asset_path', { assetId: String(exported.data.imageUrl).replace(/^asset:/, '') }).catch(() => String(exported.data.imageUrl));
    expect(path).toMatch(/director3d/);
    const info = await call<{ width: number; height: number }>(page(), 'inspect_local_image', { source: exported.data.imageUrl });
    const cropWidth = Math.round(view.height * (9 / 16));
    expect([info.width, info.height]).toEqual([cropWidth, view.height]);
    await screenshot(page(), 'director3d-export-dark');
  });
});

describe('3D director and shot bridge in English, light theme', () => {
  let browser: BrowserRun;
  const page = () => browser.page;
  let projectId = '';

  beforeAll(async () => {
    await freshStart(host);
    browser = await openBrowser({ languages: 'en-US', colorScheme: 'light' });
    await openApp(page(), host);
    projectId = await newProject(page(), 'Director');
    await setTheme(page(), false);
  });
  afterAll(async () => browser?.close());

  it('shows the picture once closed and keeps scene, camera, picture and presets over a reload', async () => {
    const id = await addNode(page(), 'director3dNode', 100);
    expect(await nodeElement(page(), id).locator('[data-testid="director3d-node-empty"]').innerText()).toBe('Click Add Character to start');
    await openEditor(page(), id);
    await page().click('[data-testid="director3d-add-model"]');
    await page().click('[data-testid="director3d-add-female"]');
    await waitFor('the camera written', async () => Array.isArray((await nodeData(page(), id))?.cameraPosition));
    await page().click('[data-testid="director3d-tab-joint"]');
    await page().click('[data-testid="director3d-save-preset"]');
    await page().fill('[data-testid="director3d-save-preset-name"]', ' Rest ');
    await page().keyboard.press('Enter');
    await page().waitForSelector('[data-testid="director3d-save-preset-dialog"]', { state: 'detached' });
    await page().click('[data-testid="director3d-back"]');
    await page().waitForSelector('[data-testid="director3d-editor"]', { state: 'detached' });
    await nodeElement(page(), id).locator('[data-testid="director3d-node-snapshot"]').waitFor();
    const saved = await nodeData(page(), id);
    expect(String(saved?.previewSnapshot)).toMatch(/^data:image\/png/);

    await waitFor('the save', async () => {
      const record = await call<{ nodesJson?: string }>(page(), 'get_project_record', { projectId });
      return record.nodesJson?.includes('previewSnapshot') ? true : undefined;
    });
    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    await inPage(page(), `await useProjectStore.getState().openProject(${JSON.stringify(projectId)});`);
    await canvasReady(page());
    const reloaded = await waitFor('the node', async () => nodeData(page(), id));
    expect(reloaded.actors).toEqual(saved?.actors);
    expect(reloaded.cameraPosition).toEqual(saved?.cameraPosition);
    expect(reloaded.previewSnapshot).toBe(saved?.previewSnapshot);
    const presetNames = async () => ((await storedState<{ customPresets: { name: string }[] }>(host, 'director3d-pose-presets')).customPresets ?? []).map((p) => p.name);
    await expect.poll(presetNames).toEqual(['Rest']);
    await screenshot(page(), 'director3d-closed-light');
  });

  it('moves a figure and its label together under the gizmo, and writes the camera while orbiting and where it rests', async () => {
    const id = await addNode(page(), 'director3dNode', 420);
    await openEditor(page(), id);
    await page().click('[data-testid="director3d-add-model"]');
    await page().click('[data-testid="director3d-add-female"]');
    await page().locator('[data-testid="director3d-actor-row"]').first().click();
    const atRest = await waitFor('the camera written', async () => (await nodeData(page(), id))?.cameraPosition as number[] | undefined);
    const box = (await page().locator('[data-testid="director3d-view-canvas"]').boundingBox())!;
    const label = page().locator('.director3d-label').first();
    const labelX = async () => (await label.boundingBox())!.x;
    const labelBefore = await labelX();
    await page().waitForTimeout(300);
    const pixelsBefore = await viewPixels(page());
    const placeOf = async () => ((await nodeData(page(), id))?.actors as { position: number[] }[])[0]!.position;

    // The centre handle sits on the figure's turning point, 0.9 above its feet at the origin, seen from (5, 5, 5) with a
    // 50 degree view; it moves the figure in the view's plane, so the figure and its label follow the pointer.
    const lift = 0.9;
    const grip = { x: box.x + box.width / 2, y: box.y + box.height / 2 - ((Math.SQRT2 * lift) / ((15 - lift) * Math.tan((25 * Math.PI) / 180))) * (box.height / 2) };
    await page().mouse.move(grip.x, grip.y);
    await page().mouse.down();
    await page().mouse.move(grip.x + 40, grip.y);
    await waitFor('the drag written', async () => ((await placeOf())[0]! > 0 ? true : undefined));
    await page().waitForTimeout(300);
    // One move, one frame: the frame that wrote the place drew the label there too (its own height sees it shift a
    // little less than the grip).
    expect(Math.abs((await labelX()) - labelBefore - 40)).toBeLessThan(8);
    await page().mouse.up();
    await page().keyboard.press('Control+z');
    await waitFor('the drag undone in one step', async () => ((await placeOf()).every((v) => v === 0) ? true : undefined));
    await waitFor('the label back', async () => (Math.abs((await labelX()) - labelBefore) < 2 ? true : undefined));
    await waitFor('the view as before the drag', async () => ((await viewPixels(page())).equals(pixelsBefore) ? true : undefined));
    const automation = <T>(call: string) => inPage<T>(page(), `const { director3dAutomation } = await import('/assets/automation.js'); return director3dAutomation.${call};`);
    // A frame after an actor change draws the shadow map again; an orbit's frames draw with the one they have.
    const callsAfterChange = (await automation<{ calls: number }>('editorLastFrame()')).calls;

    const liveCamera = () => automation<{ position: number[]; quaternion: number[] }>('editorCamera()');
    await page().mouse.move(box.x + 40, box.y + 40);
    await page().mouse.down();
    for (let step = 1; step <= 10; step++) {
      await page().mouse.move(box.x + 40 + 12 * step, box.y + 40 + 2 * step);
      await page().waitForTimeout(40);
    }
    const whileMoving = (await nodeData(page(), id))?.cameraPosition as number[];
    expect(whileMoving).not.toEqual(atRest);
    expect((await automation<{ calls: number }>('editorLastFrame()')).calls).toBeLessThan(callsAfterChange);
    // Two last moves within one camera write's spacing: where the camera comes to rest is written once frames stop.
    await page().mouse.move(box.x + 40 + 130, box.y + 70);
    await page().waitForTimeout(50);
    await page().mouse.move(box.x + 40 + 140, box.y + 72);
    await page().mouse.up();
    await waitFor('the resting camera written', async () => {
      const [stored, live] = [await nodeData(page(), id), await liveCamera()];
      const near = (a: unknown, b: number[]) => Array.isArray(a) && a.every((v, i) => Math.abs(v - b[i]!) < 1e-6);
      return near(stored?.cameraPosition, live.position) && near(stored?.cameraQuaternion, live.quaternion) ? true : undefined;
    });
    await page().click('[data-testid="director3d-back"]');
  });

  it('writes a typed prompt into the row as one undo step and makes a still draft', async () => {
    await inPage(page(), 'useZezazeStore.getState().clearZezaze();');
    const rows = [{ id: 'r1', shotNumber: '2', imagePrompt: '', videoPrompt: '', durationSeconds: 6 }];
    const tableId = await addNode(page(), 'storyboardWorkbenchNode', 100, { activeRevisionId: 'rev', revisions: [{ id: 'rev', status: 'draft', rows }], productionByRowId: {} });
    const bridgeId = await addNode(page(), 'shotBridgeNode', 700, { workbenchNodeId: tableId, workbenchRevisionId: 'rev', shotRowId: 'r1', shotNumber: '2' });
    const bridge = nodeElement(page(), bridgeId);
    expect(await bridge.locator('[data-testid="shot-bridge-title"]').innerText()).toBe('Shot 2');
    await bridge.locator('[data-testid="shot-bridge-toggle-imagePrompt"]').click();
    await bridge.locator('[data-testid="shot-bridge-imagePrompt"]').click();
    await page().keyboard.type('a red door', { delay: 30 });
    const rowPrompt = async () => ((await nodeData(page(), tableId))?.revisions as { rows: { imagePrompt: string }[] }[])[0]!.rows[0]!.imagePrompt;
    await waitFor('the row written', async () => (await rowPrompt()) === 'a red door');
    await bridge.locator('[data-testid="shot-bridge-imagePrompt"]').blur();
    await page().keyboard.press('Control+z');
    await waitFor('both reverted', async () => (await rowPrompt()) === '' && (await nodeData(page(), bridgeId))?.imagePrompt === '');

    await bridge.locator('[data-testid="shot-bridge-create-still"]').click();
    const still = await waitFor('the still draft', async () => (await canvasNodes(page())).find((n) => n.type === 'imageNode'));
    expect(still.data.displayName).toBe('Shot 2 single-frame draft');
    expect((await canvasEdges(page())).find((e) => e.source === bridgeId && e.target === still.id)?.roles).toContain('shot-bridge-to-image-prompt');
    const status = await waitFor('ready', async () => ((await nodeData(page(), tableId))?.productionByRowId as Record<string, { status: string }> | undefined)?.r1?.status);
    expect(status).toBe('ready');
  });

  it('re-derives the grid only when a selected row changes', async () => {
    await inPage(page(), 'useZezazeStore.getState().clearZezaze();');
    const rows = [
      { id: 'r1', shotNumber: '1', visualDescription: 'dawn' },
      { id: 'r2', shotNumber: '2', visualDescription: 'noon' },
      { id: 'r3', shotNumber: '3', visualDescription: 'dusk' },
    ];
    const tableId = await addNode(page(), 'storyboardWorkbenchNode', 100, { activeRevisionId: 'rev', revisions: [{ id: 'rev', status: 'draft', rows }], productionByRowId: {} });
    const bridgeId = await addNode(page(), 'shotBridgeNode', 700, { workbenchNodeId: tableId, workbenchRevisionId: 'rev', isStoryboardBridge: true, shotRowIds: ['r1', 'r2'] });
    await nodeElement(page(), bridgeId).locator('[data-testid="shot-bridge-create-storyboard"]').click();
    const grid = await waitFor('the grid', async () => (await canvasNodes(page())).find((n) => n.type === 'storyboardGenNode' && Array.isArray(n.data.frames) && n.data.frames.length === 2));
    const descriptions = async () => ((await nodeData(page(), grid.id))?.frames as { description: string }[]).map((f) => f.description);
    expect(await descriptions()).toEqual(['画面：dawn', '画面：noon']);
    const setVisual = (rowId: string, text: string) =>
      inPage(
        page(),
        `const s = useZezazeStore.getState(); const t = s.nodes.find((n) => n.id === ${JSON.stringify(tableId)});
         const revisions = t.data.revisions.map((r) => ({ ...r, rows: r.rows.map((row) => row.id === ${JSON.stringify(rowId)} ? { ...row, visualDescription: ${JSON.stringify(text)} } : row) }));
         s.updateNodeData(t.id, { revisions });`,
      );
    // The grid node's record stays the very same object while nothing it derives from changes.
    const gridExpr = `useZezazeStore.getState().nodes.find((n) => n.id === ${JSON.stringify(grid.id)})`;
    await inPage(page(), `window.__vzGrid = ${gridExpr};`);
    await setVisual('r3', 'night');
    await new Promise((done) => setTimeout(done, 300));
    expect(await inPage<boolean>(page(), `return ${gridExpr} === window.__vzGrid;`)).toBe(true);
    await setVisual('r2', 'rain');
    await waitFor('the grid re-derived', async () => (await descriptions())[1] === '画面：rain');
    expect(await descriptions()).toEqual(['画面：dawn', '画面：rain']);
  });
});

describe('3D director previews', () => {
  let browser: BrowserRun;
  const page = () => browser.page;

  beforeAll(async () => {
    await freshStart(host);
    browser = await openBrowser({ languages: 'en-US', colorScheme: 'dark' });
    await openApp(page(), host);
    await newProject(page(), 'Previews');
  });
  afterAll(async () => browser?.close());

  /** How many preview canvases hold a picture (more than one colour). */
  const drawnPreviews = () =>
    page().evaluate(() =>
      [...document.querySelectorAll('[data-testid="director3d-node-preview"]')].filter((el) => {
        const c = el as HTMLCanvasElement;
        if (!c.width || !c.height) return false;
        const px = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
        for (let i = 4; i < px.length; i += 4) if (px[i] !== px[0] || px[i + 1] !== px[1] || px[i + 2] !== px[2]) return true;
        return false;
      }).length,
    );
  const previews = <T>(expr: string) => inPage<T>(page(), `const { director3dAutomation } = await import('/assets/automation.js'); const p = await director3dAutomation.previews(); ${expr}`);

  // Each preview used to hold a WebGL context of its own, and past the browser's limit (about 16) previews went blank.
  it('draws twenty previews through one context, survives losing it and draws nothing while idle', async () => {
    for (let i = 0; i < 20; i++) {
      const actors = [{ id: `a${i}`, name: 'c', shape: i % 2 ? 'cube' : 'male', color: '#d94a7b', position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] }];
      await inPage(page(), `useZezazeStore.getState().addNode('director3dNode', { x: ${(i % 5) * 420}, y: ${Math.floor(i / 5) * 300} }, ${JSON.stringify({ actors })});`);
    }
    // Every node in view, so every preview is on the page.
    await inPage(page(), `const { mountedFlow } = await import('/assets/automation.js'); await mountedFlow()?.setViewport({ x: 20, y: 20, zoom: 0.5 });`);
    await waitFor('twenty drawn previews', async () => ((await drawnPreviews()) === 20 ? true : undefined));
    await screenshot(page(), 'director3d-previews');
    const idle = await previews<number>('return p.drawCount;');
    await new Promise((done) => setTimeout(done, 1000));
    expect(await previews<number>('return p.drawCount;')).toBe(idle);

    await previews('p.contextLoss.lose();');
    await new Promise((done) => setTimeout(done, 300));
    expect(await drawnPreviews()).toBe(20);
    await previews('p.contextLoss.restore();');
    await waitFor('drawn again', async () => ((await previews<number>('return p.drawCount;')) >= idle + 20 ? true : undefined));
    expect(await drawnPreviews()).toBe(20);
  });

  it('keeps the last picture when the editor closes without a drawn view', async () => {
    await inPage(page(), 'useZezazeStore.getState().clearZezaze();');
    const id = await addNode(page(), 'director3dNode', 100);
    await openEditor(page(), id);
    await page().click('[data-testid="director3d-add-model"]');
    await page().click('[data-testid="director3d-add-cube"]');
    await page().click('[data-testid="director3d-back"]');
    const good = await waitFor('the picture', async () => (await nodeData(page(), id))?.previewSnapshot as string | undefined);
    await openEditor(page(), id);
    await page().evaluate(() => {
      const c = document.querySelector('[data-testid="director3d-view-canvas"]') as HTMLCanvasElement;
      (c.getContext('webgl2') ?? c.getContext('webgl'))?.getExtension('WEBGL_lose_context')?.loseContext();
    });
    await page().click('[data-testid="director3d-back"]');
    await page().waitForSelector('[data-testid="director3d-editor"]', { state: 'detached' });
    expect((await nodeData(page(), id))?.previewSnapshot).toBe(good);
  });
});
