// The canvas as a new user meets it, in Chinese with the dark theme and in
// English with the light one, against the loopback platform (which also stands
// in for an update host that has neither a manifest nor a policy file): the
// wizard leaves no settings dialog behind and the start logs no error; a
// reference image without an image host is refused before the price; nodes
// added by the user, by a generation and by a media tool land where they can
// be seen, results right of their source with their edges clear of other
// nodes (the view moves by the least distance to one it has no room for);
// tool results on generated media keep their export edge; progress stays
// inside its result node, which keeps its size when the picture comes; a
// double click opens the image viewer; one charge reads the same on the node,
// in its details and in both panels; a failed job shows no processing time;
// the settings dialog and the 3D editor sit where they should.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';

import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ipc } from './support/app';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasEdges, canvasNodes, canvasReady, clickNode, flowPointOf, inPage, nodeElement, pngBytes, viewAtRest } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { clearPageItems, seedPageItems, storeRecord } from './support/pageStorage';
import { startKeyring, type KeyringRun } from './support/keyring';
import { startPlatform, type PlatformRun } from './support/platform';

let host: HostRun;
let platform: PlatformRun;
let keyring: KeyringRun;

beforeAll(async () => {
  platform = await startPlatform();
  keyring = await startKeyring();
  // No object store: reference images cannot be uploaded. The update host answers 404 for everything.
  host = await startHost({ env: { ...keyring.env, VZ_PLATFORM_API_ORIGIN: platform.origin, VZ_UPDATE_HOST: platform.origin } });
});

afterAll(async () => {
  await host?.stop();
  await keyring?.stop();
  await platform?.close();
});

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const inside = (inner: Box, outer: Box, slack = 0.5) =>
  inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.width <= outer.x + outer.width + slack && inner.y + inner.height <= outer.y + outer.height + slack;
const apart = (a: Box, b: Box) => a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;

async function boxOf(locator: Locator): Promise<Box> {
  const box = await locator.boundingBox();
  if (!box) throw new Error('not shown');
  return box;
}

/** The room placement keeps between a node and the canvas's edges or the minimap. */
const clearance = 12;

/** Whether a box lies inside the canvas and clear of the minimap and the controls, by the clearance. */
const seenClear = (box: Box, canvas: Box, controls: Box) =>
  inside(box, { x: canvas.x + clearance, y: canvas.y + clearance, width: canvas.width - 2 * clearance, height: canvas.height - 2 * clearance }) &&
  apart(box, { x: controls.x - clearance, y: controls.y - clearance, width: controls.width + 2 * clearance, height: controls.height + 2 * clearance });

const viewportOf = (page: Page) => inPage<{ x: number; y: number; zoom: number }>(page, `return (await import('/assets/automation.js')).mountedFlow().getViewport();`);

/**
 * Whether the view moved no further than a node needed to be seen whole: had it moved 10 px less, the node would
 * not be. No move at all counts as the least.
 */
async function movedLeast(page: Page, before: { x: number; y: number }, id: string): Promise<{ moved: number; least: boolean }> {
  await viewAtRest(page);
  const after = await viewportOf(page);
  const shift = { x: after.x - before.x, y: after.y - before.y };
  const moved = Math.hypot(shift.x, shift.y);
  if (moved < 1) return { moved, least: true };
  const node = await boxOf(nodeElement(page, id));
  const back = { ...node, x: node.x - (shift.x * 10) / moved, y: node.y - (shift.y * 10) / moved };
  const canvas = await boxOf(page.locator('[data-testid="zezaze-canvas"]'));
  const controls = await boxOf(page.locator('[data-testid="viewport-controls"]'));
  return { moved, least: !seenClear(back, canvas, controls) };
}

/** The nodes drawn over some part of an edge's line, its own two ends left out. */
const edgeCoveredBy = (page: Page, edgeId: string) =>
  page.evaluate((id) => {
    const edge = document.querySelector(`[data-testid="rf__edge-${CSS.escape(id)}"]`);
    const path = edge?.querySelector<SVGPathElement>('path.react-flow__edge-path');
    const matrix = path?.getScreenCTM();
    if (!path || !matrix) return ['(no edge drawn)'];
    const length = path.getTotalLength();
    const over = new Set<string>();
    for (let i = 1; i < 24; i++) {
      const p = path.getPointAtLength((length * i) / 24);
      const at = document.elementFromPoint(matrix.a * p.x + matrix.c * p.y + matrix.e, matrix.b * p.x + matrix.d * p.y + matrix.f);
      const node = at?.closest('.react-flow__node')?.getAttribute('data-id');
      if (node) over.add(node);
    }
    return [...over];
  }, edgeId);

/** The one edge from a node to another, with its roles; fails when there is none. */
async function edgeBetween(page: Page, source: string, target: string) {
  const edge = (await canvasEdges(page)).find((e) => e.source === source && e.target === target);
  if (!edge) throw new Error(`no edge from ${source} to ${target}`);
  return edge;
}

/** A result right of its source on screen, the edge between them in sight: behind no other node. */
async function joinedInSight(page: Page, source: string, target: string) {
  const edge = await edgeBetween(page, source, target);
  const [from, to] = [await boxOf(nodeElement(page, source)), await boxOf(nodeElement(page, target))];
  expect(to.x, 'the result lies right of its source').toBeGreaterThanOrEqual(from.x + from.width);
  const covering = (await edgeCoveredBy(page, edge.id)).filter((id) => id !== source && id !== target);
  const nodes = await canvasNodes(page);
  const named = await Promise.all(covering.map(async (id) => `${nodes.find((n) => n.id === id)?.type ?? id} ${JSON.stringify(await nodeElement(page, id).boundingBox())}`));
  expect(named, `nodes drawn over the edge from ${JSON.stringify(from)} to ${JSON.stringify(to)}`).toEqual([]);
  return edge;
}

/** Whether a node lies whole inside the canvas, clear of the minimap and the viewport controls. */
async function seenWhole(page: Page, id: string): Promise<{ node: Box; canvas: Box; controls: Box } | null> {
  const node = await nodeElement(page, id).boundingBox();
  const canvas = await page.locator('[data-testid="zezaze-canvas"]').boundingBox();
  const controls = await page.locator('[data-testid="viewport-controls"]').boundingBox();
  if (!node || !canvas || !controls) return null;
  return inside(node, canvas) && apart(node, controls) ? { node, canvas, controls } : null;
}

const inView = (page: Page, id: string, what: string) =>
  waitFor(`${what} whole in view, clear of the minimap`, async (saw) => {
    const seen = await seenWhole(page, id);
    if (!seen) saw({ node: await nodeElement(page, id).boundingBox(), controls: await page.locator('[data-testid="viewport-controls"]').boundingBox() });
    return seen;
  });

/** A square PNG, as bytes: a result of the ratio the image node asked for. */
const squarePng = (page: Page, color: string) => pngBytes(page, color, { width: 64, height: 64 });

describe.each([
  {
    language: 'zh',
    theme: 'dark',
    hostRefusal: '图床服务未配置',
  },
  {
    language: 'en',
    theme: 'light',
    hostRefusal: 'Image hosting service not configured',
  },
] as const)('the canvas in use in $language with the $theme theme', ({ language, theme, hostRefusal }) => {
  let browser: BrowserRun;
  const page = () => browser.page;
  const errors: string[] = [];
  const answered = new Set<string>();
  const shot = (name: string) => screenshot(page(), `canvas-in-use-${name}-${language}-${theme}`);
  const nodeData = async (id: string) => (await canvasNodes(page())).find((n) => n.id === id)?.data ?? {};
  const resultsOf = async (sourceId: string) => (await canvasNodes(page())).filter((n) => n.data.generationSourceNodeId === sourceId);

  beforeAll(async () => {
    // A new user: no settings stored, so the wizard shows; nor anything of the case before.
    await clearPageItems(host);
    await seedPageItems(host, { i18nextLng: language, 'theme-storage': storeRecord({ theme }) });
    browser = await openBrowser({ colorScheme: theme });
    page().on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    page().on('pageerror', (error) => errors.push(error.message));
    page().on('requestfinished', (request) => {
      const body = request.postData();
      const cmd = body && /"cmd":"([^"]+)"/.exec(body)?.[1];
      if (cmd) answered.add(cmd);
    });
    await openApp(page(), host);
  });

  afterAll(async () => {
    await browser?.close();
  });

  it('guides a new user to the canvas and leaves no settings dialog behind', async () => {
    const wizard = page().locator('[data-testid="onboarding-wizard"]');
    await wizard.waitFor();
    await page().click('[data-testid="onboarding-go-to-settings"]');
    const settings = page().locator('[data-testid="settings-dialog"][data-category="providers"]');
    await settings.waitFor();
    // The dialog's card starts with its own content: no empty band above the category list (only the card's padding).
    const card = await boxOf(settings.locator('xpath=../..'));
    const title = await boxOf(page().locator('[data-testid="settings-dialog"] nav > div').first());
    expect(title.y - card.y).toBeLessThan(28);
    await shot('settings');
    await page().locator('[data-testid="platform-key-list"] > button').last().click();
    await page().fill('[data-testid="platform-key-input"]', `platform-key-${language}`);
    await page().locator('[data-testid="settings-dialog"] h2').first().click();
    // An official provider's key row: one line, its name field left of its key field, the kit's radio button.
    await page().click('[data-testid="providers-tab-custom"]');
    const panel = page().locator('[data-testid^="official-provider-"]').first();
    await panel.locator(':scope > button').last().click();
    const row = panel.locator('[data-testid="official-provider-row"]').first();
    const name = await boxOf(row.locator('input[aria-label]').first());
    const key = await boxOf(row.locator('input[type="password"]').first());
    expect(Math.abs(name.y - key.y)).toBeLessThan(4);
    expect(name.x).toBeLessThan(key.x);
    expect(await row.locator('input[type="radio"]').evaluate((radio) => getComputedStyle(radio).appearance)).toBe('none');
    await shot('official-key-row');
    await page().click('[data-testid="onboarding-resume"]');
    await wizard.waitFor();
    // Back to the guide: the settings dialog it stepped aside for is gone.
    await page().waitForSelector('[data-testid="settings-dialog"]', { state: 'detached' });
    await waitFor('the key step done', async () => !(await page().isDisabled('[data-testid="onboarding-next"]')));
    await page().click('[data-testid="onboarding-next"]');
    await page().click('[data-testid="onboarding-next"]');
    // The first run makes the host's first project (and opens it); the second finds it made.
    const creates = (await page().locator('[data-testid="onboarding-create-project"]').count()) > 0;
    if (creates) await page().click('[data-testid="onboarding-create-project"]');
    await page().locator('[data-testid="onboarding-project-count"]').waitFor();
    await page().click('[data-testid="onboarding-next"]');
    await page().click('[data-testid="onboarding-next"]');
    await wizard.waitFor({ state: 'detached' });
    expect(await page().locator('[data-testid="settings-dialog"]').count()).toBe(0);
    if (!creates) {
      await page().click('[data-testid="home-new-project"]');
      await page().fill('[data-testid="project-name-input"]', `Canvas ${language}`);
      await page().keyboard.press('Enter');
    }
    await canvasReady(page());
    await shot('after-wizard');
  });

  it('starts without an error-level console message while the update host and the policy file are missing', async () => {
    await waitFor('the update check and the policy fetch answered', (saw) => {
      saw([...answered]);
      return answered.has('plugin:updater|check') && answered.has('fetch_remote_chat_model_policy');
    });
    expect(platform.requests.some((r) => r.path.endsWith('/chat-model-policy.json'))).toBe(true);
    // One more round trip through the page, so every message of those answers has been delivered.
    await page().evaluate(() => new Promise((done) => requestAnimationFrame(done)));
    expect(errors).toEqual([]);
  });

  it('refuses a reference image without an image host before the price is shown', async () => {
    const canvas = await boxOf(page().locator('[data-testid="zezaze-canvas"]'));
    const uploadId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('uploadNode', { x: 60, y: 120 });`);
    await nodeElement(page(), uploadId).locator('[data-testid="upload-file-input"]').setInputFiles({ name: `ref-${language}.png`, mimeType: 'image/png', buffer: Buffer.from(await squarePng(page(), '#3388cc')) });
    await waitFor('the uploaded image', async () => String((await nodeData(uploadId)).imageUrl).startsWith('asset:'));
    // Added by a double click near the top of the canvas: still whole in view.
    const nodeId = await addNodeFromMenu(page(), { x: canvas.width / 2, y: 16 }, 'imageNode');
    await inView(page(), nodeId, 'the image node added near the top');
    await inPage(page(), `useZezazeStore.getState().addEdge(${JSON.stringify(uploadId)}, ${JSON.stringify(nodeId)}); return null;`);
    await nodeElement(page(), nodeId).locator('[data-testid="prompt-editor"]').fill(`a night harbour ${language}`);
    const before = platform.submissions().length;
    await nodeElement(page(), nodeId).locator('[data-testid="generate-button"]').click();
    await page().waitForSelector('[data-testid="error-dialog"]');
    expect(await nodeElement(page(), nodeId).locator('[data-testid="node-error"]').innerText()).toBe(hostRefusal);
    expect(await page().locator('[data-testid="generation-confirmation"]').count()).toBe(0);
    expect(platform.submissions().length).toBe(before);
    await shot('image-host');
    await page().keyboard.press('Escape');
    await page().waitForSelector('[data-testid="error-dialog"]', { state: 'detached' });
    await inPage(page(), 'const s = useZezazeStore.getState(); s.deleteNodes(s.nodes.map((n) => n.id)); return null;');
  });

  let imageNodeId = '';
  let resultId = '';

  it('keeps a result in view, its progress inside it and its size when the picture comes', async () => {
    const canvas = await boxOf(page().locator('[data-testid="zezaze-canvas"]'));
    const controls = await boxOf(page().locator('[data-testid="viewport-controls"]'));
    // Added by a double click just left of the minimap: the node and its first result must not go under it.
    imageNodeId = await addNodeFromMenu(page(), { x: controls.x - canvas.x - 80, y: canvas.height / 2 }, 'imageNode');
    await inView(page(), imageNodeId, 'the image node added by the minimap');
    const prompt = `a red lighthouse ${language}`;
    await nodeElement(page(), imageNodeId).locator('[data-testid="prompt-editor"]').fill(prompt);
    await nodeElement(page(), imageNodeId).locator('[data-testid="generate-button"]').click();
    await viewAtRest(page());
    const submitted = await viewportOf(page());
    await page().click('[data-testid="generation-confirm-submit"]');
    const [result] = await waitFor('the job id in the result node', async () => {
      const list = await resultsOf(imageNodeId);
      return list.length === 1 && list[0]!.data.generationJobId ? list : null;
    });
    resultId = result!.id;
    await inView(page(), resultId, 'the first result');
    // Right of the image node that stands at the right edge: the view moved left, only as far as it had to.
    expect(await movedLeast(page(), submitted, resultId)).toMatchObject({ least: true });
    await joinedInSight(page(), imageNodeId, resultId);
    const progress = nodeElement(page(), resultId).locator('[data-testid="generation-progress"]');
    await progress.waitFor();
    await viewAtRest(page());
    const node = await boxOf(nodeElement(page(), resultId));
    for (const part of await progress.locator('*').all()) expect(inside(await boxOf(part), node), 'a part of the progress overlay lies outside its node').toBe(true);
    await shot('progress');

    platform.files.set(`square-${language}.png`, Buffer.from(await squarePng(page(), '#cc3322')));
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'success', result_url: `${platform.origin}/files/square-${language}.png`, cost: 0.25 });
    await nodeElement(page(), resultId).locator('[data-testid="result-image"]').waitFor();
    await viewAtRest(page());
    const settled = await boxOf(nodeElement(page(), resultId));
    expect([Math.round(settled.width), Math.round(settled.height)]).toEqual([Math.round(node.width), Math.round(node.height)]);
  });

  it('opens the image viewer on a double click on the result', async () => {
    await nodeElement(page(), resultId).locator('[data-testid="result-image"]').dblclick();
    await page().locator('[data-testid="image-viewer"] img').waitFor();
    await waitFor('the viewer to show the picture, faded in', () =>
      page().evaluate(() => {
        const viewer = document.querySelector('[data-testid="image-viewer"]');
        const picture = viewer?.querySelector('img');
        return picture?.naturalWidth === 64 && viewer !== null && getComputedStyle(viewer).opacity === '1';
      }),
    );
    await shot('viewer');
    await page().keyboard.press('Escape');
    await page().waitForSelector('[data-testid="image-viewer"]', { state: 'detached' });
  });

  it('reads one charge the same on the node, in its details and in both panels', async () => {
    const badge = nodeElement(page(), resultId).locator('[data-testid="cost-badge"]');
    await badge.waitFor();
    expect(await badge.innerText()).toContain('¥0.2500');
    await nodeElement(page(), resultId).click({ button: 'right', position: { x: 40, y: 60 } });
    await page().locator('[data-testid="node-context-menu"] [role="menuitem"]').first().click();
    expect(await page().locator('[data-testid="generation-result-dialog"]').innerText()).toContain('¥0.2500');
    await page().keyboard.press('Escape');
    await page().waitForSelector('[data-testid="generation-result-dialog"]', { state: 'detached' });

    // Opening a panel beside the rail leaves the canvas's nodes where they were on screen.
    const before = await boxOf(nodeElement(page(), imageNodeId));
    await page().click('[data-testid="rail-generationHistory"]');
    await page().waitForSelector('[data-testid="history-panel"]');
    const card = page().locator('[data-testid="history-card"]').first();
    await expect.poll(() => card.innerText()).toContain('¥0.2500');
    await viewAtRest(page());
    const after = await boxOf(nodeElement(page(), imageNodeId));
    expect(Math.abs(after.x - before.x)).toBeLessThan(2);
    expect(apart(after, await boxOf(page().locator('[data-testid="viewport-controls"]')))).toBe(true);
    await shot('history-panel');

    await page().click('[data-testid="rail-usageStats"]');
    await page().waitForSelector('[data-testid="consumption-panel"]');
    await page().click('[data-testid="consumption-tab-history"]');
    await expect.poll(() => page().locator('[data-testid="consumption-entry"]').first().innerText()).toContain('¥0.2500');
    await page().click('[data-testid="rail-usageStats"]');
    await page().waitForSelector('[data-testid="consumption-panel"]', { state: 'detached' });
  });

  it('shows a failed job without the expected time as its processing time', async () => {
    await nodeElement(page(), imageNodeId).locator('[data-testid="prompt-editor"]').fill(`refuse this ${language}`);
    await nodeElement(page(), imageNodeId).locator('[data-testid="generate-button"]').click();
    await page().click('[data-testid="generation-confirm-submit"]');
    const failedId = await waitFor('the second job', async () => (await resultsOf(imageNodeId)).find((r) => r.id !== resultId && r.data.generationJobId)?.id);
    await inView(page(), failedId, 'the second result');
    await viewAtRest(page());
    await joinedInSight(page(), imageNodeId, failedId);
    await shot('second-result');
    platform.tasks.set(platform.issued.at(-1)!, { is_final: true, state: 'failed', error: 'blocked by the content policy', cost: 0 });
    await nodeElement(page(), failedId).locator('[data-testid="result-failed"]').waitFor();
    await page().waitForSelector('[data-testid="error-dialog"]');
    await page().keyboard.press('Escape');
    const badge = nodeElement(page(), failedId).locator('[data-testid="cost-badge"]');
    await badge.waitFor();
    expect(await badge.innerText()).toBe('¥0.0000');
  });

  it('joins a rotated and a flipped generated picture with the export edge, and lands its split right of it', async () => {
    for (const tool of ['rotate-image', 'flip-image']) {
      await viewAtRest(page());
      await clickNode(page(), resultId);
      await page().click('[data-testid="node-toolbar-tools"]');
      await page().click(`[data-testid="node-tool-${tool}"]`);
      await page().waitForSelector(`[data-testid="tool-dialog"][data-tool-type="${tool}"]`);
      const known = new Set((await canvasNodes(page())).map((n) => n.id));
      const before = await viewportOf(page());
      await page().click('[data-testid="tool-dialog-apply"]');
      const made = await waitFor(`the ${tool} result`, async () => (await canvasNodes(page())).find((n) => !known.has(n.id) && n.type === 'exportImageNode')?.id);
      await inView(page(), made, `the ${tool} result`);
      expect(await movedLeast(page(), before, made)).toMatchObject({ least: true });
      expect((await joinedInSight(page(), resultId, made)).roles, tool).toEqual(['image-to-export']);
    }
    await shot('tool-edges');

    await clickNode(page(), resultId);
    await page().click('[data-testid="node-toolbar-tools"]');
    await page().click('[data-testid="node-tool-split-storyboard"]');
    await page().waitForSelector('[data-testid="tool-dialog"][data-tool-type="split-storyboard"]');
    const before = await viewportOf(page());
    await page().click('[data-testid="tool-dialog-apply"]');
    const split = await waitFor('the split', async () => (await canvasNodes(page())).find((n) => n.type === 'storyboardNode')?.id);
    await inView(page(), split, 'the split');
    expect(await movedLeast(page(), before, split)).toMatchObject({ least: true });
    // Wider than the room beside its source, the split may take the source out of view: right of it on the canvas.
    await edgeBetween(page(), resultId, split);
    const rightOfSource = await inPage<boolean>(
      page(),
      `const nodes = useZezazeStore.getState().nodes;
       const [source, made] = [${JSON.stringify(resultId)}, ${JSON.stringify(split)}].map((id) => nodes.find((n) => n.id === id));
       return made.position.x >= source.position.x + source.measured.width;`,
    );
    expect(rightOfSource, 'the split right of its source').toBe(true);
    await shot('split');
  });

  it('moves the view by the least distance to a node added where the view has no free place', async () => {
    const canvas = await boxOf(page().locator('[data-testid="zezaze-canvas"]'));
    const userView = await viewportOf(page());
    // On an empty part of the canvas, a note over the whole view but a strip at its bottom, where the user asks for a node.
    const wallId = await inPage<string>(
      page(),
      `const flow = (await import('/assets/automation.js')).mountedFlow();
       const s = useZezazeStore.getState();
       const right = Math.max(...s.nodes.map((n) => n.position.x + (n.measured?.width ?? 0)));
       await flow.setViewport({ x: -(right + 2000), y: 0, zoom: 1 });
       const v = flow.getViewport();
       const id = s.addNode('textNode', { x: (12 - v.x) / v.zoom, y: (12 - v.y) / v.zoom });
       s.updateNodeSize(id, { width: ${canvas.width - 24} / v.zoom, height: ${canvas.height - 160} / v.zoom });
       return id;`,
    );
    await viewAtRest(page());
    for (const how of ['dblclick', 'contextmenu'] as const) {
      const before = await viewportOf(page());
      const added = await addNodeFromMenu(page(), { x: canvas.width / 3, y: canvas.height - 70 }, 'textNode', how);
      await inView(page(), added, `the note added by ${how}`);
      const move = await movedLeast(page(), before, added);
      expect(move, how).toMatchObject({ least: true });
      // A note's height and the strip below the wall are all it takes, not the way to the middle of the view.
      expect(move.moved, how).toBeLessThan(canvas.height / 2);
      await inPage(page(), `useZezazeStore.getState().deleteNode(${JSON.stringify(added)}); return null;`);
    }
    await inPage(
      page(),
      `useZezazeStore.getState().deleteNode(${JSON.stringify(wallId)});
       await (await import('/assets/automation.js')).mountedFlow().setViewport(${JSON.stringify(userView)});
       return null;`,
    );
    await viewAtRest(page());
  });

  it('places a media tool result where it can be seen, and a video node shows its first frame', async () => {
    const clip = join(host.tmp, `clip-${language}.mp4`);
    expect(spawnSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', clip]).status).toBe(0);
    const videoUrl = await ipc<string>(page(), 'persist_media_source', { source: clip, mediaType: 'video', copyToStorage: true, category: 'uploaded', selectedDir: null });
    // Right of everything in view: the trimmed result would go past the canvas's right edge.
    const canvas = await boxOf(page().locator('[data-testid="zezaze-canvas"]'));
    const flowAt = await flowPointOf(page(), canvas.width - 420, 60);
    const videoId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('uploadVideoNode', ${JSON.stringify(flowAt)}, { videoUrl: ${JSON.stringify(videoUrl)}, duration: 3 }, { inView: true });`);
    await inView(page(), videoId, 'the video node added at the right edge');
    const video = nodeElement(page(), videoId).locator('video');
    await waitFor('a first frame in the video node', () => video.evaluate((v: HTMLVideoElement) => v.readyState >= 2 && v.videoWidth > 0));
    await nodeElement(page(), videoId).waitFor();
    await clickNode(page(), videoId);
    await page().click('[data-testid="node-toolbar-tools"]');
    await page().click('[data-testid="node-tool-trim-video"]');
    await page().waitForSelector('[data-testid="tool-dialog"][data-tool-type="trim-video"]');
    await page().fill('[data-testid="tool-field-startSeconds"]', '0.5');
    await page().fill('[data-testid="tool-field-endSeconds"]', '2');
    const before = await viewportOf(page());
    await page().click('[data-testid="tool-dialog-apply"]');
    const trimmed = await waitFor('the trimmed video node', async () => (await canvasNodes(page())).find((n) => n.type === 'exportVideoNode')?.id);
    await inView(page(), trimmed, 'the tool result');
    expect(await movedLeast(page(), before, trimmed)).toMatchObject({ least: true });
    expect((await joinedInSight(page(), videoId, trimmed)).roles).toEqual(['video-to-export']);
    await shot('tool-result');

    // Trimmed again, from the result: a video made from a video result keeps its export edge too.
    await clickNode(page(), trimmed);
    await page().click('[data-testid="node-toolbar-tools"]');
    await page().click('[data-testid="node-tool-trim-video"]');
    await page().waitForSelector('[data-testid="tool-dialog"][data-tool-type="trim-video"]');
    await page().fill('[data-testid="tool-field-endSeconds"]', '1');
    await page().click('[data-testid="tool-dialog-apply"]');
    const again = await waitFor('the second trim', async () => (await canvasNodes(page())).find((n) => n.type === 'exportVideoNode' && n.id !== trimmed)?.id);
    await inView(page(), again, 'the second trim');
    await viewAtRest(page());
    expect((await joinedInSight(page(), trimmed, again)).roles).toEqual(['video-to-export']);
    await shot('trim-of-result');
  });

  it('draws the 3D editor over the window below the title bar, the navigation rail included', async () => {
    // Added as a tool adds it into a full view: the view moves to it, no further than it must.
    const before = await viewportOf(page());
    const directorId = await inPage<string>(page(), `return useZezazeStore.getState().addNode('director3dNode', undefined, {}, { inView: true });`);
    // The view glides to the node: a press made while it moves lands beside the button.
    await inView(page(), directorId, 'the 3D node added into a full view');
    expect(await movedLeast(page(), before, directorId)).toMatchObject({ least: true });
    await nodeElement(page(), directorId).locator('[data-testid="director3d-edit"]').click();
    const editor = page().locator('[data-testid="director3d-editor"]');
    await editor.waitFor();
    const view = page().viewportSize()!;
    expect(await boxOf(editor)).toEqual({ x: 0, y: 40, width: view.width, height: view.height - 40 });
    // Where the rail lies, the editor's own left column is what a click reaches.
    const rail = await boxOf(page().locator('[data-testid="navigation-rail"]'));
    const atRail = await page().evaluate(
      ({ x, y }) => document.elementFromPoint(x, y)?.closest('[data-testid="director3d-editor"]') !== null,
      { x: rail.x + rail.width / 2, y: rail.y + rail.height / 2 },
    );
    expect(atRail).toBe(true);
    await shot('director3d');
    await page().click('[data-testid="director3d-back"]');
    await editor.waitFor({ state: 'detached' });
    // The whole walk, a refused job included, logged no error (no revoked picture fetched, no failed command).
    expect(errors).toEqual([]);
  });
});
