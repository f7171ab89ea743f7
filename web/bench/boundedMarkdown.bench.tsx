// Outside Markdown of 1,000, 10,000 and 100,000 characters in the shapes that
// overflowed the stack or grew with the square of their size, drawn by the
// page's Markdown renderer (bounds, parse, tree, elements): each figure grows
// about tenfold with the size, as ordinary Markdown's does (the last group).
//   npx vitest bench --run bench/boundedMarkdown.bench.tsx
import { renderToString } from 'react-dom/server';
import { defaultUrlTransform } from 'react-markdown';
import { bench, describe } from 'vitest';

import { BoundedMarkdown } from '../shell/ui/BoundedMarkdown';

const shapes: [string, (size: number) => string][] = [
  ['block quotes', (size) => `${'>'.repeat(size)} deep`],
  ['bullets indented a level each line', (size) => Array.from({ length: Math.floor(Math.sqrt(size)) }, (_, i) => `${' '.repeat(2 * i)}- x`).join('\n')],
  ['nested emphasis', (size) => `${'*a '.repeat(size / 6)}x${' a*'.repeat(size / 6)}`],
  ['nested images', (size) => `${'!['.repeat(size / 6)}x${'](u)'.repeat(size / 6)}`],
  ['escapes after letters', (size) => 'a\\. b&amp; '.repeat(size / 11)],
  ['lines of one paragraph', (size) => 'a b c d e f g h\n'.repeat(size / 16)],
  ['ordinary notes', (size) => '## Scene\n\nThe **pier** at night, *rain*, a [lamp](https://a.example).\n\n- one\n- two\n\n'.repeat(size / 86)],
];

for (const [name, make] of shapes) {
  describe(name, () => {
    for (const size of [1_000, 10_000, 100_000]) {
      const text = make(size);
      bench(`${size} characters`, () => {
        renderToString(<BoundedMarkdown text={text} components={{}} urlTransform={defaultUrlTransform} />);
      });
    }
  });
}
