// The model's text in tool arguments: controls, bidirectional controls and lone
// surrogates, in bodies and in one-line fields, and their escaped display.
import { describe, expect, it } from 'vitest';

import { cleanModelText, cleanToolArguments, escapeInvisibleControls, type ModelTextKind } from './modelText';

describe('cleanModelText', () => {
  it.each<[string, string, ModelTextKind, string]>([
    ['NUL, BEL and ESC in a title', 'Rain\u0000y\u0007 ni\u001b[31mght', 'line', 'Rainy ni[31mght'],
    ['line breaks and tabs in a title, run together', 'Act one\r\n\r\n\tScene\u2028two\u0085three', 'line', 'Act one Scene two three'],
    ['line breaks and tabs in a body', 'Line one\r\n\tLine two\n', 'body', 'Line one\r\n\tLine two\n'],
    ['vertical tab, form feed, NEL and other C1 in a body', 'a\u000bb\u000cc\u0085d\u009be\u007ff', 'body', 'abcdef'],
    ['an override that turns a key around', 'key \u202e<script>', 'line', 'key <script>'],
    ['every embedding, override, pop and isolate', '\u202aa\u202bb\u202cc\u202dd\u202ee\u2066f\u2067g\u2068h\u2069', 'body', 'abcdefgh'],
    ['marks and joiners that right-to-left text needs', 'שלום\u200f abc\u200e \u200d', 'line', 'שלום\u200f abc\u200e \u200d'],
    ['a lone high surrogate', 'Sur \ud800 rogate', 'line', 'Sur \ufffd rogate'],
    ['a lone low surrogate and one at the end', '\udc00a\ud83d', 'body', '\ufffda\ufffd'],
    ['a pair after a lone high surrogate', '\ud800\ud83d\ude00', 'body', '\ufffd\ud83d\ude00'],
    ['text that needs nothing', '雨夜的公交站 🌧️ café', 'line', '雨夜的公交站 🌧️ café'],
  ])('%s', (_name, text, kind, expected) => {
    expect(cleanModelText(text, kind)).toBe(expected);
  });
});

describe('cleanToolArguments', () => {
  it('makes titles, keys, labels and names one line at any depth and keeps bodies and other values', () => {
    const args = {
      title: 'Two\nlines\u0000',
      content: 'Body\n\u202eline\u0007',
      sections: [{ title: 'A\tB', copy: 'x\ny' }],
      item: { key: 'k\r\nv', label: 'l\u2029m', name: 'n\no', value: 'v\nw' },
      titles: ['one\ntwo'],
      quantity: 3,
      flag: true,
      missing: null,
    };
    expect(cleanToolArguments(args)).toEqual({
      title: 'Two lines',
      content: 'Body\nline',
      sections: [{ title: 'A B', copy: 'x\ny' }],
      item: { key: 'k v', label: 'l m', name: 'n o', value: 'v\nw' },
      titles: ['one\ntwo'],
      quantity: 3,
      flag: true,
      missing: null,
    });
  });
});

describe('escapeInvisibleControls', () => {
  it('writes controls and bidirectional controls as escapes and keeps tabs, line breaks and marks', () => {
    expect(escapeInvisibleControls('{\n\t"key": "\u202e<script>\u0000"\u200f}')).toBe('{\n\t"key": "\\u202e<script>\\u0000"\u200f}');
  });
});
