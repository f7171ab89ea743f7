// The spreadsheet reader in Chromium, whose DOMParser is the web view's: the
// openpyxl fixtures (inline and shared strings, sheet2 before sheet10), a CSV
// with a byte-order mark, CRLF and quotes, and a zip bomb refused.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { zipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { maxXlsxPartBytes } from '../production/xlsx';
import { openBrowser, type BrowserRun } from './support/browser';
import { loadBuiltModule } from './support/builtModule';

let browser: BrowserRun;

beforeAll(async () => {
  browser = await openBrowser();
  await loadBuiltModule(browser.page, 'production/spreadsheetImport.ts');
});

afterAll(async () => {
  await browser?.close();
});

const dataUrl = (bytes: Uint8Array) => `data:application/octet-stream;base64,${Buffer.from(bytes).toString('base64')}`;
const fixture = (name: string) => dataUrl(readFileSync(resolve(__dirname, '../production/fixtures', name)));

type Parsed = { headers: string[]; rows: string[][] } | { error: string };
const parse = (source: string, format: 'xlsx' | 'csv') =>
  browser.page.evaluate(
    ([s, f]) => {
      const m = (window as unknown as { builtModule: { parseSpreadsheet: (s: string, f: string) => { headers: string[]; rows: string[][] } } }).builtModule;
      try {
        return m.parseSpreadsheet(s, f);
      } catch (error) {
        return { error: String((error as Error).message) };
      }
    },
    [source, format] as const,
  ) as Promise<Parsed>;

const shotList = {
  headers: ['No', 'Scene', 'Picture', 'Seconds', 'Date'],
  rows: [
    ['1', 'Pier', 'Boat at dawn', '2.5', '45293'],
    ['', 'Hall', 'Door opens', '4', '45293'],
    ['3', 'Roof', 'City lights', '', '45293'],
  ],
};

describe('spreadsheet reader in Chromium', () => {
  it.each(['shots.xlsx', 'shared.xlsx'])('reads %s as in the unit tests', async (name) => {
    expect(await parse(fixture(name), 'xlsx')).toEqual(shotList);
  });

  it('takes sheet2 before sheet10', async () => {
    const parsed = await parse(fixture('sheet_order.xlsx'), 'xlsx');
    expect('headers' in parsed && parsed.headers).toEqual(['No', 'Scene', 'Picture', 'Seconds']);
  });

  it('reads a CSV with a byte-order mark, CRLF and quoted separators', async () => {
    const csv = new TextEncoder().encode('\uFEFFNo,Scene\r\n1,"Pier, dawn"\r\n2,"He said ""go"""\r\n');
    expect(await parse(dataUrl(csv), 'csv')).toEqual({ headers: ['No', 'Scene'], rows: [['1', 'Pier, dawn'], ['2', 'He said "go"']] });
  });

  it('refuses a sheet that inflates past its cap', async () => {
    const bomb = zipSync({ 'xl/worksheets/sheet1.xml': new Uint8Array(maxXlsxPartBytes + 1).fill(32) }, { level: 1 });
    const parsed = await parse(dataUrl(bomb), 'xlsx');
    expect(parsed).toEqual({ error: 'xlsx-part-too-large' });
  });
});
