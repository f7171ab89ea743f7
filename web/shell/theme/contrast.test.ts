// Muted texts (dates, states, hints) stay readable: 4.5:1 against the light
// theme's background and surfaces, as the style sheet defines them.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

// Tests run from the web folder.
const sheet = readFileSync(resolve(process.cwd(), 'shell/styles/app.css'), 'utf8');
const lightBlock = sheet.slice(sheet.indexOf(':root {'), sheet.indexOf(':root.dark {'));

function variable(name: string): string {
  const found = new RegExp(`${name}:\\s*(#[0-9a-fA-F]{6})`).exec(lightBlock);
  if (!found) throw new Error(`no ${name}`);
  return found[1]!;
}

const luminance = (hex: string) => {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
};
const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
};

describe('light theme', () => {
  it('draws muted text at 4.5:1 or more on every background it sits on', () => {
    const muted = variable('--text-muted');
    for (const ground of ['--bg', '--bg-secondary', '--surface', '--surface-secondary']) {
      expect(contrast(muted, variable(ground)), ground).toBeGreaterThanOrEqual(4.5);
    }
  });
});
