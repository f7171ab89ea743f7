// The XLSX reader of the spreadsheet import: only the shared strings and the
// first worksheet are inflated, each under a size cap, so a zip bomb fails as
// a parse error instead of filling memory; both are read in one pass over
// their text.
import { unzipSync } from 'fflate';

/** Largest inflated size of one part read from an archive. */
export const maxXlsxPartBytes = 32 * 1024 * 1024;
const sharedStringsPart = 'xl/sharedstrings.xml';
const sheetPattern = /^xl\/worksheets\/sheet(\d+)\.xml$/i;

/** The archive's entry names, read from its directory without inflating anything. */
function entryNames(bytes: Uint8Array): string[] {
  const names: string[] = [];
  unzipSync(bytes, {
    filter: (file) => {
      names.push(file.name);
      return false;
    },
  });
  return names;
}

/**
 * The named parts inflated in one go. Each is inflated into a buffer of the
 * size the archive declares for it, which is refused above `maxXlsxPartBytes`:
 * a part can never take more memory than that, whatever its stream holds.
 */
function inflateParts(bytes: Uint8Array, wanted: ReadonlySet<string>): Record<string, Uint8Array> {
  let tooLarge = false;
  const parts = unzipSync(bytes, {
    filter: (file) => {
      if (!wanted.has(file.name)) return false;
      if (file.originalSize > maxXlsxPartBytes) tooLarge = true;
      return !tooLarge;
    },
  });
  if (tooLarge) throw new Error('xlsx-part-too-large');
  return parts;
}

// A small scanner over the XML text of one part: start and end tags (by local
// name, as office files prefix them or not), attributes and character data.
// It checks what the reader relies on: every tag closes in order, nothing is
// left open, entities are the XML ones. A browser's DOM parser took most of an
// import's time here; the two parts read need no more than this.
class XmlError extends Error {}

const entityPattern = /&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g;
const namedEntities: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeEntities(raw: string): string {
  if (!raw.includes('&')) return raw;
  let checked = 0;
  const decoded = raw.replace(entityPattern, (_, name: string) => {
    checked++;
    if (name[0] !== '#') return namedEntities[name]!;
    const code = name[1] === 'x' ? parseInt(name.slice(2), 16) : Number(name.slice(1));
    if (!(code > 0 && code <= 0x10ffff)) throw new XmlError('bad character reference');
    return String.fromCodePoint(code);
  });
  if (raw.split('&').length - 1 !== checked) throw new XmlError('bad entity');
  return decoded;
}

const localName = (qualified: string) => qualified.slice(qualified.indexOf(':') + 1);

interface XmlVisitor {
  open(name: string, attributes: string): void;
  close(name: string): void;
  /** Character data, entities decoded. */
  text(value: string): void;
}

function scanXml(xml: string, visit: XmlVisitor): void {
  const open: string[] = [];
  let at = 0;
  const after = (marker: string, from: number) => {
    const found = xml.indexOf(marker, from);
    if (found < 0) throw new XmlError(`unclosed ${marker}`);
    return found + marker.length;
  };
  while (at < xml.length) {
    const lt = xml.indexOf('<', at);
    const end = lt < 0 ? xml.length : lt;
    if (end > at) {
      if (open.length > 0) visit.text(decodeEntities(xml.slice(at, end)));
      else if (xml.slice(at, end).trim()) throw new XmlError('text outside the root');
    }
    if (lt < 0) break;
    const next = xml.charCodeAt(lt + 1);
    if (next === 63 /* ? */) {
      at = after('?>', lt);
    } else if (next === 33 /* ! */) {
      if (xml.startsWith('<!--', lt)) at = after('-->', lt);
      else if (xml.startsWith('<![CDATA[', lt)) {
        const close = after(']]>', lt);
        if (open.length > 0) visit.text(xml.slice(lt + 9, close - 3));
        at = close;
      } else at = after('>', lt);
    } else {
      const gt = xml.indexOf('>', lt);
      if (gt < 0) throw new XmlError('unclosed tag');
      if (next === 47 /* / */) {
        const name = xml.slice(lt + 2, gt).trim();
        if (open.pop() !== name) throw new XmlError(`mismatched </${name}>`);
        visit.close(localName(name));
      } else {
        const empty = xml.charCodeAt(gt - 1) === 47;
        const body = xml.slice(lt + 1, empty ? gt - 1 : gt);
        const space = body.search(/\s/);
        const name = space < 0 ? body : body.slice(0, space);
        if (!name) throw new XmlError('tag without a name');
        visit.open(localName(name), space < 0 ? '' : body.slice(space));
        if (empty) visit.close(localName(name));
        else open.push(name);
      }
      at = gt + 1;
    }
  }
  if (open.length > 0) throw new XmlError(`unclosed <${open[open.length - 1]}>`);
}

const attributePatterns = new Map<string, RegExp>();

/** One attribute's value by local name, decoded; null when absent. */
function attribute(attributes: string, name: string): string | null {
  let pattern = attributePatterns.get(name);
  if (!pattern) {
    pattern = new RegExp(`(?:^|\\s)(?:[\\w.-]+:)?${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`);
    attributePatterns.set(name, pattern);
  }
  const match = pattern.exec(attributes);
  return match ? decodeEntities(match[1] ?? match[2] ?? '') : null;
}

const decodeUtf8 = (bytes: Uint8Array) => new TextDecoder('utf-8').decode(bytes);

/** The shared strings: each item's runs joined, phonetic hints left out; none when the part does not parse. */
function readSharedStrings(bytes: Uint8Array): string[] {
  const strings: string[] = [];
  const path: string[] = [];
  let item: string | undefined;
  try {
    scanXml(decodeUtf8(bytes), {
      open(name) {
        path.push(name);
        if (name === 'si') item = '';
      },
      close(name) {
        path.pop();
        if (name === 'si' && item !== undefined) {
          strings.push(item);
          item = undefined;
        }
      },
      text(value) {
        if (item !== undefined && path[path.length - 1] === 't' && path[path.length - 2] !== 'rPh') item += value;
      },
    });
  } catch (error) {
    if (error instanceof XmlError || error instanceof RangeError) return [];
    throw error;
  }
  return strings;
}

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
  const strings = shared && parts[shared] ? readSharedStrings(parts[shared]) : [];
  const rows: string[][] = [];
  // Rows are the children of sheetData, cells the children of a row, a cell's
  // value its first <v> or, for inline strings, the runs of its <is>.
  const path: string[] = [];
  let row: string[] | undefined;
  let cell: { depth: number; column?: number; type: string | null; value: string; inline: string; values: number } | undefined;
  try {
    scanXml(decodeUtf8(parts[sheet.name] ?? new Uint8Array()), {
      open(name, attributes) {
        const parent = path[path.length - 1];
        path.push(name);
        if (name === 'row' && parent === 'sheetData') row = [];
        else if (name === 'c' && parent === 'row' && row) {
          cell = { depth: path.length, column: columnIndex(attribute(attributes, 'r')), type: attribute(attributes, 't'), value: '', inline: '', values: 0 };
        } else if (cell && name === 'v' && path.length === cell.depth + 1) cell.values++;
      },
      close(name) {
        path.pop();
        if (name === 'c' && cell && path.length === cell.depth - 1) {
          if (cell.column !== undefined && row) {
            const text = cell.type === 's' ? (strings[Number(cell.value || '0')] ?? '') : cell.type === 'inlineStr' ? cell.inline : cell.value;
            while (row.length < cell.column) row.push('');
            row[cell.column] = text;
          }
          cell = undefined;
        } else if (name === 'row' && row && path[path.length - 1] === 'sheetData') {
          rows.push(row);
          row = undefined;
        }
      },
      text(value) {
        if (!cell) return;
        const depth = path.length;
        const inside = path[cell.depth];
        if (inside === 'v' && cell.values === 1) cell.value += value;
        else if (inside === 'is' && path[depth - 1] === 't' && path[depth - 2] !== 'rPh') cell.inline += value;
      },
    });
  } catch (error) {
    if (error instanceof XmlError || error instanceof RangeError) throw new Error('invalid-xlsx-sheet');
    throw error;
  }
  return rows;
}
