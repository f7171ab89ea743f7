// A Markdown, text or PDF file read into a knowledge entry proposal. PDF text
// comes from pdf.js in its own worker, with script evaluation off, and reading
// stops as soon as the text passes the knowledge content limit.
import { takeCodePoints } from '../../../shell/text/codePoints';
import { kKnowledgeContentLimitBytes, utf8Length } from './localKnowledge';
import { ignore } from '../../../shell/errors';

export type KnowledgeFileRejection = 'unsupported-type' | 'too-large' | 'too-many-pages' | 'no-text' | 'empty' | 'read-failed';

export type KnowledgeFileResult =
  | { status: 'ready'; title: string; summary: string; content: string; sourceLabel: string }
  | { status: 'rejected'; reason: KnowledgeFileRejection };

export const kKnowledgePdfLimitBytes = 8 * 1024 * 1024;
export const kKnowledgePdfPageLimit = 100;
const kSummaryLength = 160;

const rejected = (reason: KnowledgeFileRejection): KnowledgeFileResult => ({ status: 'rejected', reason });

export function knowledgeFileName(name: string): string {
  return (name.replace(/\\/g, '/').split('/').pop() ?? '').trim();
}

export function knowledgeTitle(name: string): string {
  const title = name
    .replace(/\.(md|markdown|txt|pdf)$/i, '')
    .replace(/[_-]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return title || name;
}

export function knowledgeSummary(content: string): string {
  for (const paragraph of content.split(/\n\s*\n/)) {
    const text = paragraph
      .replace(/^ {0,3}#{1,6}[ \t]*/, '')
      .replace(/\s+/g, ' ')
      .trim();
    if (text) return takeCodePoints(text, kSummaryLength);
  }
  return '';
}

export interface PdfTextItem {
  str: string;
  hasEOL: boolean;
}

/** One page's items as text: trimmed items, a line break after a line's last one, tidied blanks. */
export function pdfPageText(items: readonly PdfTextItem[]): string {
  let text = '';
  for (const item of items) {
    const part = item.str.trim();
    if (part) text += part + (item.hasEOL ? '\n' : ' ');
  }
  return text
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/[ \t]{2,}/g, ' ')
    .trim();
}

export function normaliseKnowledgeText(text: string): string {
  return text.replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n').trim();
}

class PdfTooLarge extends Error {}

interface PdfPort {
  /** Resolves with the page count, then hands out pages' text items on request; `close` ends the document and its worker. */
  open(bytes: Uint8Array): Promise<{ pageCount: number; pageItems(page: number): Promise<PdfTextItem[]>; close(): Promise<void> }>;
}

async function openWithPdfJs(bytes: Uint8Array) {
  const [pdfjs, workerUrl] = await Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]);
  // The worker is ours, so pdf.js cannot fall back to reading on the page's thread.
  const port = new Worker(workerUrl.default, { type: 'module' });
  // The typings leave the port out, though pdf.js takes a started worker there.
  const worker = new pdfjs.PDFWorker({ port } as unknown as ConstructorParameters<typeof pdfjs.PDFWorker>[0]);
  // A worker that fails to start would leave pdf.js waiting for its answers: its error ends the read.
  const failed = new Promise<never>((_, reject) => port.addEventListener('error', () => reject(new Error('pdf worker failed')), { once: true }));
  failed.catch(ignore('raced by guarded'));
  const guarded = <T>(work: Promise<T>) => Promise.race([work, failed]);
  const task = pdfjs.getDocument({ data: bytes, worker, isEvalSupported: false, stopAtErrors: true, enableXfa: false, disableFontFace: true });
  const close = async () => {
    await task.destroy().catch(ignore('closing after the read'));
    worker.destroy();
    port.terminate();
  };
  try {
    const document = await guarded(task.promise);
    return {
      pageCount: document.numPages,
      async pageItems(page: number) {
        const content = await guarded(document.getPage(page).then((p) => p.getTextContent()));
        return content.items.flatMap((item): PdfTextItem[] => ('str' in item ? [{ str: item.str, hasEOL: item.hasEOL }] : []));
      },
      close,
    };
  } catch (failure) {
    await close();
    throw failure;
  }
}

const pdfJsPort: PdfPort = { open: openWithPdfJs };

/** The joined page texts; throws PdfTooLarge once they pass the content limit, without reading further pages. */
async function pdfText(document: Awaited<ReturnType<PdfPort['open']>>, onPageRead?: (page: number) => void): Promise<string> {
  const pages: string[] = [];
  for (let page = 1; page <= document.pageCount; page += 1) {
    const text = pdfPageText(await document.pageItems(page));
    onPageRead?.(page);
    if (!text) continue;
    pages.push(text);
    if (utf8Length(pages.join('\n\n')) > kKnowledgeContentLimitBytes) throw new PdfTooLarge();
  }
  return pages.join('\n\n');
}

function readText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsText(file, 'utf-8');
  });
}

export interface ReadKnowledgeFileOptions {
  pdf?: PdfPort;
  /** Told of every page whose text was read. */
  onPdfPageRead?: (page: number) => void;
}

export async function readKnowledgeFile(file: File, options: ReadKnowledgeFileOptions = {}): Promise<KnowledgeFileResult> {
  const name = knowledgeFileName(file.name);
  const dot = name.lastIndexOf('.');
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
  const title = knowledgeTitle(name);
  const ready = (content: string, sourceLabel: string): KnowledgeFileResult => ({ status: 'ready', title, summary: knowledgeSummary(content), content, sourceLabel });

  if (extension === 'pdf') {
    if (!Number.isFinite(file.size) || file.size <= 0 || file.size > kKnowledgePdfLimitBytes) return rejected('too-large');
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      return rejected('read-failed');
    }
    if (bytes.length === 0) return rejected('no-text');
    let document: Awaited<ReturnType<PdfPort['open']>> | null = null;
    try {
      document = await (options.pdf ?? pdfJsPort).open(bytes);
      if (document.pageCount > kKnowledgePdfPageLimit) return rejected('too-many-pages');
      const content = await pdfText(document, options.onPdfPageRead);
      if (!content) return rejected('no-text');
      return ready(content, `${name} · ${document.pageCount} pages`);
    } catch (failure) {
      return rejected(failure instanceof PdfTooLarge ? 'too-large' : 'read-failed');
    } finally {
      await document?.close().catch(ignore('closing after the read'));
    }
  }

  if (!['md', 'markdown', 'txt'].includes(extension)) return rejected('unsupported-type');
  if (!Number.isFinite(file.size) || file.size < 0 || file.size > kKnowledgeContentLimitBytes) return rejected('too-large');
  let text: string;
  try {
    text = await readText(file);
  } catch {
    return rejected('read-failed');
  }
  const content = normaliseKnowledgeText(text);
  if (!content) return rejected('empty');
  if (utf8Length(content) > kKnowledgeContentLimitBytes) return rejected('too-large');
  return ready(content, name);
}
