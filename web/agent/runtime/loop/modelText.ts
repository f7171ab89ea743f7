// The text a model writes into tool arguments, made fit to keep and to show
// before any tool reads it: control characters go (a body keeps its tabs and
// line breaks, a title, key, label or name becomes one line), bidirectional
// embeddings, overrides and isolates go (they turn the text after them around
// on screen), and a lone surrogate becomes U+FFFD, as UTF-8 stores it (the host
// refuses a record that holds one, after the canvas already shows the write).
// Also the escaped form of such characters for views that show raw arguments.

/** Bidirectional embeddings, overrides, their pop and the isolates. */
const bidiControls = /[\u202A-\u202E\u2066-\u2069]/g;
/** C0 controls, DEL and C1 controls, but tab, line feed and carriage return. */
const bodyControls = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g;
/** What breaks or spaces a line out, run together: in a one-line field it stands for one space. */
const lineBreaks = /[\t\n\v\f\r\u0085\u2028\u2029]+/g;
const loneSurrogates = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** Fields whose text is one line wherever they are in the arguments. */
const oneLineFields = new Set(['title', 'currentTitle', 'key', 'label', 'name', 'displayName']);

export type ModelTextKind = 'body' | 'line';

/** One text as a tool may keep it. */
export function cleanModelText(text: string, kind: ModelTextKind): string {
  const joined = kind === 'line' ? text.replace(lineBreaks, ' ') : text;
  return joined.replace(loneSurrogates, '\uFFFD').replace(bidiControls, '').replace(bodyControls, '');
}

/** Every text of parsed tool arguments cleaned, as one line under a title, key, label or name field. */
export function cleanToolArguments<T>(value: T, kind: ModelTextKind = 'body'): T {
  if (typeof value === 'string') return cleanModelText(value, kind) as T;
  if (Array.isArray(value)) return value.map((item: unknown) => cleanToolArguments(item, kind)) as T;
  if (value === null || typeof value !== 'object') return value;
  const cleaned: Record<string, unknown> = {};
  for (const [field, item] of Object.entries(value)) cleaned[field] = cleanToolArguments(item, oneLineFields.has(field) ? 'line' : kind);
  return cleaned as T;
}

const shownEscaped = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F\u202A-\u202E\u2066-\u2069]/g;

/** The text with controls and bidirectional controls written as \u escapes (tabs and line breaks stay). */
export function escapeInvisibleControls(text: string): string {
  return text.replace(shownEscaped, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}
