// The body of a channel answer. Chromium's Response.text() reads a large body
// far more slowly than its stream gives it (a 2 MiB answer took 20 to 30 ms
// after its last byte arrived, against about 2 ms through the reader), so a
// large answer is read from its stream and decoded at once.

/** Answers shorter than this are read with `text()`. */
const streamedAnswerFrom = 256 * 1024;

/** The answer's body as text, as `Response.text()` gives it (UTF-8, a leading byte-order mark dropped). */
export async function answerText(response: Response): Promise<string> {
  const declared = Number(response.headers?.get('Content-Length') ?? 0);
  if (!response.body || !(declared >= streamedAnswerFrom)) return response.text();
  return new TextDecoder().decode(await answerBytes(response));
}

/** The answer's body as bytes, read from its stream. */
export async function answerBytes(response: Response): Promise<Uint8Array> {
  if (!response.body) return new TextEncoder().encode(await response.text());
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    length += value.length;
  }
  return joined(parts, length);
}

function joined(parts: Uint8Array[], length: number): Uint8Array {
  if (parts.length === 1) return parts[0]!;
  const whole = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    whole.set(part, at);
    at += part.length;
  }
  return whole;
}

/** Whether two byte runs are the same: four bytes at a time where both start on a word. */
export function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let at = 0;
  if (a.byteOffset % 4 === 0 && b.byteOffset % 4 === 0) {
    const words = a.length >>> 2;
    const aWords = new Uint32Array(a.buffer, a.byteOffset, words);
    const bWords = new Uint32Array(b.buffer, b.byteOffset, words);
    for (let i = 0; i < words; i++) if (aWords[i] !== bWords[i]) return false;
    at = words * 4;
  }
  for (; at < a.length; at++) if (a[at] !== b[at]) return false;
  return true;
}
