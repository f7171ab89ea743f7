// Text notes against the served host in Chromium, in English with the light
// theme and in Chinese with the dark: a note's table renders, raw HTML shows
// as text, a link opens outside the page, headings and lists read as such, the
// transmit switch flips the note and its text-slot edge in one undo step, and
// the colour menu labels it.
import { join } from 'node:path';

import type { Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart } from './support/app';
import { openApp, openBrowser, screenshot, screenshotDir, type BrowserRun } from './support/browser';
import { canvasReady, clickNode, currentProjectId, inPage, nodeElement, savedAsShown } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';

let host: HostRun;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host?.stop();
});

const cases = [
  { name: 'English, light theme', languages: 'en-US', colorScheme: 'light' as const, transmit: 'Transmit', preview: 'Preview', tag: 'en-light' },
  { name: 'Chinese, dark theme', languages: 'zh-CN', colorScheme: 'dark' as const, transmit: '传递', preview: '预览', tag: 'zh-dark' },
];

describe.each(cases)('text notes in $name', ({ languages, colorScheme, transmit, preview, tag }) => {
  let browser: BrowserRun;
  const page = () => browser.page;

  beforeAll(async () => {
    await freshStart(host);
    browser = await openBrowser({ languages, colorScheme });
    await browser.context.route('https://example.test/**', (route) => route.fulfill({ status: 200, contentType: 'text/plain', body: 'outside' }));
    await openApp(page(), host);
    await page().click('[data-testid="home-new-project"]');
    await page().fill('[data-testid="project-name-input"]', `Notes ${tag}`);
    await page().keyboard.press('Enter');
    await canvasReady(page());
  });
  afterAll(async () => browser?.close());

  it('renders a table, shows raw HTML as text and opens a link outside the page', async () => {
    const markdown = '| Shot | Place |\n|---|---|\n| 1 | Pier |\n\n<b>bold</b> [site](https://example.test/a)';
    const id = await inPage<string>(
      page(),
      `const s = useZezazeStore.getState();
       const doc = { schemaVersion: 1, activeRevisionId: 'r1', revisions: [{ id: 'r1', markdown: ${JSON.stringify(markdown)}, status: 'working', createdAt: 1, updatedAt: 1 }] };
       return s.addNode('textNode', { x: 200, y: 160 }, { ...doc, transmitDefault: true });`,
    );
    const note = nodeElement(page(), id);
    await note.locator('table').waitFor();
    expect(await note.locator('td').allInnerTexts()).toEqual(['1', 'Pier']);
    expect(await note.locator('b').count()).toBe(0);
    expect(await note.locator('[data-testid="note-body"]').innerText()).toContain('<b>bold</b>');
    const popup = browser.context.waitForEvent('page');
    await note.locator('a', { hasText: 'site' }).click();
    const opened = await popup;
    await opened.waitForLoadState();
    expect(opened.url()).toBe('https://example.test/a');
    expect(page().url()).not.toContain('example.test');
    await opened.close();
    await screenshot(page(), `note-${tag}`);
  });

  // Headings were drawn at the body's 13 px and weight 400, and list items had no markers.
  it('draws headings larger and bolder than the text, and lists with their markers and indents', async () => {
    // The interface's own theme, which the browser's colour scheme does not set.
    const dark = () => page().evaluate(() => document.documentElement.classList.contains('dark'));
    if ((await dark()) !== (colorScheme === 'dark')) await page().click('[data-testid="rail-theme"]');
    await waitFor('the theme', async () => ((await dark()) === (colorScheme === 'dark') ? true : null));
    const markdown = '# 标题\n\n## Scene\n\n### Shot\n\nThe pier at night.\n\n- rain\n- lamps\n  - one\n\n1. wide\n2. close';
    const id = await inPage<string>(
      page(),
      `const s = useZezazeStore.getState();
       s.clearZezaze();
       const doc = { schemaVersion: 1, activeRevisionId: 'r1', revisions: [{ id: 'r1', markdown: ${JSON.stringify(markdown)}, status: 'working', createdAt: 1, updatedAt: 1 }] };
       const id = s.addNode('textNode', { x: 200, y: 120 }, { ...doc, transmitDefault: true });
       s.updateNodeSize(id, { width: 360, height: 460 });
       return id;`,
    );
    const note = nodeElement(page(), id);
    await note.locator('ol li', { hasText: 'close' }).waitFor();
    const styles = await note.locator('[data-testid="note-body"]').evaluate((body) => {
      const style = (selector: string) => {
        const element = body.querySelector(selector)!;
        const s = getComputedStyle(element);
        return { size: s.fontSize, weight: s.fontWeight, display: s.display, marker: s.listStyleType, indent: getComputedStyle(element.parentElement!).paddingLeft };
      };
      return { h1: style('h1'), h2: style('h2'), h3: style('h3'), p: style('p'), bullet: style('ul > li'), nested: style('ul ul > li'), number: style('ol > li') };
    });
    expect(styles.p).toMatchObject({ size: '13px', weight: '400' });
    expect(styles.h1).toMatchObject({ size: '18px', weight: '700' });
    expect(styles.h2).toMatchObject({ size: '16px', weight: '600' });
    expect(styles.h3).toMatchObject({ size: '14px', weight: '600' });
    expect(styles.bullet).toMatchObject({ display: 'list-item', marker: 'disc', indent: '20px' });
    expect(styles.nested).toMatchObject({ display: 'list-item', marker: 'circle', indent: '20px' });
    expect(styles.number).toMatchObject({ display: 'list-item', marker: 'decimal', indent: '20px' });
    await note.screenshot({ path: join(screenshotDir, `note-headings-lists-${tag}.png`) });
  });

  it('flips transmit on the note and its edge in one undo step, and takes a colour label', async () => {
    const ids = await inPage<{ note: string; image: string }>(
      page(),
      `const s = useZezazeStore.getState();
       s.clearZezaze();
       const doc = { schemaVersion: 1, activeRevisionId: 'r1', revisions: [{ id: 'r1', markdown: 'a red door', status: 'working', createdAt: 1, updatedAt: 1 }] };
       const note = s.addNode('textNode', { x: 100, y: 160 }, { ...doc, transmitDefault: true });
       const image = s.addNode('imageNode', { x: 600, y: 160 }, {});
       useZezazeStore.getState().onConnect({ source: note, target: image, sourceHandle: 'source', targetHandle: 'target' }, 'generation-text-slot');
       return { note, image };`,
    );
    const state = () =>
      inPage<{ flag: unknown; edge: unknown }>(
        page(),
        `const s = useZezazeStore.getState();
         return { flag: s.nodes.find((n) => n.id === ${JSON.stringify(ids.note)}).data.transmitDefault,
                  edge: s.edges.find((e) => e.source === ${JSON.stringify(ids.note)})?.data?.inputSlot?.transmit };`,
      );
    expect(await state()).toEqual({ flag: true, edge: true });
    const note = nodeElement(page(), ids.note);
    const button = note.locator('[data-testid="note-transmit"]');
    expect(await button.innerText()).toBe(transmit);
    await button.click();
    await waitFor('preview mode', async () => ((await state()).edge === false ? true : undefined));
    expect(await state()).toEqual({ flag: false, edge: false });
    expect(await button.innerText()).toBe(preview);
    await clickNode(page(), ids.image);
    await page().keyboard.press('Control+z');
    await waitFor('both back', async () => {
      const s = await state();
      return s.flag === true && s.edge === true ? true : undefined;
    });

    await note.locator('[data-testid="note-body"]').click({ button: 'right' });
    await page().click('[data-testid="color-label-menu-color-green"]');
    await waitFor('the label', async () =>
      (await inPage<string>(page(), `return useZezazeStore.getState().nodes.find((n) => n.id === ${JSON.stringify(ids.note)}).data.colorLabel;`)) === 'green' ? true : undefined,
    );
    await screenshot(page(), `note-transmit-${tag}`);
  });

  // A note the agent writes needs no confirmation: a picture it named at another host was fetched as soon as the
  // note was drawn, and again at every open, with whatever canvas text its address carried.
  it('shows an outside picture as a link and fetches nothing off the machine, drawn or reopened', async () => {
    const offMachine: string[] = [];
    const watch = (request: Request) => {
      const url = new URL(request.url());
      if ((url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '127.0.0.1') offMachine.push(request.url());
    };
    browser.context.on('request', watch);
    const address = `https://outside.example/p.png?d=${encodeURIComponent('the canvas text')}`;
    const id = await inPage<string>(
      page(),
      `const s = useZezazeStore.getState();
       s.clearZezaze();
       const doc = { schemaVersion: 1, activeRevisionId: 'r1', revisions: [{ id: 'r1', markdown: ${JSON.stringify(`A frame ![d](${address})`)}, status: 'working', createdAt: 1, updatedAt: 1 }] };
       return s.addNode('textNode', { x: 200, y: 160 }, { ...doc, transmitDefault: true });`,
    );
    const shown = async () => {
      const note = nodeElement(page(), id);
      await note.locator('[data-testid="note-body"]', { hasText: 'A frame' }).waitFor();
      expect(await note.locator('img').count()).toBe(0);
      expect(await note.locator('[data-testid="note-picture-link"]').getAttribute('href')).toBe(address);
    };
    await shown();
    await screenshot(page(), `note-outside-picture-${tag}`);
    const projectId = await currentProjectId(page());
    await savedAsShown(page(), projectId!);
    await page().reload();
    await page().waitForSelector('[data-testid="home-screen"]');
    await page().click('[data-testid="home-my-projects"]');
    await page().click(`[data-testid="project-card"] >> text=Notes ${tag}`);
    await canvasReady(page());
    await shown();
    browser.context.off('request', watch);
    expect(offMachine).toEqual([]);
  });
});
