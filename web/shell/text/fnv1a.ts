// The one 32-bit FNV-1a helper and its variants: over every UTF-16 code unit,
// or over the first unit of each code point; written as lower-case hex, padded
// to eight digits or not.

const fnvOffset = 2166136261;
const fnvPrime = 16777619;

export interface FnvOptions {
  /** 'utf16-units' (default): every code unit; 'code-point-first-unit': one unit per code point. */
  walk?: 'utf16-units' | 'code-point-first-unit';
}

export function fnv1a32(text: string, options: FnvOptions = {}): number {
  let hash = fnvOffset;
  const perCodePoint = options.walk === 'code-point-first-unit';
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    hash ^= unit;
    hash = Math.imul(hash, fnvPrime);
    // A surrogate pair is one code point: its low half is skipped.
    if (perCodePoint && unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
  }
  return hash >>> 0;
}

/** The hash in lower-case hexadecimal: eight digits when `padded`, else without leading zeros. */
export function fnv1aHex(text: string, options: FnvOptions & { padded?: boolean } = {}): string {
  const hex = fnv1a32(text, options).toString(16);
  return options.padded ? hex.padStart(8, '0') : hex;
}
