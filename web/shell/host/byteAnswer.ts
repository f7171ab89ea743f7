// A file's bytes as the host answers them: a JSON array of integers 0..255.
// Read straight into bytes: JSON.parse of such an answer builds an array of
// numbers first and took tens of milliseconds for an image of a few hundred KiB.

const space = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
const digit = (c: number) => c >= 0x30 && c <= 0x39;

/** The bytes of `text` when it is a JSON array of integers 0..255 written without fractions or exponents; null otherwise. */
export function bytesOfAnswerText(text: string): Uint8Array | null {
  const end = text.length;
  let commas = 0;
  for (let k = 0; k < end; k++) if (text.charCodeAt(k) === 0x2c) commas++;
  const out = new Uint8Array(commas + 1);
  let count = 0;
  let i = 0;
  const skipSpace = () => {
    while (i < end && space(text.charCodeAt(i))) i++;
  };
  skipSpace();
  if (text.charCodeAt(i) !== 0x5b) return null;
  i++;
  skipSpace();
  if (text.charCodeAt(i) === 0x5d) {
    i++;
  } else {
    for (;;) {
      const start = i;
      let value = 0;
      while (i < end && digit(text.charCodeAt(i))) {
        value = value * 10 + (text.charCodeAt(i) - 0x30);
        i++;
      }
      const length = i - start;
      // JSON allows no leading zeros; more than three digits is past 255 anyway.
      if (length === 0 || length > 3 || value > 255 || (length > 1 && text.charCodeAt(start) === 0x30)) return null;
      out[count++] = value;
      skipSpace();
      const c = text.charCodeAt(i);
      i++;
      if (c === 0x5d) break;
      if (c !== 0x2c) return null;
      skipSpace();
    }
  }
  skipSpace();
  if (i !== end) return null;
  return count === out.length ? out : out.slice(0, count);
}

/** The bytes of an answer already parsed as JSON; null unless it is an array of integers 0..255. */
export function bytesOfAnswerValue(value: unknown): Uint8Array | null {
  if (!Array.isArray(value)) return null;
  const out = new Uint8Array(value.length);
  for (let k = 0; k < value.length; k++) {
    const byte: unknown = value[k];
    if (typeof byte !== 'number' || !Number.isInteger(byte) || byte < 0 || byte > 255) return null;
    out[k] = byte;
  }
  return out;
}
