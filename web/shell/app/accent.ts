// The accent colour setting turned into the root element's accent tokens.

const fallbackTriplet = '59 130 246';

function channels(hex: string): [number, number, number] | null {
  const digits = hex.replace(/^#/, '');
  if (!/^[0-9a-fA-F]{6}$/.test(digits)) return null;
  return [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16)) as [number, number, number];
}

/** Moves each channel towards white by the fraction t. */
export function lightenHex(hex: string, t: number): string {
  const rgb = channels(hex);
  if (!rgb) return hex;
  return (
    '#' +
    rgb
      .map((c) => Math.min(255, Math.round(c + (255 - c) * t)))
      .map((c) => c.toString(16).padStart(2, '0'))
      .join('')
  );
}

/** "r g b" of a six-digit colour, or the blue default for anything else. */
export function hexToRgbTriplet(hex: string): string {
  const rgb = channels(hex);
  return rgb ? rgb.join(' ') : fallbackTriplet;
}

export function normalizeAccent(color: string | undefined): string {
  const value = (color ?? '').trim() || '#8b5cf6';
  return value.startsWith('#') ? value : `#${value}`;
}

export function accentProperties(color: string | undefined): Record<string, string> {
  const primary = normalizeAccent(color);
  const secondary = lightenHex(primary, 0.2);
  const tertiary = lightenHex(primary, 0.4);
  return {
    '--accent': primary,
    '--accent-primary': primary,
    '--accent-secondary': secondary,
    '--accent-tertiary': tertiary,
    '--accent-rgb': hexToRgbTriplet(primary),
    '--accent-primary-rgb': hexToRgbTriplet(primary),
    '--accent-secondary-rgb': hexToRgbTriplet(secondary),
    '--accent-tertiary-rgb': hexToRgbTriplet(tertiary),
  };
}

export function applyAccent(root: HTMLElement, color: string | undefined): void {
  for (const [name, value] of Object.entries(accentProperties(color))) root.style.setProperty(name, value);
}
