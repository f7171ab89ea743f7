// The value schemas every family's answers are built from.
import * as v from 'valibot';

export const integer = v.pipe(v.number(), v.integer());
export const text = v.string();
export const nullableText = v.nullable(v.string());
