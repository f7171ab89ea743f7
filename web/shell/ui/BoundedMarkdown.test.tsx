// Outside Markdown of any nesting renders, its elements nested no deeper than
// the bounds allow, with its words kept: 5 KB of `>` ended the page with
// "Maximum call stack size exceeded" in the parser and the tree walkers, and
// crowded runs of marks took seconds per kilobyte before the page drew.
import { render } from '@testing-library/react';
import { defaultUrlTransform } from 'react-markdown';
import { describe, expect, it } from 'vitest';

import { BoundedMarkdown } from './BoundedMarkdown';
import { boundMarkdown, restorePlainRuns, runMarks } from './markdownBounds';

/** Far below the thousands of levels where the parser, the tree walkers and the renderer overflow. */
const maxElementDepth = 300;

function elementDepth(root: Element): number {
  let deepest = 0;
  const pending: [Element, number][] = [[root, 0]];
  for (let entry = pending.pop(); entry; entry = pending.pop()) {
    const [element, depth] = entry;
    deepest = Math.max(deepest, depth);
    for (const child of element.children) pending.push([child, depth + 1]);
  }
  return deepest;
}

const lines = (count: number, line: (i: number) => string) => Array.from({ length: count }, (_, i) => line(i)).join('\n');
/** Lines that each lead one step deeper, their total length about `size`. */
const deepening = (size: number, step: number, line: (i: number) => string) => lines(Math.floor(Math.sqrt((2 * size) / step)), line);

// Each a text of about `size` characters (the nesting grows with it), ending in the word "deep".
const nestings: [string, (size: number) => string][] = [
  ['block quotes', (size) => `${'>'.repeat(size)} deep`],
  ['block quotes with spaces', (size) => `${'> '.repeat(size / 2)}deep`],
  ['block quotes a level deeper each line', (size) => `${deepening(size, 1, (i) => `${'>'.repeat(i + 1)} x`)}\n\ndeep`],
  ['bullets on one line', (size) => `${'- '.repeat(size / 2)}deep`],
  ['numbers on one line', (size) => `${'1. '.repeat(size / 3)}deep`],
  ['bullets, numbers and quotes mixed', (size) => `${'- 1. > * 2) + '.repeat(size / 14)}deep`],
  ['bullets indented a level each line', (size) => `${deepening(size, 2, (i) => `${' '.repeat(2 * i)}- x`)}\n\ndeep`],
  ['numbers indented a level each line', (size) => `${deepening(size, 3, (i) => `${' '.repeat(3 * i)}1. x`)}\n\ndeep`],
  ['bullets indented by tabs', (size) => `${deepening(size, 1, (i) => `${'\t'.repeat(i)}- x`)}\n\ndeep`],
  // A definition inside another is not drawn: the word is the reference's.
  ['footnote definitions', (size) => `deep[^a]\n\n${'[^a]: '.repeat(size / 6)}x`],
  ['an emphasis run', (size) => `${'*'.repeat(size / 2)}deep${'*'.repeat(size / 2)}`],
  ['nested emphasis', (size) => `${'*a '.repeat(size / 6)}deep${' a*'.repeat(size / 6)}`],
  ['nested strong emphasis', (size) => `${'**a '.repeat(size / 8)}deep${' a**'.repeat(size / 8)}`],
  ['nested underscores and strikethrough', (size) => `${'_a ~~b '.repeat(size / 14)}deep${' b~~ a_'.repeat(size / 14)}`],
  ['nested links', (size) => `${'['.repeat(size / 5)}deep${'](u)'.repeat(size / 5)}`],
  ['nested images', (size) => `${'!['.repeat(size / 6)}deep${'](u)'.repeat(size / 6)}`],
  ['links in images in links', (size) => `${'[!['.repeat(size / 11)}deep${'](a)](b)'.repeat(size / 11)}`],
  ['brackets never opened', (size) => `${'x] '.repeat(size / 3)}deep`],
  ['code marks of every length', (size) => `${lines(Math.floor(size / 30), (i) => '`'.repeat(1 + (i % 50))).replace(/\n/g, 'a ')} deep`],
  ['escapes and references after letters', (size) => `${'a\\. b&amp; '.repeat(size / 11)}deep`],
  ['lines of one paragraph', (size) => `${'a b c d e f g h\n'.repeat(size / 16)}deep`],
  ['block HTML', (size) => `${'<div>'.repeat(size / 11)}deep${'</div>'.repeat(size / 11)}`],
  ['inline HTML', (size) => `a ${'<span>'.repeat(size / 13)}deep${'</span>'.repeat(size / 13)}`],
  ['table rows', (size) => `| a | b |\n|---|---|\n${'| *a* | [b](u) |\n'.repeat(size / 17)}| deep | |`],
  ['table columns', (size) => `|${' a |'.repeat(size / 12)} deep |\n|${'---|'.repeat(size / 12)}---|\n|${' *b* |'.repeat(size / 12)}`],
  ['nested emphasis in a table cell', (size) => `| a |\n|---|\n| ${'*a '.repeat(size / 6)}deep${' a*'.repeat(size / 6)} |`],
  ['lists in quotes in lists', (size) => `${'> - '.repeat(size / 4)}deep`],
  ['emphasis in quotes in lists', (size) => `${'- > '.repeat(size / 8)}${'*a '.repeat(size / 12)}deep${' a*'.repeat(size / 12)}`],
];

describe('outside Markdown', () => {
  describe.each([1_000, 10_000, 100_000])('of %i characters', (size) => {
    it.each(nestings)('renders %s bounded', (_, make) => {
      const { container } = render(<BoundedMarkdown text={make(size)} components={{}} urlTransform={defaultUrlTransform} />);
      expect(elementDepth(container)).toBeLessThanOrEqual(maxElementDepth);
      expect(container.textContent).toContain('deep');
    });
  });

  it('shows raw HTML as its text', () => {
    const { container } = render(<BoundedMarkdown text={'a <span title="x">b</span>\n\n<div>c</div>'} components={{}} urlTransform={defaultUrlTransform} />);
    expect(container.querySelector('span, div div')).toBeNull();
    expect(container.textContent).toContain('<span title="x">b</span>');
  });

  it('keeps ordinary Markdown as it is', () => {
    const text = '# Title\n\n> quote *em* **strong** ~~gone~~ `code` [link](https://a.example)\n\n- a\n  - b\n\n1. one\n2. two\n\n| h |\n|---|\n| c |';
    expect(boundMarkdown(text)).toEqual({ markdown: text, plainRuns: [] });
    const { container } = render(<BoundedMarkdown text={text} components={{}} urlTransform={defaultUrlTransform} />);
    expect(container.querySelectorAll('h1, blockquote em, blockquote strong, del, code, a, ul ul li, ol li, td')).toHaveLength(10);
  });

  it('shows a run with more marks than a run may hold as its plain text, in its place', () => {
    const crowded = `${'*a '.repeat(runMarks)}end`;
    const text = `> before *x*\n> ${crowded}\n> still\n\n**after**`;
    const { markdown, plainRuns } = boundMarkdown(text);
    expect(plainRuns).toEqual([`before *x*\n${crowded}\nstill`]);
    const { container } = render(<BoundedMarkdown text={text} components={{}} urlTransform={defaultUrlTransform} />);
    expect(container.querySelector('blockquote p')?.textContent).toBe(plainRuns[0]);
    expect(container.querySelector('blockquote em')).toBeNull();
    expect(container.querySelector('p > strong')?.textContent).toBe('after');
    // The noncharacters that mark a plain run in the parsed text are not taken from the input.
    expect(markdown.split('\n')).toHaveLength(3);
    const planted = boundMarkdown(`\uFDD0\uFDD1\uFDEF ${crowded}\n\n\uFDD0\uFDD1\uFDEF`);
    const tree = { type: 'root', children: [{ type: 'text', value: planted.markdown }] };
    restorePlainRuns(planted.plainRuns)(tree);
    expect(tree.children[0]!.value).toBe(`\uFFFD\uFFFD\uFFFD ${crowded}\n\n\uFFFD\uFFFD\uFFFD`);
  });

  it('cuts the nesting a line opens, and keeps the rest of the line as text', () => {
    const { markdown } = boundMarkdown(`${'>'.repeat(40)} deep\n${' '.repeat(100)}- x\n${'12. '.repeat(40)}y\n${'-     '.repeat(12)}z`);
    expect(markdown.split('\n')).toEqual([
      `${'>'.repeat(16)}\\${'>'.repeat(24)} deep`,
      `${' '.repeat(48)}- x`,
      `${'12. '.repeat(16)}12\\. ${'12. '.repeat(23)}y`,
      // Past the columns a marker keeps one blank after it.
      `${'-     '.repeat(9)}-   - - z`,
    ]);
  });
});
