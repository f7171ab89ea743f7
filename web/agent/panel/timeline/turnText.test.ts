// The timeline's text rules as tables: durations, paragraphing, typing and attachment kinds.
import { describe, expect, it } from 'vitest';

import { attachmentKind, elapsedOf, firstCharacters, paragraphAnswer, turnDuration, typedLength, typingPlan } from './turnText';

describe('turnDuration', () => {
  it.each([
    [undefined, { kind: 'unknown' }],
    [-1, { kind: 'unknown' }],
    [Number.NaN, { kind: 'unknown' }],
    [Number.POSITIVE_INFINITY, { kind: 'unknown' }],
    [0, { kind: 'seconds', seconds: 1 }],
    [200, { kind: 'seconds', seconds: 1 }],
    [59_400, { kind: 'seconds', seconds: 59 }],
    [59_600, { kind: 'minutes', minutes: 1, seconds: 0 }],
    [125_000, { kind: 'minutes', minutes: 2, seconds: 5 }],
  ])('%s ms is %o', (ms, expected) => {
    expect(turnDuration(ms)).toEqual(expected);
  });

  it('counts a running turn from its start, and falls back to the recorded span when the clock is behind', () => {
    expect(elapsedOf({ active: true, startedAt: 1_000, elapsedMs: 5 }, 4_000)).toBe(3_000);
    expect(elapsedOf({ active: true, startedAt: 9_000, elapsedMs: 5 }, 4_000)).toBe(5);
    expect(elapsedOf({ active: false, startedAt: 1_000, elapsedMs: 7 }, 4_000)).toBe(7);
  });
});

describe('paragraphAnswer', () => {
  const five = 'First sentence here. Second one follows! Third asks why? Fourth is plain. Fifth ends it.';
  it.each([
    ['69 characters stay as they are', 'x'.repeat(69), 'x'.repeat(69)],
    ['five sentences become pairs', five, 'First sentence here. Second one follows!\n\nThird asks why? Fourth is plain.\n\nFifth ends it.'],
    [
      'Chinese sentences pair up too',
      '第一句话写得比较长一些，用来凑够长度。第二句话也差不多这么长！第三句呢？第四句在这里。第五句收尾，再多写几个字凑够七十个字符，多写一点更稳妥。',
      '第一句话写得比较长一些，用来凑够长度。 第二句话也差不多这么长！\n\n第三句呢？ 第四句在这里。\n\n第五句收尾，再多写几个字凑够七十个字符，多写一点更稳妥。',
    ],
    ['three sentences stay', `${'a'.repeat(30)}. ${'b'.repeat(30)}. ${'c'.repeat(30)}.`, `${'a'.repeat(30)}. ${'b'.repeat(30)}. ${'c'.repeat(30)}.`],
    [
      'a stop inside a number or address ends no sentence',
      'Version 3.5 is out. Read https://example.com/a.html today. It is faster. It is smaller.',
      'Version 3.5 is out. Read https://example.com/a.html today.\n\nIt is faster. It is smaller.',
    ],
    ['single line breaks are doubled', `${'a'.repeat(40)}\n${'b'.repeat(40)}`, `${'a'.repeat(40)}\n\n${'b'.repeat(40)}`],
    ['existing paragraphs are kept', `${'a'.repeat(40)}.\n\n${'b'.repeat(40)}. c. d. e.`, `${'a'.repeat(40)}.\n\n${'b'.repeat(40)}. c. d. e.`],
    ['a heading marks Markdown', `## Plan\n${five}`, `## Plan\n${five}`],
    ['a list marks Markdown', `${five}\n- one\n- two`, `${five}\n- one\n- two`],
    ['a numbered list marks Markdown', `${five}\n1. one`, `${five}\n1. one`],
    ['a table row marks Markdown', `${five}\n| a | b |`, `${five}\n| a | b |`],
    ['a code fence marks Markdown', `${five}\n\`\`\`\ncode\n\`\`\``, `${five}\n\`\`\`\ncode\n\`\`\``],
  ])('%s', (_name, text, expected) => {
    expect(paragraphAnswer(text)).toBe(expected);
  });
});

describe('typingPlan', () => {
  const now = 100_000;
  it.each([
    ['just arrived', now, false, { delayMs: 600, durationMs: 320, stepMs: 16, charsPerStep: 1, length: 10 }],
    ['arrived 1 s ahead of this clock', now + 1_000, false, { delayMs: 600, durationMs: 320, stepMs: 16, charsPerStep: 1, length: 10 }],
    ['from the future beyond 1 s', now + 1_001, false, null],
    ['15 s ago', now - 15_000, false, { delayMs: 600, durationMs: 320, stepMs: 16, charsPerStep: 1, length: 10 }],
    ['older than 15 s', now - 15_001, false, null],
    ['reduced motion', now, true, null],
    ['no time', undefined, false, null],
  ])('%s', (_name, occurredAt, reduced, expected) => {
    expect(typingPlan('0123456789', occurredAt, now, reduced)).toEqual(expected);
  });

  it('scales with the length between 320 ms and 2.2 s, adding enough characters per 16 ms step to finish in time', () => {
    expect(typingPlan('x'.repeat(100), now, now, false)).toMatchObject({ durationMs: 1_800, charsPerStep: 1 });
    const long = typingPlan('x'.repeat(1_000), now, now, false)!;
    expect(long).toMatchObject({ durationMs: 2_200, charsPerStep: 8 });
    expect(typedLength(long, 0)).toBe(0);
    expect(typedLength(long, 3)).toBe(24);
    expect(typedLength(long, Math.ceil(2_200 / 16))).toBe(1_000);
  });

  it('never cuts a character in half', () => {
    expect(firstCharacters('😀😀😀', 2)).toBe('😀😀');
  });
});

describe('attachmentKind', () => {
  it.each([
    ['data:image/png;base64,AAA', 'image'],
    ['data:application/pdf;base64,AAA', 'pdf'],
    ['data:application/vnd.openxmlformats-officedocument.wordprocessingml.document;base64,AAA', 'word'],
    ['data:application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;base64,AAA', 'excel'],
    ['data:application/vnd.openxmlformats-officedocument.presentationml.presentation;base64,AAA', 'powerpoint'],
    ['data:text/plain;charset=utf-8,hi', 'text'],
    ['data:text/markdown,hi', 'markdown'],
    ['data:application/zip;base64,AAA', 'other'],
    ['https://example.com/a.png', 'other'],
  ])('%s is %s', (reference, kind) => {
    expect(attachmentKind(reference)).toBe(kind);
  });
});
