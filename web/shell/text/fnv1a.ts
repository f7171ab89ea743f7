// The one 32-bit FNV-1a core: over the UTF-16 code units of a text, each unit
// XORed in whole. Callers choose how to write the number.

const fnvOffset = 2166136261;
const fnvPrime = 16777619;

export function fnv1a32(text: string): number {
  let hash = fnvOffset;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, fnvPrime);
  }
  return hash >>> 0;
}
