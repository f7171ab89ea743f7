// The confirmation card's rules: the selection a wider scope makes, the amount
// it must cover, and the cost text in both languages.
import { describe, expect, it } from 'vitest';

import { buildSelection, formatQuoteAmount, referenceAmount } from './confirmationCard';

const hour = 3_600_000;

describe('buildSelection', () => {
  it.each<[string, { scope: 'single' | 'batch' | 'task' | 'project'; limit: string; hours: string }, unknown]>([
    ['single as it is', { scope: 'single', limit: '', hours: '24' }, { selection: { scope: 'single' } }],
    ['a task scope covering the maximum for a day', { scope: 'task', limit: '1.2', hours: '24' }, { selection: { scope: 'task', maxCumulativeEstimatedCost: 1.2, expiresAt: 1_000 + 24 * hour } }],
    ['one hour', { scope: 'batch', limit: '5', hours: '1' }, { selection: { scope: 'batch', maxCumulativeEstimatedCost: 5, expiresAt: 1_000 + hour } }],
    ['a year of hours', { scope: 'project', limit: '5', hours: '8760' }, { selection: { scope: 'project', maxCumulativeEstimatedCost: 5, expiresAt: 1_000 + 8760 * hour } }],
    ['a limit below the maximum', { scope: 'task', limit: '1.19', hours: '24' }, 'invalid'],
    ['no hours', { scope: 'task', limit: '2', hours: '0' }, 'invalid'],
    ['one hour more than a year', { scope: 'task', limit: '2', hours: '8761' }, 'invalid'],
    ['part of an hour', { scope: 'task', limit: '2', hours: '1.5' }, 'invalid'],
    ['a limit that is no number', { scope: 'task', limit: 'lots', hours: '24' }, 'invalid'],
  ])('%s', (_, inputs, expected) => {
    expect(buildSelection({ offered: true, reference: 1.2, ...inputs }, 1_000)).toEqual(expected);
  });

  it('makes none where no choice is offered, and refuses a wider scope without a quote', () => {
    expect(buildSelection({ offered: false, scope: 'task', limit: '', hours: '24', reference: undefined }, 0)).toEqual({});
    expect(buildSelection({ offered: true, scope: 'task', limit: '9', hours: '24', reference: undefined }, 0)).toBe('invalid');
  });
});

describe('the quote', () => {
  it.each([
    [{ status: 'available', amount: 0.8, maximumAmount: 1.2 }, 1.2],
    [{ status: 'available', amount: 0.4 }, 0.4],
    [{ status: 'unavailable' }, undefined],
  ] as const)('%o must be covered up to %s', (quote, expected) => expect(referenceAmount(quote)).toBe(expected));

  it.each([
    ['en', { amount: 0.4 }, 'CN¥0.40'],
    ['zh', { amount: 0.4 }, '¥0.40'],
    ['en', { amount: 0.8, maximumAmount: 1.2345 }, 'CN¥0.80–CN¥1.2345'],
    ['en', { amount: 0.2, maximumAmount: 0.2 }, 'CN¥0.20'],
  ] as const)('in %s, %o reads %s', (language, quote, text) => {
    expect(formatQuoteAmount({ status: 'available', currency: 'CNY', ...quote }, language)).toBe(text);
  });

  it('reads a currency it cannot format as the amount and the code', () => {
    expect(formatQuoteAmount({ status: 'available', amount: 3, currency: 'not a code' }, 'en')).toBe('3 not a code');
  });
});
