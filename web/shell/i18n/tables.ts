// Composing and inspecting string tables: features contribute parts that are
// merged per language; flattening gives the dotted keys (leaf names may hold dots).
import type { TablePart, TextTable } from './types';

export function mergeTables(into: TextTable, from: TextTable): TextTable {
  for (const [name, value] of Object.entries(from)) {
    const existing = into[name];
    if (typeof value === 'string') {
      into[name] = value;
    } else {
      into[name] = mergeTables(typeof existing === 'object' ? existing : {}, value);
    }
  }
  return into;
}

export function mergeParts(parts: readonly TablePart[]): { zh: TextTable; en: TextTable } {
  const zh: TextTable = {};
  const en: TextTable = {};
  for (const part of parts) {
    mergeTables(zh, part.zh);
    mergeTables(en, part.en);
  }
  return { zh, en };
}

export function flattenKeys(table: TextTable, prefix = ''): string[] {
  const keys: string[] = [];
  for (const [name, value] of Object.entries(table)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === 'string') keys.push(key);
    else keys.push(...flattenKeys(value, key));
  }
  return keys;
}
