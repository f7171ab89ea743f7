// A large answer read from its stream gives the text Response.text() gives.
import { describe, expect, it } from 'vitest';

import { answerText } from './answerText';

/** A response whose body arrives in the given pieces of its UTF-8 bytes. */
function answerIn(bytes: Uint8Array, cuts: number[]): Response {
  const pieces = [0, ...cuts, bytes.length].slice(1).map((end, i, ends) => bytes.slice(i === 0 ? 0 : ends[i - 1], end));
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(piece);
      controller.close();
    },
  });
  return new Response(body, { headers: { 'Content-Length': String(bytes.length) } });
}

describe('answerText', () => {
  const text = `"${'雨'.repeat(100_000)}x"`;
  const bytes = new TextEncoder().encode(text);
  const withMark = new Uint8Array([0xef, 0xbb, 0xbf, ...bytes]);
  it.each([
    ['in one piece', bytes, []],
    ['a character cut between pieces', bytes, [1, 65_537, 200_000]],
    ['a leading byte-order mark', withMark, [2]],
  ])('reads %s as text() does', async (_name, body, cuts) => {
    const expected = await new Response(body).text();
    expect(await answerText(answerIn(body, cuts))).toBe(expected);
    expect(expected).toBe(text);
  });
});
