// Spreadsheet import from CSV: the reader's edge cases as a table, the mapping
// rules, and the reason codes of the creation.
import { describe, expect, it } from 'vitest';

import {
  createProductionTableFromSpreadsheet,
  decodeSpreadsheetDataUrl,
  parseCsvSpreadsheet,
  parseSpreadsheet,
  previewSpreadsheetImport,
  spreadsheetImportFields,
  type SpreadsheetMapping,
} from './spreadsheetImport';

const csvUrl = (text: string) => `data:text/csv;base64,${btoa(String.fromCharCode(...new TextEncoder().encode(text)))}`;
const mapping = (pairs: Partial<SpreadsheetMapping>): SpreadsheetMapping => ({
  ...(Object.fromEntries(spreadsheetImportFields.map((f) => [f, null])) as SpreadsheetMapping),
  ...pairs,
});
const basic = mapping({ shotNumber: 'No', scene: 'Scene', visualDescription: 'Picture', durationSeconds: 'Seconds' });
const input = (text: string, m = basic) => ({ title: 'Shots', attachmentIndex: 0, format: 'csv', mapping: m, _sourceData: csvUrl(text) });

describe('CSV reader', () => {
  it.each([
    ['a,b\r\n1,2\r\n', { headers: ['a', 'b'], rows: [['1', '2']] }],
    ['\uFEFFa,b\n1,2', { headers: ['a', 'b'], rows: [['1', '2']] }],
    ['a\n"x, ""y""\nz"', { headers: ['a'], rows: [['x, "y"\nz']] }],
    ['a;b\n1;2', { headers: ['a;b'], rows: [['1;2']] }],
    ['a,b\n\n , \n3,4', { headers: ['a', 'b'], rows: [['3', '4']] }],
    [' a ,b\n1,2\r', { headers: ['a', 'b'], rows: [['1', '2']] }],
  ])('reads %j', (text, parsed) => {
    expect(parseSpreadsheet(csvUrl(text), 'csv')).toEqual(parsed);
  });

  it.each([
    ['a\n"open', 'unterminated-csv-quote'],
    ['only,headers\n', 'empty-spreadsheet'],
    ['', 'empty-spreadsheet'],
  ])('refuses %j with %s', (text, code) => {
    expect(() => parseCsvSpreadsheet(text)).toThrow(code);
  });

  it('decodes Base64 with whitespace and missing padding, and percent-encoded text', () => {
    expect(new TextDecoder().decode(decodeSpreadsheetDataUrl('data:text/csv;base64,YSxi\nCjEsMg'))).toBe('a,b\n1,2');
    expect(new TextDecoder().decode(decodeSpreadsheetDataUrl('data:text/csv,a%2Cb%0A%E5%9C%BA'))).toBe('a,b\n场');
    for (const bad of ['text', 'data:text/csv;base64,YS*i', 'data:text/csv,%E5%']) expect(() => decodeSpreadsheetDataUrl(bad)).toThrow('invalid-data-url');
  });

  // The browser's forgiving decoder is the reference: same bytes, or both refuse.
  it.each(['', 'YQ==', 'YQ', 'YQ=', 'YWJj', 'YWI=', 'Y', 'YQ==YQ==', '====', '5Zy6', ' Y W I = ', 'YWJ\tjZA', 'é', '/+8A'])('decodes %j as atob does', (payload) => {
    const reference = (() => {
      try {
        return [...atob(payload)].map((c) => c.charCodeAt(0));
      } catch {
        return 'refused';
      }
    })();
    const ours = (() => {
      try {
        return [...decodeSpreadsheetDataUrl(`data:text/csv;base64,${payload}`)];
      } catch {
        return 'refused';
      }
    })();
    expect(ours).toEqual(reference);
  });
});

describe('import', () => {
  it('maps rows by header, numbers empty shot cells and reads decimal durations', () => {
    const made = createProductionTableFromSpreadsheet(input('No,Scene,Picture,Seconds\n1,Pier,Boat,2.5\n,Hall,Door,\n,,,1e1\n,Roof,,3'), [], 5);
    expect(made.status).toBe('created');
    if (made.status !== 'created') return;
    const rows = (made.data.revisions as { rows: Record<string, unknown>[] }[])[0]!.rows;
    expect(rows.map((r) => [r.shotNumber, r.scene, r.visualDescription, r.durationSeconds])).toEqual([
      ['1', 'Pier', 'Boat', 2.5],
      ['2', 'Hall', 'Door', 0],
      ['3', '', '', 10],
      ['4', 'Roof', '', 3],
    ]);
    expect(made).toMatchObject({ sourceRowCount: 4, headers: ['No', 'Scene', 'Picture', 'Seconds'], data: { displayName: 'Shots', approvedRevisionId: null } });
    expect(made.rowIds).toEqual(rows.map((r) => r.id));
  });

  it.each([
    [{ title: ' ', attachmentIndex: 0, format: 'csv', mapping: basic }, 'invalid-import-input'],
    [{ ...input('a'), mapping: { ...basic, extra: null } }, 'invalid-import-input'],
    [{ title: 'T', attachmentIndex: 2, format: 'csv', mapping: basic }, 'missing-attachment'],
    [input('No,Scene\n"x'), 'invalid-spreadsheet'],
    [input('No,Scene,Picture,Seconds\n1,a,b,-1'), 'invalid-field-mapping'],
    [input('No,Scene,Picture,Seconds\n1,a,b,2s'), 'invalid-field-mapping'],
    [input('No,Scene,Picture,Seconds\n1,a,b,1', mapping({ visualDescription: 'Picture' })), 'invalid-field-mapping'],
    [input('No,Scene,Picture,Seconds,,\n1,a,b,1,,'), 'invalid-field-mapping'],
    [input('No,Scene,Picture\n1,a,b'), 'invalid-field-mapping'],
  ])('rejects %j with %s', (value, reasonCode) => {
    expect(createProductionTableFromSpreadsheet(value, [])).toEqual({ status: 'rejected', reasonCode });
  });

  it('previews the first three rows from the attachment list', () => {
    const text = 'No,Scene,Picture,Seconds\n' + Array.from({ length: 200 }, (_, i) => `${i + 1},s,p,${i}`).join('\n');
    const preview = previewSpreadsheetImport({ title: 'T', attachmentIndex: 1, format: 'csv', mapping: basic }, ['x', csvUrl(text)]);
    expect(preview).toMatchObject({ status: 'ready', sourceRowCount: 200 });
    expect(preview.status === 'ready' && preview.previewRows.map((r) => r.durationSeconds)).toEqual(['0', '1', '2']);
    expect(previewSpreadsheetImport({ title: 'T', attachmentIndex: 0, format: 'csv', mapping: basic }, ['plain'])).toEqual({ status: 'rejected' });
  });
});
