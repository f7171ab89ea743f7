// Spreadsheet import: a CSV or XLSX attachment (a data URL) parsed into headers and
// rows, up to ten columns mapped onto shot-row fields by header name, a preview
// of the first rows, and the data of a new production table.
import { parseXlsxRows } from './xlsx';
import { createProductionRow, createProductionTable, getActiveProductionRevision, updateProductionDraft, type ProductionRow } from '../documents';

export const spreadsheetImportFields = [
  'shotNumber',
  'scene',
  'durationSeconds',
  'shotSize',
  'camera',
  'visualDescription',
  'dialogue',
  'soundDirection',
  'imagePrompt',
  'videoPrompt',
] as const;
export type SpreadsheetImportField = (typeof spreadsheetImportFields)[number];
export type SpreadsheetMapping = Record<SpreadsheetImportField, string | null>;

export interface SpreadsheetImportInput {
  title: string;
  attachmentIndex: number;
  format: 'csv' | 'xlsx';
  mapping: SpreadsheetMapping;
  _sourceData?: string;
}

export interface ParsedSpreadsheet {
  headers: string[];
  rows: string[][];
}

/** Rows shown in the preview. */
const previewRowCount = 3;
const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

export function readSpreadsheetImportInput(value: unknown): SpreadsheetImportInput | undefined {
  if (!isRecord(value)) return undefined;
  const { title, attachmentIndex, format, mapping, _sourceData } = value;
  if (typeof title !== 'string' || !title.trim()) return undefined;
  if (typeof attachmentIndex !== 'number' || !Number.isSafeInteger(attachmentIndex) || attachmentIndex < 0) return undefined;
  if (format !== 'csv' && format !== 'xlsx') return undefined;
  if (!isRecord(mapping) || Object.keys(mapping).length !== spreadsheetImportFields.length) return undefined;
  const normalised = {} as SpreadsheetMapping;
  for (const field of spreadsheetImportFields) {
    const header = mapping[field];
    if (header === null) normalised[field] = null;
    else if (typeof header === 'string' && header.trim()) normalised[field] = header.trim();
    else return undefined;
  }
  const input: SpreadsheetImportInput = { title, attachmentIndex, format, mapping: normalised };
  if (typeof _sourceData === 'string' && _sourceData.startsWith('data:')) input._sourceData = _sourceData;
  return input;
}

// The base64 alphabet's values by character code; -1 elsewhere.
const base64Values = (() => {
  const values = new Int8Array(128).fill(-1);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < alphabet.length; i++) values[alphabet.charCodeAt(i)] = i;
  return values;
})();

/**
 * The forgiving decoder of data URLs: whitespace is skipped, the final padding
 * may be missing, anything else outside the alphabet fails. One pass straight
 * into bytes (a megabyte of CSV spent most of its import in a binary string).
 */
function decodeBase64(payload: string): Uint8Array {
  const compact = /[\t\n\f\r ]/.test(payload) ? payload.replace(/[\t\n\f\r ]/g, '') : payload;
  let length = compact.length;
  if (length % 4 === 0 && compact.charCodeAt(length - 1) === 61 /* = */) length -= compact.charCodeAt(length - 2) === 61 ? 2 : 1;
  if (length % 4 === 1) throw new Error('invalid-data-url');
  const bytes = new Uint8Array(Math.floor((length * 3) / 4));
  let bits = 0;
  let held = 0;
  let at = 0;
  for (let i = 0; i < length; i++) {
    const code = compact.charCodeAt(i);
    const value = code < 128 ? base64Values[code]! : -1;
    if (value < 0) throw new Error('invalid-data-url');
    bits = (bits << 6) | value;
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes[at++] = (bits >> held) & 0xff;
    }
  }
  return bytes;
}

export function decodeSpreadsheetDataUrl(text: string): Uint8Array {
  const comma = text.indexOf(',');
  if (!text.startsWith('data:') || comma < 0) throw new Error('invalid-data-url');
  const header = text.slice(0, comma);
  const payload = text.slice(comma + 1);
  if (header.includes(';base64')) return decodeBase64(payload);
  try {
    return new TextEncoder().encode(decodeURIComponent(payload));
  } catch {
    throw new Error('invalid-data-url');
  }
}

const isBlankRow = (row: readonly string[]) => row.every((cell) => cell.trim() === '');

function headerAndRows(rows: string[][]): ParsedSpreadsheet {
  const kept = rows.filter((row) => !isBlankRow(row));
  if (kept.length < 2) throw new Error('empty-spreadsheet');
  return { headers: kept[0]!.map((cell) => cell.trim()), rows: kept.slice(1) };
}

// Fields are taken as slices between delimiters rather than built a character
// at a time; a quote anywhere opens a quoted run, where a doubled quote is one.
export function parseCsvSpreadsheet(text: string): ParsedSpreadsheet {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let start = 0;
  let i = 0;
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c === 34 /* " */) {
      field += text.slice(start, i);
      let from = i + 1;
      for (;;) {
        const quote = text.indexOf('"', from);
        if (quote < 0) throw new Error('unterminated-csv-quote');
        field += text.slice(from, quote);
        if (text.charCodeAt(quote + 1) !== 34) {
          i = quote + 1;
          break;
        }
        field += '"';
        from = quote + 2;
      }
      start = i;
    } else if (c === 44 /* , */) {
      row.push(field + text.slice(start, i));
      field = '';
      start = ++i;
    } else if (c === 10 || c === 13) {
      row.push(field + text.slice(start, i));
      rows.push(row);
      row = [];
      field = '';
      i += c === 13 && text.charCodeAt(i + 1) === 10 ? 2 : 1;
      start = i;
    } else i++;
  }
  const last = field + text.slice(start);
  if (last !== '' || row.length > 0) rows.push([...row, last]);
  return headerAndRows(rows);
}

export function parseSpreadsheet(dataUrl: string, format: 'csv' | 'xlsx'): ParsedSpreadsheet {
  const bytes = decodeSpreadsheetDataUrl(dataUrl);
  if (format === 'xlsx') return headerAndRows(parseXlsxRows(bytes));
  const text = new TextDecoder('utf-8').decode(bytes).replace(/^\uFEFF/, '');
  return parseCsvSpreadsheet(text);
}

export function mapSpreadsheetRows(parsed: ParsedSpreadsheet, mapping: SpreadsheetMapping): ProductionRow[] | undefined {
  const { headers } = parsed;
  if (new Set(headers).size !== headers.length) return undefined;
  const mapped = spreadsheetImportFields.map((f) => mapping[f]).filter((h): h is string => h !== null);
  if (new Set(mapped).size !== mapped.length || mapped.some((h) => !headers.includes(h))) return undefined;
  if (mapping.scene === null || mapping.visualDescription === null) return undefined;
  return parsed.rows.map((cells, i) => {
    const value = (field: SpreadsheetImportField) => {
      const header = mapping[field];
      return header === null ? '' : (cells[headers.indexOf(header)] ?? '').trim();
    };
    const durationText = value('durationSeconds');
    const duration = durationText === '' ? 0 : /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(durationText) ? Number(durationText) : NaN;
    if (!Number.isFinite(duration) || duration < 0) throw new Error('invalid-duration');
    const row = createProductionRow(i + 1);
    return {
      ...row,
      shotNumber: value('shotNumber') || String(i + 1),
      scene: value('scene'),
      durationSeconds: duration,
      shotSize: value('shotSize'),
      camera: value('camera'),
      visualDescription: value('visualDescription'),
      dialogue: value('dialogue'),
      soundDirection: value('soundDirection'),
      imagePrompt: value('imagePrompt'),
      videoPrompt: value('videoPrompt'),
    };
  });
}

const sourceOf = (input: SpreadsheetImportInput, attachments: readonly unknown[]) => {
  const source = input._sourceData ?? attachments[input.attachmentIndex];
  return typeof source === 'string' ? source : undefined;
};

export function previewSpreadsheetImport(value: unknown, attachments: readonly unknown[]) {
  try {
    const input = readSpreadsheetImportInput(value);
    const source = input && sourceOf(input, attachments);
    if (!input || !source) return { status: 'rejected' as const };
    const parsed = parseSpreadsheet(source, input.format);
    const rows = mapSpreadsheetRows(parsed, input.mapping);
    if (!rows || rows.length === 0) return { status: 'rejected' as const };
    const previewRows = rows
      .slice(0, previewRowCount)
      .map((row) => Object.fromEntries(spreadsheetImportFields.map((f) => [f, String(row[f])])) as Record<SpreadsheetImportField, string>);
    return { status: 'ready' as const, title: input.title, format: input.format, headers: parsed.headers, sourceRowCount: parsed.rows.length, mapping: input.mapping, previewRows };
  } catch {
    return { status: 'rejected' as const };
  }
}

export type SpreadsheetCreation =
  | {
      status: 'created';
      data: Record<string, unknown>;
      revisionId: string;
      rowIds: string[];
      sourceRowCount: number;
      headers: string[];
      mapping: SpreadsheetMapping;
    }
  | { status: 'rejected'; reasonCode: 'invalid-import-input' | 'missing-attachment' | 'invalid-spreadsheet' | 'invalid-field-mapping' };

export function createProductionTableFromSpreadsheet(value: unknown, attachments: readonly unknown[], now = Date.now()): SpreadsheetCreation {
  const input = readSpreadsheetImportInput(value);
  if (!input) return { status: 'rejected', reasonCode: 'invalid-import-input' };
  const source = sourceOf(input, attachments);
  if (!source) return { status: 'rejected', reasonCode: 'missing-attachment' };
  let parsed: ParsedSpreadsheet;
  try {
    parsed = parseSpreadsheet(source, input.format);
  } catch {
    return { status: 'rejected', reasonCode: 'invalid-spreadsheet' };
  }
  let rows: ProductionRow[] | undefined;
  try {
    rows = mapSpreadsheetRows(parsed, input.mapping);
  } catch {
    // unmappable: reported below
    rows = undefined;
  }
  if (!rows) return { status: 'rejected', reasonCode: 'invalid-field-mapping' };
  const table = updateProductionDraft(createProductionTable(now), { rows, references: [] }, now);
  const revision = getActiveProductionRevision(table)!;
  return {
    status: 'created',
    data: { ...table, displayName: input.title },
    revisionId: revision.id,
    rowIds: revision.rows.map((r) => r.id),
    sourceRowCount: parsed.rows.length,
    headers: parsed.headers,
    mapping: input.mapping,
  };
}
