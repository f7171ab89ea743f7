// The FNV-1a variants: known answers, padding, and the two walks over a text
// outside the Basic Multilingual Plane.
import { describe, expect, it } from 'vitest';

import { fnv1a32, fnv1aHex } from './fnv1a';

describe('FNV-1a', () => {
  it.each([
    ['', 0x811c9dc5],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
  ])('hashes %j to its known answer', (text, hash) => {
    expect(fnv1a32(text)).toBe(hash);
  });

  it('pads to eight digits only when asked', () => {
    // "k120" hashes below 0x10000000.
    expect(fnv1aHex('k120')).toBe('493fd3b');
    expect(fnv1aHex('k120', { padded: true })).toBe('0493fd3b');
  });

  it('walks a surrogate pair as two units or as its first unit', () => {
    const emoji = '\u{1F600}';
    expect(fnv1a32(emoji)).toBe(fnv1a32('\ud83d\ude00'));
    expect(fnv1a32(emoji, { walk: 'code-point-first-unit' })).toBe(fnv1a32('\ud83d'));
    expect(fnv1a32('ab', { walk: 'code-point-first-unit' })).toBe(fnv1a32('ab'));
  });

  it.each(['\ud83dA', 'A\ud83d', '\ude00\ud83d'])('walks the lone surrogate in %j as one unit and keeps the unit after it', (text) => {
    expect(fnv1a32(text, { walk: 'code-point-first-unit' })).toBe(fnv1a32(text));
  });

  it('skips only the low half of a pair that follows a lone high surrogate', () => {
    expect(fnv1a32('\ud83d\ud83d\ude00', { walk: 'code-point-first-unit' })).toBe(fnv1a32('\ud83d\ud83d'));
  });
});
