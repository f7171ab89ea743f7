// Runs in the browser: a 2,000-row, 10-column spreadsheet, as XLSX (texts in
// shared strings, as office programs write them) and as CSV, parsed and mapped
// onto shot rows; medians of the runs. Leaves the figures on the window.
import { strToU8, zipSync } from 'fflate';

import { mapSpreadsheetRows, parseSpreadsheet, spreadsheetImportFields, type SpreadsheetMapping } from '../production/spreadsheetImport';

const rowCount = 2_000;
const runs = 15;
const headers = ['No', 'Scene', 'Seconds', 'Size', 'Camera', 'Picture', 'Dialogue', 'Sound', 'Image prompt', 'Video prompt'];
const cell = (r: number, c: number) => (c === 0 ? String(r + 1) : c === 2 ? String(2 + (r % 5)) : `${headers[c]} of shot ${r + 1}, with a few more words`);
const table = Array.from({ length: rowCount }, (_, r) => headers.map((_, c) => cell(r, c)));

const column = (c: number) => String.fromCharCode(65 + c);
function xlsx(): Uint8Array {
  const strings: string[] = [];
  const index = new Map<string, number>();
  const shared = (text: string) => {
    let i = index.get(text);
    if (i === undefined) {
      i = strings.length;
      strings.push(text);
      index.set(text, i);
    }
    return i;
  };
  const row = (cells: string[], r: number) =>
    `<row r="${r}">${cells.map((text, c) => `<c r="${column(c)}${r}" t="s"><v>${shared(text)}</v></c>`).join('')}</row>`;
  const sheet = `<worksheet><sheetData>${[headers, ...table].map((cells, i) => row(cells, i + 1)).join('')}</sheetData></worksheet>`;
  const sst = `<sst count="${strings.length}">${strings.map((s) => `<si><t>${s}</t></si>`).join('')}</sst>`;
  return zipSync({ 'xl/worksheets/sheet1.xml': strToU8(sheet), 'xl/sharedStrings.xml': strToU8(sst) });
}

const toDataUrl = (bytes: Uint8Array) => {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:application/octet-stream;base64,${btoa(text)}`;
};
const csv = [headers, ...table].map((cells) => cells.map((c) => (c.includes(',') ? `"${c}"` : c)).join(',')).join('\r\n');
const mapping = Object.fromEntries(spreadsheetImportFields.map((f, i) => [f, headers[i]!])) as SpreadsheetMapping;

function median(step: () => void): number {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    step();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(runs / 2)]!;
}

function parsedAndMapped(format: 'xlsx' | 'csv', source: string) {
  const mapped = () => {
    const rows = mapSpreadsheetRows(parseSpreadsheet(source, format), mapping);
    if (rows?.length !== rowCount) throw new Error(`${format}: ${rows?.length} rows`);
  };
  return { parsedMs: median(() => parseSpreadsheet(source, format)), parsedAndMappedMs: median(mapped) };
}

const xlsxSource = toDataUrl(xlsx());
const csvSource = toDataUrl(strToU8(csv));
(window as unknown as { benchResult: unknown }).benchResult = {
  xlsx: parsedAndMapped('xlsx', xlsxSource),
  csv: parsedAndMapped('csv', csvSource),
  xlsxBytes: xlsxSource.length,
  csvBytes: csvSource.length,
};
