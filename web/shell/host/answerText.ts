// The text of a channel answer. Chromium's Response.text() reads a large body
// far more slowly than its stream gives it (a 2 MiB answer took 20 to 30 ms
// after its last byte arrived, against about 2 ms through the reader), so a
// large answer is read from its stream and decoded at once.

/** Answers shorter than this are read with `text()`. */
const streamedAnswerFrom = 256 * 1024;

/** The answer's body as text, as `Response.text()` gives it (UTF-8, a leading byte-order mark dropped). */
export async function answerText(response: Response): Promise<string> {
  const declared = Number(response.headers?.get('Content-Length') ?? 0);
  if (!response.body || !(declared >= streamedAnswerFrom)) return response.text();
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    length += value.length;
  }
  return new TextDecoder().decode(joined(parts, length));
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
