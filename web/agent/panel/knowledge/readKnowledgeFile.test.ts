// Reading text files into knowledge proposals, and the title, summary and PDF
// page-text rules as tables (PDFs themselves are read in Chromium, end to end).
import { describe, expect, it } from 'vitest';

import { knowledgeSummary, knowledgeTitle, pdfPageText, readKnowledgeFile } from './readKnowledgeFile';

const KiB = 1024;

describe('readKnowledgeFile with text files', () => {
  it.each([
    ['C:\\docs\\my_project-notes.md', '\uFEFF# Notes\r\n\r\nFirst  line\rsecond\n', { status: 'ready', title: 'my project notes', summary: 'Notes', content: '# Notes\n\nFirst  line\nsecond', sourceLabel: 'my_project-notes.md' }],
    ['plain.TXT', 'one', { status: 'ready', title: 'plain', sourceLabel: 'plain.TXT' }],
    ['blank.md', ' \r\n\t', { status: 'rejected', reason: 'empty' }],
    ['slides.docx', 'x', { status: 'rejected', reason: 'unsupported-type' }],
    ['noext', 'x', { status: 'rejected', reason: 'unsupported-type' }],
    ['big.md', 'a'.repeat(64 * KiB + 1), { status: 'rejected', reason: 'too-large' }],
    ['edge.md', 'a'.repeat(64 * KiB), { status: 'ready' }],
    // Within the file-size limit as bytes, but the trimmed text is what counts.
    ['padded.md', `  ${'a'.repeat(64 * KiB - 4)}  `, { status: 'ready' }],
  ])('%s', async (name, text, expected) => {
    expect(await readKnowledgeFile(new File([text], name))).toMatchObject(expected);
  });

  it('refuses a file whose size claims more than the limit before reading it', async () => {
    const file = new File(['x'], 'a.md');
    Object.defineProperty(file, 'size', { value: Number.NaN });
    expect(await readKnowledgeFile(file)).toEqual({ status: 'rejected', reason: 'too-large' });
  });
});

describe('titles, summaries and page text', () => {
  it.each([
    ['my_project-notes.md', 'my project notes'],
    ['Report.PDF', 'Report'],
    ['__--__.md', '__--__.md'],
    ['a  b.markdown.txt', 'a b.markdown'],
  ])('the title of %s is %s', (name, title) => {
    expect(knowledgeTitle(name)).toBe(title);
  });

  it.each([
    ['\n\n   ### Heading  text\n\nBody', 'Heading text'],
    ['#\n\nSecond paragraph\nwraps', 'Second paragraph wraps'],
    ['    #### four blanks keep the marks', '#### four blanks keep the marks'],
    ['x'.repeat(170), 'x'.repeat(160)],
  ])('the summary of %j', (content, summary) => {
    expect(knowledgeSummary(content)).toBe(summary);
  });

  it('joins a page items with blanks and line ends, and tidies the blanks', () => {
    const items = [
      { str: ' Title ', hasEOL: true },
      { str: '', hasEOL: true },
      { str: 'a\t\tb', hasEOL: false },
      { str: 'c', hasEOL: true },
      { str: '   ', hasEOL: true },
      { str: 'd', hasEOL: false },
    ];
    expect(pdfPageText(items)).toBe('Title\na b c\nd');
  });
});
