// The JSON schema a model reads for a tool's parameters, made from the tool's
// valibot input schema. It knows the pieces the tools use (objects, strings,
// numbers and integers with their bounds, booleans, picklists, arrays,
// optional and nullable fields, descriptions); any other piece fails as the
// tools load, so no check goes unsaid. Checks JSON schema has no word for
// (trimming, a non-blank text, a finite number, a reshaping of the parsed
// value) add nothing; in a pipe of
// schemas the last says the type, those before it only guard it (a plain
// object before its entries, a text before its choices).
import { isObject, type Data } from '../validators/shared';

/** What the converter reads of a valibot schema or action. */
export interface Piece {
  kind: 'schema' | 'validation' | 'transformation' | 'metadata';
  type: string;
  pipe?: readonly Piece[];
  entries?: Record<string, Piece>;
  item?: Piece;
  wrapped?: Piece;
  options?: readonly unknown[];
  requirement?: unknown;
  description?: string;
  metadata?: Data;
}

/** Actions that check or change a value in ways the model needs not be told. */
const unsaid = new Set(['trim', 'check', 'finite', 'transform']);

const unsupported = (what: string): never => {
  throw new Error(`tool-parameter-schema-unsupported:${what}`);
};

/** A piece's schema and actions in order, pipes within pipes laid flat. */
const flat = (piece: Piece): readonly Piece[] => (piece.pipe ? piece.pipe.flatMap((item) => (item.pipe && item !== piece ? flat(item) : [item])) : [piece]);

/** The schema that says a piece's shape: the last schema of its pipe (those before it only guard it), inside any optional or nullable wrapper. */
export function shapeOf(piece: Piece): Piece {
  const items = flat(piece);
  const last = items[items.map((item) => item.kind).lastIndexOf('schema')]!;
  return last.wrapped && (last.type === 'optional' || last.type === 'nullable') ? shapeOf(last.wrapped) : last;
}

/** The JSON schema of one valibot schema. */
export function parameterSchemaOf(piece: Piece): Data {
  const items = flat(piece);
  const at = items.map((item) => item.kind).lastIndexOf('schema');
  const base = items[at]!;
  if (base.type === 'unknown') return toldOf(items.slice(at + 1));
  if (base.type === 'optional') return parameterSchemaOf(base.wrapped!);
  if (base.type === 'nullable') {
    const inner = parameterSchemaOf(base.wrapped!);
    return typeof inner.type === 'string' ? { ...inner, type: [inner.type, 'null'] } : { anyOf: [inner, { type: 'null' }] };
  }
  const keywords: Data = { type: typeOf(base) };
  let description: string | undefined;
  for (const action of items.slice(at + 1)) {
    if (action.type === 'description') description = action.description;
    else if (action.type === 'metadata') Object.assign(keywords, toldOf([action]));
    else if (action.type === 'integer' && keywords.type === 'number') keywords.type = 'integer';
    else if (!unsaid.has(action.type)) keywords[keywordOf(action, keywords.type as string)] = action.requirement;
  }
  return { ...keywords, ...partsOf(base), ...(description !== undefined ? { description } : {}) };
}

/** What a piece's metadata tells the model beyond its checks: all an unchecked field says, or a limit a field is cut to rather than refused at. */
function toldOf(actions: readonly Piece[]): Data {
  const told = actions.find((action) => action.type === 'metadata')?.metadata?.told;
  return isObject(told) ? told : unsupported('unknown');
}

function typeOf(base: Piece): string {
  switch (base.type) {
    case 'string':
    case 'picklist':
      return 'string';
    case 'number':
    case 'boolean':
    case 'array':
      return base.type;
    case 'strict_object':
    case 'loose_object':
    case 'record':
      return 'object';
    default:
      return unsupported(base.type);
  }
}

function keywordOf(action: Piece, type: string): string {
  const sized = type === 'array' ? 'Items' : 'Length';
  switch (action.type) {
    case 'min_length':
      return `min${sized}`;
    case 'max_length':
      return `max${sized}`;
    case 'min_value':
      return 'minimum';
    case 'max_value':
      return 'maximum';
    case 'gt_value':
      return 'exclusiveMinimum';
    default:
      return unsupported(action.type);
  }
}

/** What follows the type and its bounds: the choices, the items, or the properties. */
function partsOf(base: Piece): Data {
  switch (base.type) {
    case 'picklist':
      return { enum: [...base.options!] };
    case 'array':
      return { items: parameterSchemaOf(base.item!) };
    case 'record':
      return { additionalProperties: true };
    case 'strict_object':
    case 'loose_object': {
      const entries = Object.entries(base.entries!);
      if (base.type === 'loose_object' && entries.length === 0) return {};
      const required = entries.filter(([, entry]) => entry.type !== 'optional').map(([key]) => key);
      return {
        properties: Object.fromEntries(entries.map(([key, entry]) => [key, parameterSchemaOf(entry)])),
        ...(required.length > 0 ? { required } : {}),
        ...(base.type === 'strict_object' ? { additionalProperties: false } : {}),
      };
    }
    default:
      return {};
  }
}
