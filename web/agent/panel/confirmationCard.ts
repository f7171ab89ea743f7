// The confirmation card's rules apart from its drawing: which actions offer an
// authorisation choice, the amount a wider scope must cover, the cost text and
// the selection built from the dialog's inputs.
import type { GrantSelection } from '../runtime/authorization/generationAuthorization';
import type { VNextPendingAction } from '../runtime/records/recordStores';
import { paidGenerationTools } from './pendingDecision';

export interface CardQuote {
  status: 'available' | 'unavailable' | 'not-applicable';
  amount?: number;
  maximumAmount?: number;
  currency?: string;
  source?: string;
}

export const maxValidityHours = 8760;

export const summaryOf = (pending: VNextPendingAction) =>
  (pending.confirmationSummary ?? {}) as { toolId?: string; parameters?: { key: string; value: unknown }[]; quote?: CardQuote };

/** The authorisation choice is offered for paid generations only. */
export const offersAuthorizationChoice = (pending: VNextPendingAction) => paidGenerationTools.includes(summaryOf(pending).toolId ?? '');

/** What a wider scope's limit must reach: the quote's maximum, else its amount, of an available quote. */
export function referenceAmount(quote: CardQuote | undefined): number | undefined {
  if (quote?.status !== 'available' || typeof quote.amount !== 'number') return undefined;
  return Math.max(quote.amount, quote.maximumAmount ?? quote.amount);
}

/** Every proposal's expected changes, in order. */
export function expectedChanges(pending: VNextPendingAction): string[] {
  const result = pending.conclusion?.result;
  if (result?.kind !== 'action-proposal') return [];
  return result.proposals.flatMap((p) => {
    const changes = (p as { expectedChanges?: unknown }).expectedChanges;
    return Array.isArray(changes) ? changes.filter((c): c is string => typeof c === 'string') : [];
  });
}

/** An available quote in the interface language's currency format (2 to 4 fraction digits), a range with an en dash. */
export function formatQuoteAmount(quote: CardQuote & { status: 'available' }, language: string): string {
  const currency = quote.currency ?? '';
  const one = (value: number) => {
    try {
      return new Intl.NumberFormat(language, { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 4 }).format(value);
    } catch {
      // an unknown currency code
      return `${value} ${currency}`;
    }
  };
  const amount = quote.amount ?? 0;
  return quote.maximumAmount !== undefined && quote.maximumAmount > amount ? `${one(amount)}–${one(quote.maximumAmount)}` : one(amount);
}

export type SelectionScope = 'single' | 'batch' | 'task' | 'project';

/**
 * The selection the dialog's inputs make: none when no choice is offered,
 * "single" as it is, a wider scope only with a limit that covers the quote and
 * 1 to 8,760 whole hours; `invalid` when the inputs do not hold.
 */
export function buildSelection(
  input: { offered: boolean; scope: SelectionScope; limit: string; hours: string; reference: number | undefined },
  now: number,
): { selection?: GrantSelection } | 'invalid' {
  if (!input.offered) return {};
  if (input.scope === 'single') return { selection: { scope: 'single' } };
  const limit = Number(input.limit);
  const hours = Number(input.hours);
  if (input.reference === undefined || !Number.isFinite(limit) || limit < input.reference) return 'invalid';
  if (!Number.isSafeInteger(hours) || hours < 1 || hours > maxValidityHours) return 'invalid';
  return { selection: { scope: input.scope, maxCumulativeEstimatedCost: limit, expiresAt: now + hours * 3_600_000 } };
}
