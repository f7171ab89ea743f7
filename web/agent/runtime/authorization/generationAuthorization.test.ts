// Paid generation authorisation: issued grants, the automatic cap across the
// project's threads, usages and their settlement, quote versions, price ranges,
// the price preflight and the execution's event facts.
import { describe, expect, it } from 'vitest';

import { authorization_policy_from_settings, type AuthorizationGrant, type AuthorizationUsage } from './authorizationPolicy';
import type { ExternalReceipt } from '../records/externalEffects';
import {
  active_price_range,
  check_generation_price,
  execution_risk_facts,
  generation_pricing_request,
  GenerationAuthorization,
  pending_quote_version,
  priced_range_version,
  quote_from_price_range,
  quote_range_version,
  type PreflightPorts,
} from './generationAuthorization';
import type { VNextPendingAction } from '../records/recordStores';

const pending = (actionId: string, quote: Record<string, unknown>, threadId = 't', toolId = 'media.image.submit'): VNextPendingAction =>
  ({
    schemaVersion: 1,
    actionId,
    projectId: 'p',
    threadId,
    turnId: 'turn',
    status: 'awaiting-confirmation',
    createdAt: 10,
    conclusion: {
      conclusionId: actionId.replace(/:0$/, ''),
      brainRole: 'action',
      result: { kind: 'action-proposal', proposals: [{ toolIds: [toolId], targetIds: ['d1'], targetVersions: [{ targetId: 'd1', version: 'v1' }] }] },
    },
    confirmationSummary: { toolId, operation: 'submit', parameters: [], quote },
  }) as VNextPendingAction;

const range = { status: 'available', amount: 2, maximumAmount: 3, currency: 'cny ', source: 'current-platform-active-range' };

function fixture() {
  const grants: AuthorizationGrant[] = [];
  const usages: AuthorizationUsage[] = [];
  const receipts: { delivered: ExternalReceipt[]; undelivered: ExternalReceipt[] } = { delivered: [], undelivered: [] };
  const service = new GenerationAuthorization({
    grants: {
      save: async (grant) => void grants.push(grant),
      list: async (_p, threadId) => grants.filter((g) => g.threadId === threadId || g.scope === 'project'),
      listProject: async () => grants,
    },
    usages: {
      save: async (usage) => {
        const at = usages.findIndex((u) => u.usageId === usage.usageId);
        if (at >= 0) usages[at] = usage;
        else usages.push(usage);
      },
      list: async (_p, threadId) => usages.filter((u) => u.threadId === threadId),
      listProject: async () => usages,
    },
    receipts: { listDelivered: async () => receipts.delivered, listUndelivered: async () => receipts.undelivered },
    readTargetVersion: async () => 'v1',
    now: () => 100,
  });
  return { service, grants, usages, receipts };
}

const automaticPolicy = (single: number, cumulative?: number) =>
  authorization_policy_from_settings({ agentAutoApprovePaidGeneration: true, agentMaxSingleGenerationCost: single, agentMaxCumulativeGenerationCost: cumulative });

describe('issuing grants', () => {
  it('gives a policy-automatic grant the policy\'s limits, else the quoted ceiling', async () => {
    const { service } = fixture();
    const withLimits = await service.recordConfirmedGenerationAuthorization({ pending: pending('a:0', range), policy: automaticPolicy(5, 8), grantedAt: 20, source: 'policy-automatic' });
    expect(withLimits).toMatchObject({ grantId: 'authorization:a:0', scope: 'single', currency: 'CNY', maxSingleEstimatedCost: 5, maxCumulativeEstimatedCost: 8, actionIds: ['a:0'] });
    const noCumulative = await service.recordConfirmedGenerationAuthorization({ pending: pending('b:0', range), policy: automaticPolicy(5), grantedAt: 20, source: 'policy-automatic' });
    expect(noCumulative).toMatchObject({ maxSingleEstimatedCost: 5, maxCumulativeEstimatedCost: 3 });
  });

  it.each([
    ['a task grant without expiry', { scope: 'task' as const, maxCumulativeEstimatedCost: 10 }, 'user-confirmed' as const],
    ['a task grant below the ceiling', { scope: 'task' as const, maxCumulativeEstimatedCost: 2.5, expiresAt: 50 }, 'user-confirmed' as const],
    ['an automatic grant wider than one action', { scope: 'project' as const, maxCumulativeEstimatedCost: 10, expiresAt: 50 }, 'policy-automatic' as const],
  ])('issues nothing for %s', async (_name, selection, source) => {
    const { service, grants } = fixture();
    expect(await service.recordConfirmedGenerationAuthorization({ pending: pending('a:0', range), policy: automaticPolicy(5), grantedAt: 20, source, selection })).toBeNull();
    expect(grants).toEqual([]);
  });

  it('checks and reuses a confirmed task grant', async () => {
    const { service } = fixture();
    const policy = automaticPolicy(5, 10);
    const grant = await service.recordConfirmedGenerationAuthorization({
      pending: pending('a:0', range),
      policy,
      grantedAt: 20,
      selection: { scope: 'task', maxCumulativeEstimatedCost: 10, expiresAt: 500 },
    });
    expect(grant).toMatchObject({ scope: 'task', taskId: 't', expiresAt: 500 });
    const next = pending('b:0', range);
    expect(await service.findReusableGenerationAuthorization({ pending: next, policy, now: 100 })).toEqual(grant);
    expect(await service.evaluateConfirmedGenerationAuthorization({ pending: pending('c:0', { status: 'unavailable' }), grant, policy, now: 100 })).toEqual({
      status: 'confirmation-required',
      reason: 'quote-unavailable',
    });
  });
});

describe('the automatic cap', () => {
  it('counts automatic spending of every thread of the project', async () => {
    const { service, grants } = fixture();
    const policy = automaticPolicy(5, 8);
    const earlier = await service.recordConfirmedGenerationAuthorization({ pending: pending('a:0', range, 'thread-1'), policy, grantedAt: 20, source: 'policy-automatic' });
    await service.recordExternalSubmissionAuthorizationUsage({
      grant: earlier,
      result: { receiptFacts: [{ value: { kind: 'external-submission', status: 'succeeded', submitted: true, providerTaskId: 'task-1', actionId: 'a:0' } }] },
      threadId: 'thread-1',
      observedAt: 30,
      estimatedTotalCost: 6,
    });
    expect(grants).toHaveLength(1);
    // A fresh thread does not start from zero: 6 spent + 3 quoted is over 8.
    expect(await service.canAutomaticallyAuthorizePendingGeneration(pending('b:0', range, 'thread-2'), policy)).toBe(false);
    expect(await service.canAutomaticallyAuthorizePendingGeneration(pending('b:0', { ...range, amount: 1, maximumAmount: 2 }, 'thread-2'), policy)).toBe(true);
    expect(await service.canAutomaticallyAuthorizePendingGeneration(pending('b:0', { ...range, maximumAmount: 6 }, 'thread-2'), policy)).toBe(false);
    expect(await service.canAutomaticallyAuthorizePendingGeneration(pending('b:0', range), authorization_policy_from_settings({}))).toBe(false);
  });
});

describe('usages', () => {
  const grant = (): AuthorizationGrant => ({
    schemaVersion: 1,
    grantId: 'authorization:a:0',
    projectId: 'p',
    threadId: 't',
    source: 'user-confirmed',
    scope: 'single',
    policyFingerprint: 'f',
    currency: 'CNY',
    maxSingleEstimatedCost: 5,
    maxCumulativeEstimatedCost: 5,
    maxRetries: 0,
    alwaysConfirmToolIds: [],
    actionIds: ['a:0'],
    targetVersions: [],
    issuedAt: 20,
  });
  const submitted = (providerTaskId: string) => ({ value: { kind: 'external-submission', status: 'succeeded', submitted: true, providerTaskId, actionId: 'a:0' } });
  const receipt = (providerTaskId: string, settlement: ExternalReceipt['settlement'], observedAt = 40): ExternalReceipt => ({
    schemaVersion: 1,
    receiptId: `r-${providerTaskId}`,
    projectId: 'p',
    threadId: 't',
    actionId: 'a:0',
    targetId: 'n',
    providerTaskId,
    status: 'succeeded',
    settlement,
    observedAt,
  });

  it('shares the estimate among submissions and settles them once per change', async () => {
    const { service, grants, usages, receipts } = fixture();
    grants.push(grant());
    const count = await service.recordExternalSubmissionAuthorizationUsage({
      grant: grant(),
      result: { receiptFacts: [submitted('x'), submitted('y'), submitted('x'), { value: { kind: 'external-submission', status: 'failed' } }] },
      threadId: 't',
      observedAt: 30,
      estimatedTotalCost: 4,
    });
    expect(count).toBe(2);
    expect(usages.map((u) => [u.usageId, u.estimatedCost, u.state])).toEqual([
      ['authorization-usage:authorization:a:0:x', 2, 'submitted'],
      ['authorization-usage:authorization:a:0:y', 2, 'submitted'],
    ]);
    receipts.delivered.push(receipt('x', { actualCost: 1.5, refundedAmount: 0, refunded: false }, 25));
    receipts.undelivered.push(receipt('y', { actualCost: 2, refundedAmount: 1 }));
    expect(await service.reconcileAuthorizationSettlements('p', 't')).toBe(2);
    expect(usages.map((u) => [u.state, u.actualCost, u.refundedAmount, u.recordedAt])).toEqual([
      ['settled', 1.5, 0, 31],
      ['refunded', 2, 1, 40],
    ]);
    expect(await service.reconcileAuthorizationSettlements('p', 't')).toBe(0);
    expect(await service.recordExternalSubmissionAuthorizationUsage({ grant: grant(), result: { receiptFacts: [submitted('z')] }, threadId: 't', observedAt: 19 })).toBe(0);
  });
});

describe('quotes and prices', () => {
  it('writes the quote versions in shortest decimals', () => {
    expect(pending_quote_version({ status: 'available', amount: 0.5, currency: ' cny', source: 'registered-estimate' })).toBe('registered-estimate:CNY:0.5:0.5');
    expect(quote_range_version({ status: 'available', amount: 2, maximumAmount: 3, currency: 'CNY' })).toBe('CNY:2:3');
    expect(pending_quote_version({ status: 'available', amount: 2, currency: 'CNY' })).toBeUndefined();
    expect(priced_range_version({ minimum: 1, maximum: 3, currency: 'cny' }, 2)).toBe('CNY:2:6');
  });

  it('ranges the active channel groups for the chosen option', () => {
    const document = {
      currency: ' ',
      channel_groups: [
        { is_active: true, option_prices: [{ option_value: '1024x1024', final_price: 1 }, { option_value: '512x512', final_price: 0.2 }] },
        { is_active: true, option_prices: [{ option_value: '1024x1024', final_price: 3 }] },
        { is_active: true, base_price: 9, option_prices: [] },
        { is_active: true, in_key_whitelist: false, base_price: 0 },
        { is_active: false, base_price: 0 },
        // A group without the platform's flag is not a live one.
        { active: true, base_price: 0 },
      ],
    };
    expect(active_price_range(document, '1024x1024')).toEqual({ minimum: 1, maximum: 9, currency: 'CNY' });
    expect(active_price_range({ ...document, available_for_this_key: false }, '1024x1024')).toBeUndefined();
    expect(quote_from_price_range({ minimum: 1, maximum: 1, currency: 'CNY' }, 2)).toEqual({ status: 'available', amount: 2, currency: 'CNY', source: 'current-platform-active-range' });
    expect(quote_from_price_range(undefined)).toEqual({ status: 'unavailable' });
  });

  it('preflights a pending generation against the price now, for the quantity it proposed', async () => {
    const quote = { status: 'available', amount: 2, maximumAmount: 6, currency: 'CNY', source: 'current-platform-active-range' };
    const twoImages = (q: Record<string, unknown>) => {
      const action = pending('a:0', q);
      (action.conclusion.result.proposals[0] as Record<string, unknown>).input = { quantity: 2 };
      return action;
    };
    const names: string[] = [];
    const ports = (prices: number[]): PreflightPorts => ({
      readDraft: async () => ({ id: 'f', scopeKind: 'zezaze', reference: 'd1', value: { content: { model: 'quorin/nano-banana-2', size: '1024x1024' } }, version: 'v1', observedAt: 1 }),
      readActivePricing: async (_provider, name) => (names.push(name), { channel_groups: prices.map((p) => ({ is_active: true, option_prices: [{ option_value: '1024x1024', final_price: p }] })) }),
    });
    expect(await check_generation_price(twoImages(quote), ports([1, 3]))).toEqual({ status: 'unchanged', currentQuoteVersion: 'CNY:2:6' });
    expect(await check_generation_price(twoImages(quote), ports([2, 3]))).toEqual({ status: 'changed', currentQuoteVersion: 'CNY:4:6' });
    expect(await check_generation_price(twoImages(quote), ports([]))).toEqual({ status: 'unavailable' });
    expect(await check_generation_price(twoImages({ ...quote, source: 'registered-estimate' }), ports([1]))).toEqual({ status: 'not-applicable' });
    expect(names).toEqual(Array(3).fill('gemini-3.1-flash-image-preview'));
  });

  it.each([
    ['two images', 'media.image.submit', { quantity: 2 }, { model: 'quorin/nano-banana-2', size: '2K' }, { requestModel: 'gemini-3.1-flash-image-preview', optionValue: '2K', quantity: 2 }],
    ['a storyboard, always one task', 'media.storyboard.submit', { quantity: 4 }, { model: 'quorin/nano-banana-2', size: '1K' }, { optionValue: '1K', quantity: 1 }],
    ['a song without its lyrics, without a size', 'media.music.submit', {}, { model: 'quorin/music-2.5+', mode: 'song', prompt: ' ', size: '1K' }, { requestModel: 'music-2.5+', optionValue: '', quantity: 1 }],
    ['a speech draft without a voice', 'media.tts.submit', {}, { model: 'quorin/doubao-tts-2.0', prompt: 'hello' }, undefined],
    ['a model the catalogue does not know', 'media.image.submit', {}, { model: 'img-1', size: '1K' }, undefined],
    ['a quantity that is no whole number', 'media.image.submit', { quantity: 1.5 }, { model: 'quorin/nano-banana-2', size: '1K' }, undefined],
  ])('prices %s', (_name, tool, input, content, expected) => {
    const request = generation_pricing_request(tool, { input }, content);
    if (expected === undefined) expect(request).toBeUndefined();
    else expect(request).toMatchObject({ providerId: 'quorin', ...expected });
  });

  it('carries policy, preflight quote and grant into the execution', () => {
    const facts = execution_risk_facts({ pending: pending('a:0', range), policy: automaticPolicy(5, 8), observedAt: 9, executionPreflightQuoteVersion: ' CNY:2:3 ' });
    expect(facts.map((f) => [f.id, f.version])).toEqual([
      ['fact:risk-policy:a:0', 'capped-automatic|CNY|5|8|1'],
      ['fact:cost-quote:a:0', 'CNY:2:3'],
    ]);
    expect(facts[1]?.value).toMatchObject({ kind: 'confirmation-quote', executionPreflight: { quoteVersion: 'CNY:2:3' } });
  });
});
