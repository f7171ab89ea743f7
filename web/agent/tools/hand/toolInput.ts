// A tool's input as one valibot schema: the model reads the JSON schema made
// from it, and a call's arguments are parsed with it before anything is read.
// A piece's message is the code a call fails with when that piece does not
// fit; a piece without one fails with the tool's field code, by default
// "main-brain-write-arguments-invalid:<field>". A field left out fails as that
// field given nothing. Arguments that are no object, or that name a key the
// schema does not, fail with the tool's own two codes.
import * as v from 'valibot';

import { isObject, type Data } from '../validators/shared';
import { parameterSchemaOf, shapeOf, type Piece } from './parameterSchema';
import { fail } from './toolArguments';

export interface InputCodes {
  /** Arguments that are no object. */
  invalid: string;
  /** Arguments that name a key the schema does not; "<invalid>:extra-field" when left out. */
  extra?: string;
  /** A field that does not fit and has no code of its own; "main-brain-write-arguments-invalid:<field>" when left out. */
  field?: string;
  /** A field left out; when left out, it fails as that field given nothing. */
  missing?: string;
}

/** Every misfit of the arguments failing with the one code. */
export const oneCode = (code: string): InputCodes => ({ invalid: code, extra: code, field: code });

export interface ToolInput<E extends v.ObjectEntries> {
  schema: v.StrictObjectSchema<E, undefined>;
  /** The JSON schema of the parameters, as the model reads it. */
  parameters: Data;
  codes: InputCodes;
}

export type Parsed<E extends v.ObjectEntries> = v.InferOutput<v.StrictObjectSchema<E, undefined>>;

export function toolInput<const E extends v.ObjectEntries>(entries: E, codes: InputCodes): ToolInput<E> {
  const schema = v.strictObject(entries);
  return { schema, parameters: parameterSchemaOf(schema), codes };
}

/** The arguments as the schema makes them (texts trimmed where it says so), or the failure of the first field that does not fit. */
export function parseInput<E extends v.ObjectEntries>(input: ToolInput<E>, raw: unknown): Parsed<E> {
  const { invalid, extra = `${invalid}:extra-field`, field, missing } = input.codes;
  if (!isObject(raw)) return fail(invalid);
  if (Object.keys(raw).some((key) => !Object.hasOwn(input.schema.entries, key))) fail(extra);
  const codeAt = (path: Path) => field ?? `main-brain-write-arguments-invalid:${fieldName(path)}`;
  const parsed = v.safeParse(input.schema, raw, ownCodes);
  return parsed.success ? parsed.output : fail(failureOf(input.schema, parsed.issues[0], codeAt, missing));
}

type Path = v.BaseIssue<unknown>['path'];

// A piece without a code of its own says this; its code depends on where it sits, known once the parse is done.
const noCode = 'tool-input-field-code';
const ownCodes = { abortEarly: true, message: () => noCode };

/** The keys a path goes through ("addMembers.objectId"), list positions left out. */
const fieldName = (path: Path) =>
  (path ?? [])
    .filter((item) => item.type === 'object')
    .map((item) => String(item.key))
    .join('.');

/** The code of an issue; a field left out fails as its own schema fails on nothing. */
function failureOf(root: Piece, issue: v.BaseIssue<unknown>, codeAt: (path: Path) => string, missing: string | undefined): string {
  const last = issue.path?.at(-1);
  const leftOut = last?.type === 'object' && last.origin === 'key' && issue.input === undefined;
  if (leftOut && missing !== undefined) return missing;
  const entry = leftOut ? entryAt(root, issue.path!) : undefined;
  const left = v.is(schemaShape, entry) ? v.safeParse(entry, undefined, ownCodes) : undefined;
  const message = left && !left.success ? left.issues[0].message : issue.message;
  return message === noCode ? codeAt(issue.path) : message;
}

/** The schema of the field a path ends at, through pipes, optional fields, objects and lists. */
function entryAt(root: Piece, path: NonNullable<Path>): Piece | undefined {
  let at: Piece | undefined = root;
  for (const item of path) {
    const shape: Piece | undefined = at && shapeOf(at);
    at = item.type === 'object' ? shape?.entries?.[String(item.key)] : item.type === 'array' ? shape?.item : undefined;
  }
  return at;
}

const schemaShape = v.custom<v.GenericSchema>((value) => isObject(value) && value.kind === 'schema');

// ---- the pieces

/** A text that is not blank, trimmed. */
export const text = (code?: string) => v.pipe(v.string(code), v.trim(), v.minLength(1, code));
/** A text that is not blank, kept as given (a body, a prompt). */
export const body = (code?: string) => v.pipe(v.string(code), v.minLength(1, code), v.check((value: string) => value.trim() !== '', code));
/** Any text, empty included. */
export const anyText = (code?: string) => v.string(code);
export const number = (code?: string) => v.pipe(v.number(code), v.finite(code));
export const integer = (code?: string) => v.pipe(v.number(code), v.integer(code));
export const oneOf = <const T extends readonly [string, ...string[]]>(options: T, code?: string) => v.picklist(options, code);
/** A text that is not blank, trimmed and cut to `max` characters: the model is told the limit, a longer text is shortened rather than refused. */
export const cutText = (max: number, code?: string) =>
  v.pipe(v.string(code), v.trim(), v.minLength(1, code), v.transform((value: string) => value.slice(0, max)), v.metadata({ told: { maxLength: max } }));
/** Non-blank texts, trimmed, at least `min` and at most `max` of them. */
export const textList = (min: number, max?: number, code?: string) => {
  const list = v.pipe(v.array(text(code), code), v.minLength(min, code));
  return max === undefined ? list : v.pipe(list, v.maxLength(max, code));
};
/** A plain object of exactly these entries. */
export const entries = <const E extends v.ObjectEntries>(fields: E, code?: string) => v.pipe(v.custom<Data>(isObject, code), v.strictObject(fields, code));
/** Any plain object, its fields read by whoever takes it ({ type: 'object' } to the model). */
export const anyObject = (code?: string) => v.pipe(v.custom<Data>(isObject, code), v.looseObject({}, code));
/** Any plain object, any field welcome ({ type: 'object', additionalProperties: true } to the model). */
export const openObject = (code?: string) => v.pipe(v.custom<Data>(isObject, code), v.record(v.string(), v.unknown(), code));
/**
 * A field the tool passes on unchecked, for the check after it, while the model is told `told`: only where the
 * two disagree and telling the model otherwise would change what it sends.
 */
export const uncheckedAs = (told: Data) => v.pipe(v.unknown(), v.metadata({ told }));
