// A file's bytes read straight out of the host's answer text: exactly the texts
// JSON.parse reads as an array of integers 0..255, and nothing else.
import { describe, expect, it } from 'vitest';

import { bytesOfAnswerText, bytesOfAnswerValue } from './byteAnswer';

describe('bytes out of an answer text', () => {
  it.each([
    ['[]', []],
    ['[0]', [0]],
    ['[137,80,78,71]', [137, 80, 78, 71]],
    [' [ 0 , 255 ,\n10\t] \n', [0, 255, 10]],
  ])('reads %j', (text, bytes) => {
    expect(bytesOfAnswerText(text)).toEqual(new Uint8Array(bytes));
    expect(bytesOfAnswerValue(JSON.parse(text))).toEqual(new Uint8Array(bytes));
  });

  it.each(['', 'null', '"File not found: /a"', '[', '[1,]', '[,1]', '[1 2]', '[256]', '[1000]', '[-1]', '[01]', '[1.5]', '[1e2]', '[1]x', '{"0":1}'])(
    'refuses %j',
    (text) => expect(bytesOfAnswerText(text)).toBeNull(),
  );

  it.each([[null], ['[1]'], [[1.5]], [[256]], [[-1]], [['1']]])('refuses the parsed value %j', (value) => expect(bytesOfAnswerValue(value)).toBeNull());

  it('keeps every byte value of a large answer', () => {
    const bytes = Array.from({ length: 1_000 }, (_, i) => (i * 7919) % 256);
    expect(bytesOfAnswerText(JSON.stringify(bytes))).toEqual(new Uint8Array(bytes));
  });
});
