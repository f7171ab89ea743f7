// Deeply nested Markdown against the served host in Chromium, in English with
// the light theme and in Chinese with the dark: a model answer of 5 KB of `>`
// ended the whole page with "Maximum call stack size exceeded" (and again on
// every opening of the panel), and a note of 3,000 `>` ended the canvas for
// good. Both now draw, flattened past the bound, next to a note of deep lists
// and emphasis; the panel answers the next message, the canvas takes a new
// note, and the project opens again with all of it drawn.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { agentPlatformForFile, delta, newProject, openAgentBrowser, openPanel, sendMessage, streamed } from './support/agentPanel';
import { openApp, screenshot, type BrowserRun } from './support/browser';
import { canvasReady, inPage, nodeElement, savedAsShown } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';

const { platform, hostEnv } = agentPlatformForFile();

const answer = (text: string) => streamed(delta({ content: text }), delta({}, { finish_reason: 'stop' }));
const noteData = (markdown: string) => ({ schemaVersion: 1, activeRevisionId: 'r1', revisions: [{ id: 'r1', markdown, status: 'working', createdAt: 1, updatedAt: 1 }], transmitDefault: true });

const deepAnswer = `${'>'.repeat(5000)} deep`;
const deepNote = `${'>'.repeat(3000)} deep`;
// 3,000 levels of lists and quotes, then as deep as the bounds draw: lists and quotes around emphasis.
const listsNote = `${'- > 1. '.repeat(3000)}x\n\n${'- > '.repeat(16)}${'*a '.repeat(120)}deep${' a*'.repeat(120)}`;

/** The deepest element under `selector`, counted from it. */
const depthUnder = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((root) => {
    let deepest = 0;
    const pending: [Element, number][] = [[root, 0]];
    for (let entry = pending.pop(); entry; entry = pending.pop()) {
      deepest = Math.max(deepest, entry[1]);
      for (const child of entry[0].children) pending.push([child, entry[1] + 1]);
    }
    return deepest;
  });

describe.each([
  { language: 'en' as const, theme: 'light' as const },
  { language: 'zh' as const, theme: 'dark' as const },
])('deep Markdown in $language', ({ language, theme }) => {
  let host: HostRun;
  let browser: BrowserRun;
  const page = () => browser.page;
  const errors: string[] = [];

  beforeAll(async () => {
    host = await startHost({ env: hostEnv() });
    browser = await openAgentBrowser(host, language, theme);
    page().on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    page().on('pageerror', (error) => errors.push(error.message));
    await openApp(page(), host);
  });
  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  /** Waits until each of these shows its words, drawn no deeper than the bounds allow, with no part failed. */
  const drawnWhole = async (selectors: string[]) => {
    await waitFor('the answer and the notes to show their words', async (saw) => {
      const shown = await inPage<boolean[]>(page(), `return ${JSON.stringify(selectors)}.map((s) => document.querySelector(s)?.textContent.includes('deep') ?? false);`);
      saw(shown);
      return shown.every(Boolean) || null;
    });
    expect(await page().locator('[data-testid="zezaze-render-failed"], [data-testid="card-render-failed"], [data-turn-state="failed"]').count()).toBe(0);
    for (const selector of selectors) expect(await depthUnder(page(), selector)).toBeLessThan(300);
  };
  const noteBodies = (ids: string[]) => ids.map((id) => `.react-flow__node[data-id="${id}"] [data-testid="note-body"]`);
  const answerBody = '[data-testid="agent-final-answer"]';

  it('draws a 5 KB answer of quotes and notes of 3,000 levels, and the page, the panel and the canvas go on', async () => {
    const projectId = await newProject(page(), `Deep ${language}`);
    await openPanel(page());
    await page().waitForSelector('[data-testid="agent-empty"]');
    platform().replies = [answer(deepAnswer)];
    await sendMessage(page(), 'Answer in quotes');
    const notes = await inPage<string[]>(
      page(),
      `const s = useZezazeStore.getState();
       return [s.addNode('textNode', { x: 440, y: 100 }, ${JSON.stringify(noteData(deepNote))}), s.addNode('textNode', { x: 720, y: 100 }, ${JSON.stringify(noteData(listsNote))})];`,
    );
    await drawnWhole([answerBody, ...noteBodies(notes)]);
    await screenshot(page(), `deep-markdown-${language}-${theme}`);

    // The panel answers the next message; the canvas draws a new note.
    platform().replies = [answer('Still **here**')];
    await sendMessage(page(), 'Are you there?');
    await page().locator('[data-testid="agent-final-answer"] strong', { hasText: 'here' }).waitFor();
    const next = await inPage<string>(page(), `return useZezazeStore.getState().addNode('textNode', { x: 440, y: 380 }, ${JSON.stringify(noteData('# after'))});`);
    await nodeElement(page(), next).locator('h1', { hasText: 'after' }).waitFor();
    await savedAsShown(page(), projectId);

    // Opened again, the canvas and the panel draw the same (the notes first, while the panel leaves them in view).
    await page().reload();
    await page().click('[data-testid="home-my-projects"]');
    await page().click(`[data-testid="project-card"] >> text=Deep ${language}`);
    await canvasReady(page());
    await drawnWhole(noteBodies(notes));
    await openPanel(page());
    await waitFor('both turns to show', async () => ((await page().locator('[data-testid="agent-turn"][data-turn-state="complete"]').count()) === 2 ? true : null));
    await drawnWhole([answerBody]);
    await screenshot(page(), `deep-markdown-reopened-${language}-${theme}`);
    expect(errors.filter((e) => /Maximum call stack|Caught rendering error/.test(e))).toEqual([]);
  });
});
