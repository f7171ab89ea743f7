// The XLSX reader on fixtures written by openpyxl (make_spreadsheets.py): inline
// and shared strings, numbers as stored, sheet2 before sheet10, and a zip bomb.
import { readFileSync } from 'node:fs';
import { zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';

import { parseSpreadsheet } from './spreadsheetImport';
import { maxXlsxPartBytes, parseXlsxRows } from './xlsx';

const fixture = (name: string) => `data:application/octet-stream;base64,${readFileSync(`production/fixtures/${name}`).toString('base64')}`;
const shotList = {
  headers: ['No', 'Scene', 'Picture', 'Seconds', 'Date'],
  rows: [
    ['1', 'Pier', 'Boat at dawn', '2.5', '45293'],
    ['', 'Hall', 'Door opens', '4', '45293'],
    ['3', 'Roof', 'City lights', '', '45293'],
  ],
};

describe('XLSX reader', () => {
  it.each(['shots.xlsx', 'shared.xlsx'])('reads %s with dates as serial numbers', (name) => {
    expect(parseSpreadsheet(fixture(name), 'xlsx')).toEqual(shotList);
  });

  it('takes sheet2 before sheet10', () => {
    expect(parseSpreadsheet(fixture('sheet_order.xlsx'), 'xlsx').headers).toEqual(['No', 'Scene', 'Picture', 'Seconds']);
  });

  it('places cells by their column letters and drops cells without one', () => {
    const sheet = '<worksheet><sheetData><row><c r="c1"><v>x</v></c><c><v>lost</v></c></row><row><c r="AA2"><v>y</v></c></row></sheetData></worksheet>';
    const rows = parseXlsxRows(zipSync({ 'xl/worksheets/sheet1.xml': new TextEncoder().encode(sheet) }));
    expect(rows[0]).toEqual(['', '', 'x']);
    expect(rows[1]).toHaveLength(27);
  });

  it('reads prefixed names, entities, CDATA and inline runs without their phonetic hints', () => {
    const sheet =
      '<?xml version="1.0"?><x:worksheet xmlns:x="urn:x"><x:sheetData><x:row><x:c r="A1" t="inlineStr"><x:is><x:r><x:t>Tom &amp; </x:t></x:r><x:r><x:t>Jerry</x:t></x:r><x:rPh><x:t>ignored</x:t></x:rPh></x:is></x:c>' +
      '<x:c r="B1"><x:v><![CDATA[<1>]]></x:v></x:c><x:c r="C1" t="s"><x:v>0</x:v></x:c><x:c r="D1"/></x:row></x:sheetData></x:worksheet>';
    const shared = "<sst><si><t xml:space='preserve'>caf&#xE9; &#8212; </t><rPh><t>no</t></rPh></si></sst>";
    const rows = parseXlsxRows(zipSync({ 'xl/worksheets/sheet1.xml': new TextEncoder().encode(sheet), 'xl/sharedStrings.xml': new TextEncoder().encode(shared) }));
    expect(rows).toEqual([['Tom & Jerry', '<1>', 'café — ', '']]);
  });

  it.each([
    [{ 'xl/workbook.xml': new Uint8Array(1) }, 'missing-xlsx-sheet'],
    [{ 'xl/worksheets/sheet1.xml': new TextEncoder().encode('<worksheet><sheetData>&nbsp;</sheetData></worksheet>') }, 'invalid-xlsx-sheet'],
    [{ 'xl/worksheets/sheet1.xml': new TextEncoder().encode('<worksheet><row></worksheet>') }, 'invalid-xlsx-sheet'],
    [{ 'xl/worksheets/sheet1.xml': new TextEncoder().encode('<worksheet><row>') }, 'invalid-xlsx-sheet'],
  ])('refuses %#: %s', (files, code) => {
    expect(() => parseXlsxRows(zipSync(files))).toThrow(code);
  });

  it('stops inflating a part past its cap', () => {
    const bomb = zipSync({ 'xl/worksheets/sheet1.xml': new Uint8Array(maxXlsxPartBytes + 1).fill(32) }, { level: 1 });
    expect(bomb.length).toBeLessThan(1024 * 1024);
    expect(() => parseXlsxRows(bomb)).toThrow('xlsx-part-too-large');
  });

  it('never inflates a part past the size its archive declares: a bomb that declares little is refused, not read', () => {
    const sheet = `<worksheet><sheetData>${' '.repeat(maxXlsxPartBytes + 1)}</sheetData></worksheet>`;
    const bomb = zipSync({ 'xl/worksheets/sheet1.xml': new TextEncoder().encode(sheet) }, { level: 1 });
    // The uncompressed size in the central directory entry (signature PK\1\2, size at offset 24).
    const view = new DataView(bomb.buffer, bomb.byteOffset, bomb.byteLength);
    let entry = bomb.length - 22;
    while (view.getUint32(entry, true) !== 0x02014b50) entry--;
    view.setUint32(entry + 24, 64, true);
    expect(() => parseXlsxRows(bomb)).toThrow('invalid-xlsx-sheet');
  });
});
