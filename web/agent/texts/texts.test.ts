// Every text the agent's code looks up by a written-out key is in both string
// tables: a key that is not there reaches the user as the raw key (the model
// picker once showed "chat.webSearch").
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { flattenKeys, mergeParts } from '../../shell/i18n/tables';
import { textParts } from '../../textParts';

const agentRoot = join(__dirname, '..');

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

/** The keys passed to `t` (or `i18n.t`) as a plain string literal. */
const writtenKeys = (source: string) => [...source.matchAll(/\bt\(\s*'([\w.-]+\.[\w.-]+)'/g)].map((m) => m[1]!);

describe('the agent texts', () => {
  it('hold every key the code names, in both languages', () => {
    const { zh, en } = mergeParts(textParts);
    const inZh = new Set(flattenKeys(zh));
    const inEn = new Set(flattenKeys(en));
    const named = sourceFiles(agentRoot).flatMap((file) => writtenKeys(readFileSync(file, 'utf8')).map((key) => `${file.slice(agentRoot.length + 1)}: ${key}`));
    expect(named.length).toBeGreaterThan(0);
    expect(named.filter((entry) => !inZh.has(entry.split(': ')[1]!) || !inEn.has(entry.split(': ')[1]!))).toEqual([]);
  });
});
