// Reference tokens: "@图N", "@视频N" and "@音频N" name the N-th incoming image,
// video or audio clip. With a known count the number ends at the longest
// prefix of its digits that names an item, so with three images "@图12" is
// image 1 followed by the digit 2.
export type ReferenceKind = 'image' | 'video' | 'audio';

export interface ReferenceToken {
  kind: ReferenceKind;
  number: number;
  start: number;
  /** Exclusive. */
  end: number;
}

export const referenceWords: Record<ReferenceKind, string> = { image: '图', video: '视频', audio: '音频' };
const kindOfWord: Record<string, ReferenceKind> = { 图: 'image', 视频: 'video', 音频: 'audio' };
const tokenPattern = /@(图|视频|音频)(\d+)/g;

export type ReferenceCounts = Partial<Record<ReferenceKind, number>>;

export function parseReferenceTokens(text: string, counts?: ReferenceCounts): ReferenceToken[] {
  const tokens: ReferenceToken[] = [];
  for (const match of text.matchAll(tokenPattern)) {
    const kind = kindOfWord[match[1]!]!;
    const digits = match[2]!;
    const limit = counts?.[kind];
    let length = digits.length;
    if (limit !== undefined) {
      while (length > 0 && !(Number(digits.slice(0, length)) >= 1 && Number(digits.slice(0, length)) <= limit)) length -= 1;
    } else if (Number(digits) < 1) {
      length = 0;
    }
    if (length === 0) continue;
    const start = match.index;
    tokens.push({ kind, number: Number(digits.slice(0, length)), start, end: start + 1 + match[1]!.length + length });
  }
  return tokens;
}

/** The text a request carries: the "@" of the given kinds' tokens removed, the rest kept. */
export function stripReferenceMarks(text: string, kinds: readonly ReferenceKind[], counts?: ReferenceCounts): string {
  let out = text;
  for (const token of parseReferenceTokens(text, counts).reverse()) {
    if (kinds.includes(token.kind)) out = out.slice(0, token.start) + out.slice(token.start + 1);
  }
  return out;
}

export const referenceTokenText = (kind: ReferenceKind, number: number) => `@${referenceWords[kind]}${number}`;

/** A token with one adjacent space on each side, where there is one. */
function blockOf(text: string, token: ReferenceToken): { start: number; end: number } {
  return { start: token.start - (text[token.start - 1] === ' ' ? 1 : 0), end: token.end + (text[token.end] === ' ' ? 1 : 0) };
}

export interface TextEdit {
  text: string;
  caret: number;
}

/**
 * Backspace or Delete on, inside or across token blocks removes the whole
 * blocks; one of two spaces left meeting is dropped. Null when no block is touched.
 */
export function removeTokenBlocks(text: string, selectionStart: number, selectionEnd: number, key: 'Backspace' | 'Delete', counts?: ReferenceCounts): TextEdit | null {
  let from = selectionStart;
  let to = selectionEnd;
  if (from === to) {
    if (key === 'Backspace') from -= 1;
    else to += 1;
  }
  const touched = parseReferenceTokens(text, counts)
    .map((t) => blockOf(text, t))
    .filter((b) => b.start < to && b.end > from);
  if (touched.length === 0) return null;
  const start = Math.min(...touched.map((b) => b.start));
  const end = Math.max(...touched.map((b) => b.end));
  let before = text.slice(0, start);
  const after = text.slice(end);
  if (before.endsWith(' ') && after.startsWith(' ')) before = before.slice(0, -1);
  return { text: before + after, caret: before.length };
}

/** The token at the caret, with a space before it unless white space is there, and one after unless white space follows. */
export function insertReferenceToken(text: string, caret: number, token: string): TextEdit {
  const before = text.slice(0, caret);
  const after = text.slice(caret);
  const inserted = (before !== '' && !/\s$/.test(before) ? ' ' : '') + token + (/^\s/.test(after) ? '' : ' ');
  return { text: before + inserted + after, caret: before.length + inserted.length };
}
