// The XLSX reader of the spreadsheet import: only the shared strings and the
// first worksheet are inflated, each under a size cap, so a zip bomb fails as
// a parse error instead of filling memory.
import { Unzip, UnzipInflate, type UnzipFile } from 'fflate';

/** Largest inflated size of one part read from an archive. */
export const maxXlsxPartBytes = 32 * 1024 * 1024;
const sharedStringsPart = 'xl/sharedstrings.xml';
const sheetPattern = /^xl\/worksheets\/sheet(\d+)\.xml$/i;

function entryNames(bytes: Uint8Array): string[] {
  const names: string[] = [];
  const reader = new Unzip((file) => names.push(file.name));
  reader.push(bytes, true);
  return names;
}

/** The named parts inflated, each at most `maxXlsxPartBytes`. */
function inflateParts(bytes: Uint8Array, wanted: ReadonlySet<string>): Map<string, Uint8Array> {
  const parts = new Map<string, Uint8Array>();
  let failure: Error | undefined;
  const reader = new Unzip((file: UnzipFile) => {
    if (!wanted.has(file.name)) return;
    const chunks: Uint8Array[] = [];
    let total = 0;
    file.ondata = (error, chunk, final) => {
      if (error) {
        failure ??= error;
        return;
      }
      total += chunk.length;
      if (total > maxXlsxPartBytes) {
        failure ??= new Error('xlsx-part-too-large');
        file.terminate();
        return;
      }
      chunks.push(chunk);
      if (final) {
        const joined = new Uint8Array(total);
        let at = 0;
        for (const c of chunks) {
          joined.set(c, at);
          at += c.length;
        }
        parts.set(file.name, joined);
      }
    };
    file.start();
  });
  reader.register(UnzipInflate);
  reader.push(bytes, true);
  if (failure) throw failure;
  return parts;
}

function readXml(bytes: Uint8Array): Document | undefined {
  const doc = new DOMParser().parseFromString(new TextDecoder('utf-8').decode(bytes), 'application/xml');
  return doc.getElementsByTagName('parsererror').length > 0 ? undefined : doc;
}

// Elements by local name in any namespace (office files prefix them or not).
const byLocalName = (root: Element | Document, name: string) => [...root.getElementsByTagNameNS('*', name)];
const childrenNamed = (parent: Element, name: string) => [...parent.children].filter((e) => e.localName === name);

/** The text of a string item: its runs' texts joined, phonetic hints left out. */
const itemText = (item: Element) =>
  byLocalName(item, 't')
    .filter((t) => t.parentElement?.localName !== 'rPh')
    .map((t) => t.textContent ?? '')
    .join('');

function columnIndex(reference: string | null): number | undefined {
  const letters = /^[A-Za-z]+/.exec(reference ?? '')?.[0];
  if (!letters) return undefined;
  let index = 0;
  for (const c of letters.toUpperCase()) index = index * 26 + (c.charCodeAt(0) - 64);
  return index - 1;
}

export function parseXlsxRows(bytes: Uint8Array): string[][] {
  const names = entryNames(bytes);
  const sheets = names
    .map((name) => ({ name, number: sheetPattern.exec(name)?.[1] }))
    .filter((s): s is { name: string; number: string } => s.number !== undefined)
    .sort((a, b) => Number(a.number) - Number(b.number) || a.number.length - b.number.length);
  const sheet = sheets[0];
  if (!sheet) throw new Error('missing-xlsx-sheet');
  const shared = names.find((n) => n.toLowerCase() === sharedStringsPart);
  const parts = inflateParts(bytes, new Set([sheet.name, ...(shared ? [shared] : [])]));
  const sharedDoc = shared && parts.has(shared) ? readXml(parts.get(shared)!) : undefined;
  const strings = sharedDoc ? byLocalName(sharedDoc, 'si').map(itemText) : [];
  const sheetDoc = readXml(parts.get(sheet.name) ?? new Uint8Array());
  if (!sheetDoc) throw new Error('invalid-xlsx-sheet');
  const rows: string[][] = [];
  for (const data of byLocalName(sheetDoc, 'sheetData')) {
    for (const rowElement of childrenNamed(data, 'row')) {
      const row: string[] = [];
      for (const cell of childrenNamed(rowElement, 'c')) {
        const column = columnIndex(cell.getAttribute('r'));
        if (column === undefined) continue;
        const type = cell.getAttribute('t');
        const raw = childrenNamed(cell, 'v')[0]?.textContent ?? '';
        let text: string;
        if (type === 's') text = strings[Number(raw || '0')] ?? '';
        else if (type === 'inlineStr') text = childrenNamed(cell, 'is').map(itemText).join('');
        else text = raw;
        while (row.length < column) row.push('');
        row[column] = text;
      }
      rows.push(row);
    }
  }
  return rows;
}
