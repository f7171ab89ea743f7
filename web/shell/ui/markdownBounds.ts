// What the page hands its Markdown renderer, made safe to render. The parser
// and the tree walkers recurse once per level of nesting, so a few kilobytes
// of `>` end the page with a stack overflow; and the inline parser's work on
// one run of text grows with the square of the marks in it. Both are bounded
// here, in time linear in the text: each line opens at most a fixed number of
// containers, and a run of text with more marks than a run may hold is shown
// as its plain characters.
import { parse, preprocess } from 'micromark';
import { gfm } from 'micromark-extension-gfm';
import { subtokenize } from 'micromark-util-subtokenize';
import type { Token } from 'micromark-util-types';

/**
 * Containers (block quotes, list items, footnotes) one line may open or continue, and the columns of white space
 * before and between them (past them, one space after each marker): a list item continues only on two columns or
 * more, so no line lies deeper than markers + (columns + markers) / 2 containers, 48. Real text nests a few levels;
 * past these, the indents alone would leave the text no width.
 */
export const lineNesting = { markers: 16, columns: 48 };

/**
 * Marks (emphasis, brackets, code, escapes, references, line ends) one run of inline text may hold. The inline
 * parser's cost per run grows with marks times the run's pieces: a run at this bound costs about what ordinary
 * Markdown of its size does.
 */
export const runMarks = 256;

// * _ ~ [ ] ` < \ & and line ends: the characters where the inline parser starts a construct or a new line.
const markCodes = new Set([42, 95, 126, 91, 93, 96, 60, 92, 38, 10, 13]);

function countMarks(text: string, from: number, to: number): number {
  let count = 0;
  for (let i = from; i < to; i++) if (markCodes.has(text.charCodeAt(i))) count++;
  return count;
}

const isBlank = (c: string | undefined) => c === ' ' || c === '\t';

/** The end of the container marker at `i` (`>`, a bullet, an ordered number, a footnote label), or -1. */
function containerMarkerEnd(line: string, i: number): number {
  const c = line[i];
  const spaced = (j: number) => j >= line.length || isBlank(line[j]);
  if (c === '>') return i + 1;
  if ((c === '-' || c === '+' || c === '*') && spaced(i + 1)) return i + 1;
  let j = i;
  while (j < line.length && j - i < 9 && line[j]! >= '0' && line[j]! <= '9') j++;
  if (j > i) return (line[j] === '.' || line[j] === ')') && spaced(j + 1) ? j + 1 : -1;
  if (c === '[' && line[i + 1] === '^') {
    j = i + 2;
    while (j < line.length && j - i < 1000 && line[j] !== ']' && !isBlank(line[j])) j++;
    return j > i + 2 && line[j] === ']' && line[j + 1] === ':' ? j + 2 : -1;
  }
  return -1;
}

/**
 * The line with its leading run of container markers and white space cut to the bounds: white space past the
 * columns is left out, and the marker past the count is escaped, so the rest of the line is text.
 */
function boundLine(line: string): string {
  let kept = '';
  let i = 0;
  let markers = 0;
  let blanks = 0;
  let column = 0;
  for (;;) {
    const blankStart = i;
    for (; i < line.length && isBlank(line[i]); i++) {
      const width = line[i] === '\t' ? 4 - (column % 4) : 1;
      if (blanks + width > lineNesting.columns) continue;
      kept += line[i];
      blanks += width;
      column += width;
    }
    // Past the columns, a blank after a marker stays one space: the marker stays a marker, one level deep.
    if (i > blankStart && kept.length > 0 && !isBlank(kept[kept.length - 1])) {
      kept += ' ';
      column += 1;
    }
    const end = containerMarkerEnd(line, i);
    if (end < 0) return kept + line.slice(i);
    if (++markers > lineNesting.markers) {
      // An ordered marker's digits are no punctuation to escape: its delimiter is.
      let digits = i;
      while (line[digits]! >= '0' && line[digits]! <= '9') digits++;
      return `${kept}${line.slice(i, digits)}\\${line.slice(digits)}`;
    }
    kept += line.slice(i, end);
    column += end - i;
    i = end;
  }
}

/** Every line bounded; the line endings the parser knows (CR LF, CR, LF) are kept as they were. */
function boundLines(text: string): string {
  const parts = text.split(/(\r\n|\r|\n)/);
  for (let p = 0; p < parts.length; p += 2) parts[p] = boundLine(parts[p]!);
  return parts.join('');
}

/**
 * The runs of inline text of the document, each as the [start, end) offsets of its pieces (one a line), read
 * with the parser's own block structure. Text is left unparsed: the parser splits content into runs and
 * expands each run into inline tokens in later steps, and those steps are skipped here.
 */
function inlineRuns(text: string): [number, number][][] {
  const events = parse({ extensions: [gfm()] }).document().write(preprocess()(text, undefined, true));
  const runStarts = new Set<Token>();
  do {
    for (const [, token] of events) {
      if (token.contentType !== 'text' && token.contentType !== 'string') continue;
      token.contentType = undefined;
      if (!token.previous) runStarts.add(token);
    }
  } while (!subtokenize(events));
  const runs: [number, number][][] = [];
  for (const start of runStarts) {
    const pieces: [number, number][] = [];
    for (let piece: Token | undefined = start; piece; piece = piece.next) pieces.push([piece.start.offset, piece.end.offset]);
    runs.push(pieces);
  }
  return runs.sort((a, b) => a[0]![0] - b[0]![0]);
}

// A run shown plain stands in the text as this mark, its number in the noncharacters after it, until the
// tree is built; noncharacters are not text anyone sends, and any in the input are replaced first.
const plainOpen = '\uFDD0';
const plainClose = '\uFDEF';
const digitZero = 0xfdd1;
const plainMark = /\uFDD0([\uFDD1-\uFDDA]+)\uFDEF/g;
const noncharacters = /[\uFDD0-\uFDEF]/g;

const markOf = (index: number) => plainOpen + [...String(index)].map((d) => String.fromCharCode(digitZero + Number(d))).join('') + plainClose;
const indexOf = (digits: string) => Number([...digits].map((d) => d.charCodeAt(0) - digitZero).join(''));

export interface BoundedMarkdown {
  /** The Markdown to parse. */
  markdown: string;
  /** The runs shown as plain text, in the order of their marks. */
  plainRuns: string[];
}

/** The text bounded for the renderer: nesting cut per line, crowded runs of text as plain text. */
export function boundMarkdown(text: string): BoundedMarkdown {
  const markdown = boundLines(text);
  if (countMarks(markdown, 0, markdown.length) <= runMarks) return { markdown, plainRuns: [] };
  const source = markdown.replace(noncharacters, '\uFFFD');
  const crowded = inlineRuns(source).filter((pieces) => pieces.reduce((n, [from, to]) => n + countMarks(source, from, to), 0) > runMarks);
  const plainRuns: string[] = [];
  let bounded = '';
  let at = 0;
  // The pieces of a run are separated by line endings and the prefixes of the containers they continue: the
  // run in one line is the same block in the same containers.
  for (const pieces of crowded) {
    bounded += source.slice(at, pieces[0]![0]) + markOf(plainRuns.length);
    plainRuns.push(pieces.map(([from, to]) => source.slice(from, to)).join(''));
    at = pieces[pieces.length - 1]![1];
  }
  return { markdown: bounded + source.slice(at), plainRuns };
}

interface TreeNode {
  children?: TreeNode[];
  [field: string]: unknown;
}

const textFields = ['value', 'title', 'url', 'alt'] as const;

/** A tree plugin that puts the plain runs back in place of their marks. */
export function restorePlainRuns(plainRuns: readonly string[]) {
  return (tree: TreeNode) => {
    if (plainRuns.length === 0) return;
    const pending = [tree];
    for (let node = pending.pop(); node; node = pending.pop()) {
      for (const field of textFields) {
        const value = node[field];
        if (typeof value === 'string' && value.includes(plainOpen)) node[field] = value.replace(plainMark, (_, digits: string) => plainRuns[indexOf(digits)] ?? '');
      }
      if (node.children) pending.push(...node.children);
    }
  };
}
