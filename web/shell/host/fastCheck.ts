// A plain predicate for answer schemas built only from strings, numbers,
// integers, booleans, unknowns, optional and nullable members, arrays and
// objects: long list answers pass it without valibot's per-value bookkeeping.
// It answers true only where the schema accepts the value; anything else (and
// every schema it cannot read) goes to valibot, which words the failure.
import type * as v from 'valibot';

type Check = (value: unknown) => boolean;
type AnySchema = v.GenericSchema & {
  type: string;
  pipe?: readonly { kind: string; type: string }[];
  wrapped?: AnySchema;
  item?: AnySchema;
  entries?: Record<string, AnySchema>;
  default?: unknown;
};

const compiled = new WeakMap<object, Check | null>();

/** Objects and arrays: a record's members are read off either, as the compiled schema's walk does. */
export const isObjectLike = (x: unknown): x is Record<string, unknown> => typeof x === 'object' && x !== null;

const isOptional = (schema: AnySchema) => schema.type === 'optional' || schema.type === 'nullish';

function compile(schema: AnySchema): Check | null {
  const actions = schema.pipe?.slice(1) ?? [];
  if (actions.some((a) => a.kind !== 'validation' || a.type !== 'integer') || (actions.length > 0 && schema.type !== 'number')) return null;
  switch (schema.type) {
    case 'string':
      return (x) => typeof x === 'string';
    case 'boolean':
      return (x) => typeof x === 'boolean';
    case 'number':
      return actions.length > 0 ? (x) => Number.isInteger(x) : (x) => typeof x === 'number' && !Number.isNaN(x);
    case 'unknown':
    case 'any':
      return () => true;
    case 'nullable':
    case 'optional':
    case 'nullish': {
      if (schema.default !== undefined) return null;
      const inner = schema.wrapped && compiled_(schema.wrapped);
      if (!inner) return null;
      const allowNull = schema.type !== 'optional';
      const allowUndefined = schema.type !== 'nullable';
      return (x) => (x === null ? allowNull || inner(x) : x === undefined ? allowUndefined || inner(x) : inner(x));
    }
    case 'array': {
      const item = schema.item && compiled_(schema.item);
      if (!item) return null;
      return (x) => {
        if (!Array.isArray(x)) return false;
        for (let i = 0; i < x.length; i++) if (!item(x[i])) return false;
        return true;
      };
    }
    case 'object': {
      if (!schema.entries) return null;
      const members: [string, Check, boolean][] = [];
      for (const [key, entry] of Object.entries(schema.entries)) {
        const check = compiled_(entry);
        if (!check) return null;
        members.push([key, check, isOptional(entry)]);
      }
      return (x) => {
        if (!isObjectLike(x)) return false;
        const record = x;
        for (const [key, check, optional] of members) {
          if (!(key in record)) {
            if (!optional) return false;
          } else if (!check(record[key])) return false;
        }
        return true;
      };
    }
    default:
      return null;
  }
}

/**
 * A hand-written predicate for a record schema that long answers repeat, used
 * in place of the compiled one: it must pass exactly what the schema passes.
 */
export function usePlainCheck(schema: v.GenericSchema, check: Check): void {
  compiled.set(schema, check);
}

function compiled_(schema: AnySchema): Check | null {
  let check = compiled.get(schema);
  if (check === undefined) {
    check = compile(schema);
    compiled.set(schema, check);
  }
  return check;
}

/** True when the plain predicate of the schema accepts the value; false also when the schema has none. */
export function passesFastCheck(schema: v.GenericSchema, value: unknown): boolean {
  const check = compiled_(schema as AnySchema);
  return check !== null && check(value);
}
