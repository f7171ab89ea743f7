// Attachments and knowledge files in the served page: images drawn, shrunk and
// encoded by Chromium's canvas, and PDFs made here read by pdf.js in its worker
// (bundled by the build and served by the host).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openApp, openBrowser, type BrowserRun } from './support/browser';
import { startHost, type HostRun } from './support/host';

// The page module's exports, untyped across the page boundary.
type PageFunction = (...args: any[]) => any;
type Automation = Record<'readKnowledgeFile' | 'createLocalKnowledgeStore' | 'pickAttachments' | 'compressImageFile', PageFunction>;

let host: HostRun;
let browser: BrowserRun;
const served: { url: string; status: number; type: string }[] = [];

beforeAll(async () => {
  host = await startHost();
  browser = await openBrowser();
  browser.page.on('response', (response) => served.push({ url: response.url(), status: response.status(), type: response.headers()['content-type'] ?? '' }));
  await openApp(browser.page, host);
  // Test code below runs through page.evaluate as functions, which cannot import: the module waits on window.
  await browser.page.evaluate(`import('/assets/agentAutomation.js').then((m) => { window.agentAutomation = m; })`);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

/** A PDF with one page per entry, each a column of Helvetica lines. */
function makePdf(pages: string[][]): string {
  const escape = (text: string) => text.replace(/[\\()]/g, (c) => `\\${c}`);
  const objects: string[] = [];
  const pageIds = pages.map((_, i) => 4 + i * 2);
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages.length} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
  pages.forEach((lines, i) => {
    const stream = `BT /F1 4 Tf 5 TL 20 780 Td ${lines.map((line) => `(${escape(line)}) Tj T*`).join(' ')} ET`;
    objects[pageIds[i]!] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageIds[i]! + 1} 0 R >>`;
    objects[pageIds[i]! + 1] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  });
  let pdf = '%PDF-1.4\n';
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id += 1) {
    offsets[id] = pdf.length;
    pdf += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id += 1) pdf += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  return `${pdf}trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

interface ReadOutcome {
  result: { status: string; reason?: string; title?: string; summary?: string; content?: string; sourceLabel?: string };
  pagesRead: number[];
}

function readInPage(name: string, pdf: string): Promise<ReadOutcome> {
  return browser.page.evaluate(
    async ({ name, pdf }) => {
      const agent = (window as unknown as { agentAutomation: Automation }).agentAutomation;
      const pagesRead: number[] = [];
      const bytes = Uint8Array.from(pdf, (c) => c.charCodeAt(0));
      const result = await agent.readKnowledgeFile(new File([bytes], name, { type: 'application/pdf' }), { onPdfPageRead: (page: number) => pagesRead.push(page) });
      return { result, pagesRead };
    },
    { name, pdf },
  );
}

// About 28 KB of text a page: two pages stay within 64 KiB, three pass it.
const fullPage = (page: number) => Array.from({ length: 140 }, (_, line) => `Page ${page} line ${line} `.padEnd(200, "x"));

describe('knowledge files from PDFs', () => {
  it('reads the pages text in the worker the host serves, joined by an empty line', async () => {
    const outcome = await readInPage('C:\\briefs\\client_brief-v2.pdf', makePdf([['Client brief', 'Warm  palette (amber)'], [], ['Second page']]));
    expect(outcome.result).toEqual({
      status: 'ready',
      title: 'client brief v2',
      summary: 'Client brief Warm palette (amber)',
      content: 'Client brief\nWarm palette (amber)\n\nSecond page',
      sourceLabel: 'client_brief-v2.pdf · 3 pages',
    });
    const worker = served.find((r) => /\/assets\/pdf\.worker[^/]*\.mjs$/.test(r.url));
    expect(worker).toMatchObject({ status: 200, type: expect.stringContaining('javascript') });
  });

  it.each([
    ['more than 100 pages', makePdf(Array.from({ length: 101 }, (_, i) => [`p${i}`])), 'too-many-pages', []],
    ['text past 64 KiB on page 3, page 4 left unread', makePdf([1, 2, 3, 4].map(fullPage)), 'too-large', [1, 2, 3]],
    ['pages without text', makePdf([[], []]), 'no-text', [1, 2]],
    ['bytes that are no PDF', 'not a pdf at all', 'read-failed', []],
  ])('refuses %s', async (_, pdf, reason, pagesRead) => {
    const outcome = await readInPage('doc.pdf', pdf);
    expect(outcome.result).toEqual({ status: 'rejected', reason });
    expect(outcome.pagesRead).toEqual(pagesRead);
  });
});

describe('the knowledge library in projects.db', () => {
  it('adds, revises and restores entries through the host, which keeps one active version of an id', async () => {
    const outcome = await browser.page.evaluate(async () => {
      const agent = (window as unknown as { agentAutomation: Automation }).agentAutomation;
      const store = agent.createLocalKnowledgeStore();
      const input = { title: 'Palette', summary: 'Warm', content: 'Amber and teal', sourceLabel: 'brief.md', scopes: ['character'], conflictsWith: [] };
      const added = await store.add('knowledge-project', input);
      const first = added.library.entries[0];
      await store.revise('knowledge-project', first, { ...input, content: 'Amber only' });
      await store.setActive('knowledge-project', first, true);
      // A fresh store reads what the host kept, checking every entry's hash again.
      const listed = await agent.createLocalKnowledgeStore().list('knowledge-project');
      return { revisions: [added.revision, listed.revision], entries: listed.library.entries.map((e: { content: string; status: string }) => [e.content, e.status]) };
    });
    expect(outcome.revisions[1]).toBe(outcome.revisions[0] + 2);
    expect(outcome.entries).toEqual([
      ['Amber and teal', 'active'],
      ['Amber only', 'disabled'],
    ]);
  });
});

interface PickOutcome {
  added: { attachmentType: string; fileName: string; sourceStart: string; processedSizeBytes: number; width: number; height: number }[];
  error: string | null;
}

/** Draws images in the page (a smooth gradient, or noise JPEG cannot shrink much) and picks them as attachments. */
function pickInPage(images: { name: string; width: number; height: number; noise: boolean }[], extra: { garbage?: boolean; maxImageBytes?: number } = {}): Promise<PickOutcome> {
  return browser.page.evaluate(
    async ({ images, extra }) => {
      const agent = (window as unknown as { agentAutomation: Automation }).agentAutomation;
      const draw = async ({ name, width, height, noise }: (typeof images)[number]) => {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d')!;
        if (noise) {
          const pixels = context.createImageData(width, height);
          for (let i = 0; i < pixels.data.length; i += 1) pixels.data[i] = (i & 3) === 3 ? 255 : (Math.random() * 256) | 0;
          context.putImageData(pixels, 0, 0);
        } else {
          const gradient = context.createLinearGradient(0, 0, width, height);
          gradient.addColorStop(0, '#204080');
          gradient.addColorStop(1, '#f0a040');
          context.fillStyle = gradient;
          context.fillRect(0, 0, width, height);
        }
        const blob = await new Promise<Blob>((done) => canvas.toBlob((b) => done(b!), 'image/png'));
        return new File([blob], name, { type: 'image/png', lastModified: 1 });
      };
      const files = await Promise.all(images.map(draw));
      if (extra.garbage) files.push(new File(['not an image'], 'broken.png', { type: 'image/png', lastModified: 2 }));
      const picked = await agent.pickAttachments(files, [], ['image'], (code: string, name: string) => `${code}:${name}`, { maxImageBytes: extra.maxImageBytes });
      const sizeOf = (url: string) =>
        new Promise<{ width: number; height: number }>((done) => {
          const image = new Image();
          image.onload = () => done({ width: image.naturalWidth, height: image.naturalHeight });
          image.src = url;
        });
      const added = [];
      for (const a of picked.added) added.push({ attachmentType: a.attachmentType, fileName: a.fileName, sourceStart: a.source.slice(0, 23), processedSizeBytes: a.processedSizeBytes, ...(await sizeOf(a.source)) });
      return { added, error: picked.error ? `${picked.error.name}: ${picked.error.message}` : null };
    },
    { images, extra },
  );
}

describe('image attachments', () => {
  it('scales a 4,000 x 1,000 image to 2,048 x 512 JPEG, and rejects what cannot be decoded', async () => {
    const outcome = await pickInPage([{ name: 'wide.png', width: 4000, height: 1000, noise: false }], { garbage: true });
    expect(outcome.added).toEqual([{ attachmentType: 'image', fileName: 'wide.png', sourceStart: 'data:image/jpeg;base64,', processedSizeBytes: expect.any(Number), width: 2048, height: 512 }]);
    expect(outcome.error).toBe('AgentAttachmentValidationError: processing-failed:broken.png');
  });

  it('lowers the quality and then the size until the JPEG fits', async () => {
    // Limits set from the first encoding's size: just under it, and a third of it.
    const runs = await browser.page.evaluate(async () => {
      const agent = (window as unknown as { agentAutomation: Automation }).agentAutomation;
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 1024;
      const context = canvas.getContext('2d')!;
      const pixels = context.createImageData(1024, 1024);
      for (let i = 0; i < pixels.data.length; i += 1) pixels.data[i] = (i & 3) === 3 ? 255 : (Math.random() * 256) | 0;
      context.putImageData(pixels, 0, 0);
      const file = await new Promise<Blob>((done) => canvas.toBlob((b) => done(b!), 'image/png'));
      const bytesOf = (url: string) => atob(url.split(',')[1]!).length;
      const first = await agent.compressImageFile(file, Number.POSITIVE_INFINITY);
      const size = bytesOf(first.dataUrl);
      const runs = [];
      for (const limit of [size - 1, Math.floor(size / 3)]) {
        const result = await agent.compressImageFile(file, limit);
        runs.push({ limit, bytes: bytesOf(result.dataUrl), width: result.width, height: result.height, quality: result.quality, rounds: result.rounds });
      }
      return [{ limit: Number.POSITIVE_INFINITY, bytes: size, width: first.width, height: first.height, quality: first.quality, rounds: first.rounds }, ...runs];
    });
    expect(runs[0]).toMatchObject({ width: 1024, quality: 0.8, rounds: 0 });
    expect(runs[1]!.rounds).toBeGreaterThan(0);
    expect(runs[2]!.rounds).toBeGreaterThan(3);
    for (const run of runs) {
      expect(run.bytes).toBeLessThanOrEqual(run.limit);
      // Three quality steps down to 0.5, then a scaling by 0.85 with the quality back at 0.8, and again.
      const scalings = Math.floor(run.rounds / 4);
      expect(run.quality).toBe(Math.round((0.8 - 0.1 * (run.rounds % 4)) * 10) / 10);
      const side = Array.from({ length: scalings }).reduce<number>((w) => Math.round(w * 0.85), 1024);
      expect([run.width, run.height]).toEqual([side, side]);
    }
  });

  it('gives up after ten rounds with the processed-size rejection', async () => {
    const outcome = await pickInPage([{ name: 'noise.png', width: 512, height: 512, noise: true }], { maxImageBytes: 2_000 });
    expect(outcome.added).toEqual([]);
    expect(outcome.error).toBe('AgentAttachmentValidationError: processed-image-too-large:noise.png');
  });
});
