// A tool's input schema: the JSON schema the model reads, made from it, and
// the parse of a call's arguments with the code each kind of misfit fails with.
import * as v from 'valibot';
import { describe, expect, it } from 'vitest';

import { parameterSchemaOf } from './parameterSchema';
import { anyObject, anyText, body, entries, integer, number, oneOf, openObject, parseInput, text, textList, toolInput } from './toolInput';

const input = toolInput(
  {
    title: text(),
    content: body(),
    note: v.optional(anyText()),
    count: v.optional(v.pipe(integer('count-unsupported'), v.minValue(1, 'count-unsupported'), v.maxValue(9, 'count-unsupported'))),
    start: v.pipe(number(), v.minValue(0)),
    end: v.optional(v.pipe(number(), v.gtValue(0))),
    mode: oneOf(['song', 'instrumental']),
    ids: textList(2, 3, 'ids-invalid'),
    items: v.optional(v.array(entries({ title: text('item'), body: anyText('item') }, 'item'))),
    placement: v.optional(openObject()),
    extras: v.optional(v.array(anyObject())),
    flag: v.optional(v.pipe(v.boolean(), v.description('Whether it is so.'))),
    label: v.optional(v.nullable(anyText())),
  },
  { invalid: 'tool-arguments-invalid' },
);

const good = { title: ' 甲 ', content: ' 正文 ', start: 0, mode: 'song', ids: [' a ', 'b'] };

describe('the parameter schema', () => {
  it('says every piece the way the model reads it, in its order', () => {
    const text = { type: 'string', minLength: 1 };
    expect(JSON.stringify(input.parameters)).toBe(
      JSON.stringify({
        type: 'object',
        properties: {
          title: text,
          content: text,
          note: { type: 'string' },
          count: { type: 'integer', minimum: 1, maximum: 9 },
          start: { type: 'number', minimum: 0 },
          end: { type: 'number', exclusiveMinimum: 0 },
          mode: { type: 'string', enum: ['song', 'instrumental'] },
          ids: { type: 'array', minItems: 2, maxItems: 3, items: text },
          items: { type: 'array', items: { type: 'object', properties: { title: text, body: { type: 'string' } }, required: ['title', 'body'], additionalProperties: false } },
          placement: { type: 'object', additionalProperties: true },
          extras: { type: 'array', items: { type: 'object' } },
          flag: { type: 'boolean', description: 'Whether it is so.' },
          label: { type: ['string', 'null'] },
        },
        required: ['title', 'content', 'start', 'mode', 'ids'],
        additionalProperties: false,
      }),
    );
  });

  it('refuses a piece it cannot say', () => {
    expect(() => parameterSchemaOf(v.strictObject({ at: v.date() }))).toThrow('tool-parameter-schema-unsupported:date');
    expect(() => parameterSchemaOf(v.strictObject({ at: v.pipe(v.string(), v.email()) }))).toThrow('tool-parameter-schema-unsupported:email');
  });
});

describe('parsing the arguments', () => {
  it('answers them as the schema makes them', () => {
    expect(parseInput(input, { ...good, items: [{ title: ' x ', body: '' }] })).toEqual({ title: '甲', content: ' 正文 ', start: 0, mode: 'song', ids: ['a', 'b'], items: [{ title: 'x', body: '' }] });
  });

  it.each([
    ['no object', [], 'tool-arguments-invalid'],
    ['a key the schema does not name', { ...good, speed: 2 }, 'tool-arguments-invalid:extra-field'],
    ['a blank text', { ...good, title: '  ' }, 'main-brain-write-arguments-invalid:title'],
    ['a text left out', { content: 'b', start: 0, mode: 'song', ids: ['a', 'b'] }, 'main-brain-write-arguments-invalid:title'],
    ['a piece with its own code left out', { ...good, ids: undefined }, 'ids-invalid'],
    ['too few texts', { ...good, ids: ['a'] }, 'ids-invalid'],
    ['a fraction for an integer', { ...good, count: 1.5 }, 'count-unsupported'],
    ['a number out of its range', { ...good, count: 10 }, 'count-unsupported'],
    ['a choice not offered', { ...good, mode: 'opera' }, 'main-brain-write-arguments-invalid:mode'],
    ['an item with a stray key', { ...good, items: [{ title: 'x', body: '', more: 1 }] }, 'item'],
    ['an item without a field', { ...good, items: [{ title: 'x' }] }, 'item'],
    ['a list for an object', { ...good, placement: [] }, 'main-brain-write-arguments-invalid:placement'],
    ['a list for an item', { ...good, extras: [[1]] }, 'main-brain-write-arguments-invalid:extras'],
  ])('refuses %s', (_name, raw, code) => {
    expect(() => parseInput(input, raw)).toThrow(new Error(code));
  });

  it('fails a field with the tool field code, and a field left out with its code for one, when the tool has them', () => {
    const one = toolInput({ nodeId: text(), slot: text('slot-invalid') }, { invalid: 'x-invalid', extra: 'x-invalid', field: 'x-invalid:field' });
    expect(() => parseInput(one, { slot: 'a' })).toThrow(new Error('x-invalid:field'));
    expect(() => parseInput(one, { nodeId: 'n' })).toThrow(new Error('slot-invalid'));
    expect(() => parseInput(one, { nodeId: 'n', slot: 's', more: 1 })).toThrow(new Error('x-invalid'));
    const whole = toolInput({ nodeId: text('x-blank') }, { invalid: 'x-invalid', missing: 'x-invalid' });
    expect(() => parseInput(whole, {})).toThrow(new Error('x-invalid'));
    expect(() => parseInput(whole, { nodeId: ' ' })).toThrow(new Error('x-blank'));
  });
});
