// Pieces several model modules share: the two verification records, option
// lists from plain values, per-resolution price tables and the common music styles.
import type { AgentRecommendation, Option, Pricing } from './types';

export const officialVerification: AgentRecommendation = {
  status: 'verified',
  evidence: 'official-api-contract-runtime-guards-and-offline-receipt-tests',
  verifiedAt: '2026-07-30',
};

export const platformVerification: AgentRecommendation = {
  status: 'verified',
  evidence: 'platform-contract-and-runtime-tests',
  verifiedAt: '2026-07-21',
};

/** Options whose labels are their values. */
export const plainOptions = (values: readonly string[]): Option[] => values.map((value) => ({ value, label: value }));

/** Options over a range of whole seconds, each labelled with the number and a suffix. */
export const secondOptions = (from: number, to: number, suffix: string): Option[] =>
  Array.from({ length: to - from + 1 }, (_, i) => ({ value: String(from + i), label: `${from + i}${suffix}` }));

/** The price of one image by its resolution; null when the resolution has no rate. */
export function perResolutionPricing(rates: Record<string, number>): Pricing {
  return {
    quote: ({ resolution }) => {
      if (!resolution) return null;
      const rate = rates[resolution];
      return typeof rate === 'number' && Number.isFinite(rate) ? { amount: rate, currency: 'CNY' } : null;
    },
  };
}

/** Token prices in CNY per million input and output tokens. */
export function perTokenPricing(inputRate: number, outputRate: number): Pricing {
  return {
    quote: ({ inputTokens, outputTokens }) => {
      const hasInput = typeof inputTokens === 'number' && Number.isFinite(inputTokens);
      const hasOutput = typeof outputTokens === 'number' && Number.isFinite(outputTokens);
      if (!hasInput && !hasOutput) return null;
      const amount = (hasInput ? (inputTokens / 1_000_000) * inputRate : 0) + (hasOutput ? (outputTokens / 1_000_000) * outputRate : 0);
      return { amount: Math.max(0, amount), currency: 'CNY' };
    },
  };
}

export const commonMusicStyles: Option[] = [
  { value: 'pop', label: 'Pop 流行' },
  { value: 'rock', label: 'Rock 摇滚' },
  { value: 'electronic', label: 'Electronic 电子' },
  { value: 'jazz', label: 'Jazz 爵士' },
  { value: 'classical', label: 'Classical 古典' },
  { value: 'hip-hop', label: 'Hip-Hop 嘻哈' },
  { value: 'r&b', label: 'R&B 节奏蓝调' },
  { value: 'country', label: 'Country 乡村' },
  { value: 'folk', label: 'Folk 民谣' },
  { value: 'metal', label: 'Metal 金属' },
  { value: 'blues', label: 'Blues 蓝调' },
  { value: 'reggae', label: 'Reggae 雷鬼' },
  { value: 'latin', label: 'Latin 拉丁' },
  { value: 'punk', label: 'Punk 朋克' },
];

