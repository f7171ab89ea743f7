// New nodes land in sight, at 1920 x 1080 and at 1024 x 640, in Chinese with
// the dark theme and in English with the light one: four images from one
// image node, notes, a workbench and a 3D node added on a crowded canvas, and
// the agent's first image draft with its prompt note. Each lands in free space
// inside the part of the canvas the user sees (the rail, the panels and the
// minimap left out), whole or out of sight, never over another node; when the
// view has no room it moves once, straight and by the least distance, keeping
// the source in view; what the agent adds leaves the view where it is, and
// the pictures arriving later move nothing.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { agentPlatformForFile, delta, newProject, openAgentBrowser, openPanel, sendMessage, sse, streamed } from './support/agentPanel';
import { openApp, openBrowser, screenshot, type BrowserRun } from './support/browser';
import { addNodeFromMenu, canvasNodes, canvasReady, inPage, nodeElement, pngBytes, viewAtRest } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { clearPageItems, platformSettings, seedPageItems, storeRecord } from './support/pageStorage';
import { startHostOnPlatform, type HostOnPlatformRun } from './support/platform';

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface View {
  x: number;
  y: number;
  zoom: number;
}

/** The room placement keeps between a node and the canvas's edges or what covers it. */
const clearance = 12;

const sizes = [
  { width: 1920, height: 1080 },
  { width: 1024, height: 640 },
] as const;
const languages = [
  { language: 'zh', theme: 'dark' },
  { language: 'en', theme: 'light' },
] as const;
const cases = sizes.flatMap((size) => languages.map((l) => ({ ...size, ...l })));

const intersection = (a: Box, b: Box): Box | null => {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const width = Math.min(a.x + a.width, b.x + b.width) - x;
  const height = Math.min(a.y + a.height, b.y + b.height) - y;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
};
const areaOf = (b: Box | null) => (b ? b.width * b.height : 0);
const grown = (b: Box, by: number): Box => ({ x: b.x - by, y: b.y - by, width: b.width + 2 * by, height: b.height + 2 * by });

/** The canvas on the page and the boxes drawn over it (the minimap and the controls, banners). */
interface Shown {
  canvas: Box;
  covers: Box[];
}

const shownNow = (page: Page) =>
  page.evaluate(() => {
    const box = (e: Element) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const canvas = document.querySelector('[data-testid="zezaze-canvas"]')!;
    return { canvas: box(canvas), covers: [...canvas.querySelectorAll('[data-canvas-cover]')].map(box).filter((b) => b.width > 0 && b.height > 0) };
  });

/** The share of a node's box that the user sees: inside the canvas and under nothing drawn over it. */
const visibleShare = (node: Box, shown: Shown) => {
  const inCanvas = intersection(node, shown.canvas);
  const covered = shown.covers.reduce((sum, cover) => sum + areaOf(inCanvas && intersection(inCanvas, cover)), 0);
  return (areaOf(inCanvas) - covered) / areaOf(node);
};

/** Whether a node is seen whole, by the clearance: inside the canvas and clear of what covers it. */
const seenClear = (node: Box, shown: Shown) =>
  areaOf(intersection(node, grown(shown.canvas, -clearance))) >= areaOf(node) - 0.5 && shown.covers.every((cover) => !intersection(node, grown(cover, clearance - 0.5)));

/** Where nodes lie on the page, from the canvas's own record of them: drawn or not (one out of sight is not drawn). */
const pageBoxes = (page: Page, ids: string[]) =>
  inPage<Box[]>(
    page,
    `const flow = (await import('/assets/automation.js')).mountedFlow();
     const v = flow.getViewport();
     const canvas = document.querySelector('[data-testid="zezaze-canvas"]').getBoundingClientRect();
     return ${JSON.stringify(ids)}.map((id) => {
       const n = flow.getInternalNode(id);
       const width = n.measured.width ?? n.width ?? n.initialWidth;
       const height = n.measured.height ?? n.height ?? n.initialHeight;
       const at = n.internals.positionAbsolute;
       return { x: canvas.x + v.x + at.x * v.zoom, y: canvas.y + v.y + at.y * v.zoom, width: width * v.zoom, height: height * v.zoom };
     });`,
  );

const viewOf = (page: Page) => inPage<View>(page, `return (await import('/assets/automation.js')).mountedFlow().getViewport();`);

/** Records every transform the view takes from now on; the answer stops the record and gives what it saw. */
async function recordMoves(page: Page): Promise<() => Promise<View[]>> {
  await page.evaluate(() => {
    const el = document.querySelector<HTMLElement>('.react-flow__viewport')!;
    const seen: string[] = [];
    const observer = new MutationObserver(() => seen.push(el.style.transform));
    observer.observe(el, { attributes: true, attributeFilter: ['style'] });
    (window as unknown as { vzMoves: () => string[] }).vzMoves = () => (observer.disconnect(), seen);
  });
  return async () => {
    const seen = await page.evaluate(() => (window as unknown as { vzMoves: () => string[] }).vzMoves());
    return seen.map((t) => {
      const m = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(t);
      return m ? { x: Number(m[1]), y: Number(m[2]), zoom: Number(m[3]) } : { x: NaN, y: NaN, zoom: NaN };
    });
  };
}

/**
 * Whether the view went from one place to another in one straight move: the canvas point at the middle of the view
 * keeps to the line between where it was and where it ends, always further along (an animated move may zoom out a
 * little on the way, its middle still going straight).
 */
function oneStraightMove(before: View, after: View, trail: View[], canvas: Box): boolean {
  const middle = (v: View) => ({ x: (canvas.width / 2 - v.x) / v.zoom, y: (canvas.height / 2 - v.y) / v.zoom });
  const [from, to] = [middle(before), middle(after)];
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  let along = 0;
  for (const v of trail) {
    const p = middle(v);
    const t = length < 0.5 ? 0 : ((p.x - from.x) * (to.x - from.x) + (p.y - from.y) * (to.y - from.y)) / length;
    const off = length < 0.5 ? Math.hypot(p.x - from.x, p.y - from.y) : Math.abs((p.x - from.x) * (to.y - from.y) - (p.y - from.y) * (to.x - from.x)) / length;
    if (off > 1.5 || t < along - 1.5 || t > length + 1.5) return false;
    along = Math.max(along, t);
  }
  return true;
}

/** The view's move and what each node shows of itself after it. */
async function outcome(page: Page, before: View, stop: () => Promise<View[]>, ids: string[]) {
  await viewAtRest(page);
  const trail = await stop();
  const after = await viewOf(page);
  const shown = await shownNow(page);
  const boxes = await pageBoxes(page, ids);
  return { moved: Math.hypot(after.x - before.x, after.y - before.y), straight: oneStraightMove(before, after, trail, shown.canvas), after, shown, boxes, shares: boxes.map((b) => visibleShare(b, shown)) };
}

/** Whether the view moved no further than it had to: 10 px less of the same move, and one of the boxes would not be seen whole. */
function leastMove(before: View, after: View, boxes: Box[], shown: Shown): boolean {
  const moved = Math.hypot(after.x - before.x, after.y - before.y);
  if (moved < 1) return true;
  const back = { x: ((after.x - before.x) * 10) / moved, y: ((after.y - before.y) * 10) / moved };
  return !boxes.every((b) => seenClear({ ...b, x: b.x - back.x, y: b.y - back.y }, shown));
}

const apart = (a: Box, b: Box) => a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;

/** Every pair of the canvas's nodes apart on the page. */
async function nothingOverlaps(page: Page) {
  const ids = (await canvasNodes(page)).map((n) => n.id);
  const boxes = await pageBoxes(page, ids);
  const over: string[] = [];
  boxes.forEach((a, i) => boxes.slice(i + 1).forEach((b, j) => !apart(a, b) && over.push(`${ids[i]} / ${ids[i + j + 1]}`)));
  return over;
}

describe('results and added nodes', () => {
  let run: HostOnPlatformRun;
  const host = () => run.host;
  const platform = () => run.platform;

  beforeAll(async () => {
    run = await startHostOnPlatform();
  });

  afterAll(async () => {
    await run?.stop();
  });

  describe.each(cases)('at $width x $height in $language', ({ width, height, language, theme }) => {
    let browser: BrowserRun;
    const page = () => browser.page;
    const errors: string[] = [];
    const tag = `${language}-${width}x${height}`;

    beforeAll(async () => {
      await clearPageItems(host());
      await seedPageItems(host(), { i18nextLng: language, 'theme-storage': storeRecord({ theme }), 'settings-storage': platformSettings() });
      browser = await openBrowser({ languages: language === 'zh' ? 'zh-CN' : 'en-US', colorScheme: theme });
      page().on('pageerror', (error) => errors.push(error.message));
      await page().setViewportSize({ width, height });
      await openApp(page(), host());
      await page().click('[data-testid="home-new-project"]');
      await page().fill('[data-testid="project-name-input"]', `In sight ${tag}`);
      await page().keyboard.press('Enter');
      await canvasReady(page());
    });

    afterAll(async () => {
      await browser?.close();
    });

    it('lands four images beside their image node, the view moving once at most and not again when they arrive', async () => {
      const canvas = (await shownNow(page())).canvas;
      const sourceId = await addNodeFromMenu(page(), { x: canvas.width / 2, y: canvas.height / 2 }, 'imageNode');
      await viewAtRest(page());
      const node = nodeElement(page(), sourceId);
      await node.locator('[data-testid="prompt-editor"]').fill(`four harbours ${language}`);
      await node.locator('[data-testid="image-count"]').fill('4');
      await node.locator('[data-testid="image-count"]').blur();
      await waitFor('the count of four on the node', async () => {
        const data = (await canvasNodes(page())).find((n) => n.id === sourceId)?.data as { extraParams?: { count?: number } } | undefined;
        return data?.extraParams?.count === 4;
      });
      await node.locator('[data-testid="generate-button"]').click();
      await page().locator('[data-testid="generation-confirmation"]').waitFor();
      await viewAtRest(page());
      const before = await viewOf(page());
      const stop = await recordMoves(page());
      const issued = platform().issued.length;
      await page().click('[data-testid="generation-confirm-submit"]');
      const results = await waitFor('four results with their jobs', async () => {
        const list = (await canvasNodes(page())).filter((n) => n.data.generationSourceNodeId === sourceId);
        return list.length === 4 && list.every((r) => r.data.generationJobId) ? list.map((r) => r.id) : null;
      });
      const seen = await outcome(page(), before, stop, [sourceId, ...results]);
      const [sourceBox, ...resultBoxes] = seen.boxes;
      const report = JSON.stringify({ moved: seen.moved, shares: seen.shares, boxes: seen.boxes, canvas: seen.shown.canvas, covers: seen.shown.covers });
      expect(seen.straight, `one straight move: ${report}`).toBe(true);
      expect(seenClear(sourceBox!, seen.shown), `the image node in view: ${report}`).toBe(true);
      // Each result whole in view or wholly out of it: none half cut by an edge or under the minimap.
      for (const share of seen.shares.slice(1)) expect(share < 0.001 || share > 0.999, report).toBe(true);
      const whole = resultBoxes.filter((b) => seenClear(b, seen.shown));
      // The large window has room for all four beside the node; the small one for the first ones.
      if (width === 1920) expect(whole.length, report).toBe(4);
      else expect(whole.length, report).toBeGreaterThanOrEqual(1);
      expect(leastMove(before, seen.after, [sourceBox!, ...whole], seen.shown), `the least move: ${report}`).toBe(true);
      expect(await nothingOverlaps(page())).toEqual([]);
      await screenshot(page(), `placement-four-images-${tag}`);

      // The pictures arrive: the results keep their places and the view stays.
      const stopAgain = await recordMoves(page());
      const png = Buffer.from(await pngBytes(page(), '#3366cc', { width: 64, height: 64 }));
      for (const task of platform().issued.slice(issued)) {
        platform().files.set(`four-${tag}-${task}.png`, png);
        platform().tasks.set(task, { is_final: true, state: 'success', result_url: `${platform().origin}/files/four-${tag}-${task}.png`, cost: 0.1 });
      }
      await waitFor('the four pictures', async () => {
        const list = (await canvasNodes(page())).filter((n) => results.includes(n.id));
        return list.every((r) => r.data.isGenerating === false && String(r.data.imageUrl).startsWith('asset:'));
      });
      const arrived = await outcome(page(), seen.after, stopAgain, [sourceId, ...results]);
      expect(arrived.moved).toBeLessThan(0.5);
      expect(arrived.boxes.map((b) => [Math.round(b.x), Math.round(b.y), Math.round(b.width), Math.round(b.height)])).toEqual(
        seen.boxes.map((b) => [Math.round(b.x), Math.round(b.y), Math.round(b.width), Math.round(b.height)]),
      );
      await screenshot(page(), `placement-four-images-arrived-${tag}`);
    });

    it('lands nodes added on a crowded canvas in free space, the view moving once and only when there is none', async () => {
      // Notes over the whole view, 60 and 80 apart (no room between them), but for a pocket left of the middle.
      const canvas = (await shownNow(page())).canvas;
      await inPage(
        page(),
        `const flow = (await import('/assets/automation.js')).mountedFlow();
         const s = useZezazeStore.getState();
         s.deleteNodes(s.nodes.map((n) => n.id));
         await flow.setViewport({ x: 0, y: 0, zoom: 1 });
         for (let col = 0; col * 300 < ${canvas.width}; col++)
           for (let row = 0; row * 240 < ${canvas.height}; row++)
             if (!(col >= 1 && col <= 2 && row >= 1 && row <= 2)) s.addNode('textNode', { x: col * 300, y: row * 240 });
         return null;`,
      );
      await viewAtRest(page());
      const steps = [
        // Near the bottom, between two notes: the pocket is the free place in view.
        { what: 'a note added near the bottom', type: 'textNode', at: { x: 270, y: canvas.height - 40 }, moves: false },
        // At the left, into a view with no room for a workbench: the view moves to it.
        { what: 'a workbench added at the left', type: 'storyboardWorkbenchNode', at: { x: 270, y: canvas.height / 2 }, moves: true },
        // Next, at the right: the pocket holds the note; the view moves once more unless the last move showed room.
        { what: 'a 3D node added at the right', type: 'director3dNode', at: { x: Math.floor((canvas.width - 300) / 300) * 300 + 270, y: 120 }, moves: undefined },
      ] as const;
      for (const step of steps) {
        const before = await viewOf(page());
        const stop = await recordMoves(page());
        const id = await addNodeFromMenu(page(), step.at, step.type);
        const seen = await outcome(page(), before, stop, [id]);
        const report = `${step.what}: ${JSON.stringify({ moved: seen.moved, share: seen.shares[0], box: seen.boxes[0], canvas: seen.shown.canvas, covers: seen.shown.covers })}`;
        expect(seen.straight, report).toBe(true);
        if (step.moves === true) expect(seen.moved, report).toBeGreaterThan(0);
        if (step.moves === false) expect(seen.moved, report).toBeLessThan(0.5);
        // Inside the canvas, never under the rail or past an edge; whole, unless (a workbench in the small window)
        // nothing of its size clears the minimap: then only a corner goes under it.
        expect(areaOf(intersection(seen.boxes[0]!, seen.shown.canvas)), report).toBeCloseTo(areaOf(seen.boxes[0]!), 0);
        if (step.type === 'storyboardWorkbenchNode' && width === 1024) expect(seen.shares[0], report).toBeGreaterThan(0.99);
        else {
          expect(seenClear(seen.boxes[0]!, seen.shown), report).toBe(true);
          expect(leastMove(before, seen.after, seen.boxes, seen.shown), `the least move for ${report}`).toBe(true);
        }
        expect(await nothingOverlaps(page()), step.what).toEqual([]);
        await screenshot(page(), `placement-crowded-${step.type}-${tag}`);
      }
      expect(errors).toEqual([]);
    });
  });
});

const toolCall = (id: string, name: string, args: unknown) =>
  streamed(sse({ choices: [{ delta: { tool_calls: [{ index: 0, id, function: { name, arguments: JSON.stringify(args) } }] } }] }), delta({}, { finish_reason: 'tool_calls' }));

describe('the agent\'s first image draft', () => {
  const { platform, hostEnv } = agentPlatformForFile();
  let host: HostRun;
  beforeAll(async () => {
    host = await startHost({ env: hostEnv() });
  });
  afterAll(async () => {
    await host?.stop();
  });

  it.each(cases)('lands beside its prompt note in view, the view still, at $width x $height in $language', async ({ width, height, language, theme }) => {
    const tag = `${language}-${width}x${height}`;
    const browser = await openAgentBrowser(host, language, theme);
    try {
      const page = browser.page;
      await page.setViewportSize({ width, height });
      await openApp(page, host);
      await newProject(page, `Draft ${tag}`);
      await openPanel(page);
      await page.waitForSelector('[data-testid="agent-empty"]');
      await viewAtRest(page);
      const before = await viewOf(page);
      const stop = await recordMoves(page);
      const draft = { title: 'Harbour poster', prompt: 'a harbour at dawn, mist over the water', modelId: 'quorin/nano-banana-2', size: '1K', aspectRatio: '1:1' };
      platform().replies = [toolCall('call_0', 'create_image_draft', draft)];
      await sendMessage(page, 'Prepare the harbour poster');
      const [draftId, noteId] = await waitFor('the draft and its note', async () => {
        const nodes = await canvasNodes(page);
        const made = [nodes.find((n) => n.type === 'imageNode')?.id, nodes.find((n) => n.type === 'textNode')?.id];
        return made.every(Boolean) ? (made as string[]) : null;
      });
      await nodeElement(page, draftId!).waitFor();
      await waitFor('the composer to be free', async () => ((await page.locator('[data-testid="agent-composer-stop"]').count()) === 0 ? true : null));
      const seen = await outcome(page, before, stop, [draftId!, noteId!]);
      const report = JSON.stringify({ moved: seen.moved, shares: seen.shares, boxes: seen.boxes, canvas: seen.shown.canvas });
      // The panel beside the rail narrows the canvas: what lies under it is not seen.
      const panel = (await page.locator('[data-testid="agent-panel"]').boundingBox())!;
      expect(seen.shown.canvas.x, report).toBeGreaterThanOrEqual(panel.x + panel.width - 1);
      expect(seen.moved, report).toBeLessThan(0.5);
      expect(seenClear(seen.boxes[0]!, seen.shown), `the draft in view: ${report}`).toBe(true);
      expect(apart(seen.boxes[0]!, seen.boxes[1]!), `the note off the draft: ${report}`).toBe(true);
      // The note beside it where there is room; in the small window, with the panel open, out of sight rather than half in it.
      if (width === 1920) expect(seenClear(seen.boxes[1]!, seen.shown), report).toBe(true);
      else expect(seen.shares[1]! < 0.001 || seen.shares[1]! > 0.999, report).toBe(true);
      await screenshot(page, `placement-agent-draft-${tag}`);
    } finally {
      await browser.close();
    }
  });
});
