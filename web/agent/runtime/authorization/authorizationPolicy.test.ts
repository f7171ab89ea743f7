// The cost policy and the grant check: the fingerprint, the twelve reasons in
// their order, spent amounts, scope and target-version matching, and validity.
import { describe, expect, it } from 'vitest';

import {
  authorization_policy_fingerprint,
  authorization_policy_from_settings,
  authorize_generation_against_grant,
  grant_spent_amount,
  grant_target_versions_match,
  is_valid_authorization_grant,
  is_valid_authorization_usage,
  quoted_estimated_cost,
  type AuthorizationGrant,
  type AuthorizationUsage,
  type GrantCheckAction,
} from './authorizationPolicy';

const policy = authorization_policy_from_settings({
  agentAutoApprovePaidGeneration: true,
  agentMaxSingleGenerationCost: 10,
  agentMaxCumulativeGenerationCost: 20,
});

const grant = (fields: Partial<AuthorizationGrant> = {}): AuthorizationGrant => ({
  schemaVersion: 1,
  grantId: 'authorization:a1',
  projectId: 'p',
  threadId: 't',
  source: 'policy-automatic',
  scope: 'task',
  policyFingerprint: authorization_policy_fingerprint(policy),
  currency: 'CNY',
  maxSingleEstimatedCost: 10,
  maxCumulativeEstimatedCost: 20,
  maxRetries: 0,
  alwaysConfirmToolIds: [],
  taskId: 'task-1',
  targetVersions: [{ targetId: 'n1', version: 'v1' }],
  issuedAt: 100,
  ...fields,
});

const action = (fields: Partial<GrantCheckAction> = {}): GrantCheckAction => ({
  projectId: 'p',
  threadId: 't',
  actionId: 'a1',
  toolId: 'media.image.submit',
  targetVersions: [{ targetId: 'n1', version: 'v1' }],
  quote: { status: 'available', amount: 4, currency: ' cny ' },
  taskId: 'task-1',
  retryAttempt: 0,
  ...fields,
});

const usage = (fields: Partial<AuthorizationUsage> = {}): AuthorizationUsage => ({
  schemaVersion: 1,
  usageId: 'u',
  projectId: 'p',
  threadId: 't',
  grantId: 'authorization:a1',
  actionId: 'a0',
  providerTaskId: 'task',
  retryAttempt: 0,
  state: 'settled',
  estimatedCost: 3,
  recordedAt: 1,
  ...fields,
});

describe('the policy fingerprint', () => {
  it('writes mode, currency, limits and revision', () => {
    expect(authorization_policy_fingerprint(authorization_policy_from_settings({}))).toBe('conservative|CNY|none|none|1');
    expect(authorization_policy_fingerprint(policy)).toBe('capped-automatic|CNY|10|20|1');
    expect(authorization_policy_fingerprint(authorization_policy_from_settings({ agentMaxSingleGenerationCost: -1 }))).toBe(
      'conservative|CNY|none|none|1',
    );
  });
});

describe('authorize_generation_against_grant', () => {
  const conservative = authorization_policy_from_settings({});
  it.each<[string, Partial<AuthorizationGrant>, Partial<GrantCheckAction>, AuthorizationUsage[], string, typeof policy?]>([
    ['policy-conservative', { policyFingerprint: 'conservative|CNY|none|none|1' }, {}, [], 'policy-conservative', conservative],
    ['a changed limit', { policyFingerprint: 'capped-automatic|CNY|none|20|1' }, {}, [], 'policy-fingerprint-changed'],
    ['a revoked grant', { revokedAt: 150 }, {}, [], 'grant-revoked'],
    ['expiry equal to now', { expiresAt: 1_000 }, {}, [], 'grant-expired'],
    ['a task grant of another thread', {}, { threadId: 'other' }, [], 'scope-mismatch'],
    ['a changed target', {}, { targetVersions: [{ targetId: 'n1', version: 'v2' }] }, [], 'target-version-changed'],
    ['an always-confirm tool', { alwaysConfirmToolIds: ['media.image.submit'] }, {}, [], 'always-confirm-action'],
    ['a retry past the limit', {}, { retryAttempt: 1 }, [], 'retry-limit-reached'],
    ['no quote', {}, { quote: { status: 'not-applicable' } }, [], 'quote-unavailable'],
    ['another currency', {}, { quote: { status: 'available', amount: 1, currency: 'USD' } }, [], 'quote-currency-mismatch'],
    ['a range above the single limit', {}, { quote: { status: 'available', amount: 2, maximumAmount: 11, currency: 'CNY' } }, [], 'single-limit-exceeded'],
    ['spent plus the quote above the total', {}, {}, [usage({ estimatedCost: 17 })], 'cumulative-limit-exceeded'],
  ])('%s', (_, grantFields, actionFields, usages, reason, inForce = policy) => {
    const decision = authorize_generation_against_grant({
      policy: inForce,
      grant: grant(grantFields),
      action: action(actionFields),
      usages,
      now: 1_000,
    });
    expect(decision).toEqual({ status: 'confirmation-required', reason });
  });

  it('authorizes up to the limits exactly, counting refunds and skipping prepared usages', () => {
    const usages = [
      usage({ estimatedCost: 6, actualCost: 8, refundedAmount: 2 }),
      usage({ state: 'prepared', estimatedCost: 100 }),
      usage({ state: 'refunded', estimatedCost: 3, refundedAmount: 9 }),
      usage({ grantId: 'other', estimatedCost: 100 }),
    ];
    expect(grant_spent_amount(usages, 'authorization:a1')).toBe(6);
    const decision = authorize_generation_against_grant({
      policy,
      grant: grant({ scope: 'project', threadId: 'first-thread' }),
      action: action({ threadId: 'another-thread', quote: { status: 'available', amount: 2, maximumAmount: 10, currency: 'cny' } }),
      usages: [...usages, usage({ estimatedCost: 4 })],
      now: 1_000,
    });
    expect(decision).toEqual({ status: 'authorized', estimatedCost: 10, remainingEstimatedBudget: 0 });
  });
});

describe('documents and matching', () => {
  it('reads a range at its top and matches target versions in any order, once each', () => {
    expect(quoted_estimated_cost({ status: 'available', amount: 2, maximumAmount: 5 })).toBe(5);
    expect(quoted_estimated_cost({ status: 'unavailable', amount: 2 })).toBeUndefined();
    const a = { targetId: 'a', version: '1' };
    const b = { targetId: 'b', version: '2' };
    expect(grant_target_versions_match([a, b], [b, a])).toBe(true);
    expect(grant_target_versions_match([], [])).toBe(true);
    expect(grant_target_versions_match([a, b], [a, a])).toBe(false);
    expect(grant_target_versions_match([{ targetId: ' ', version: '1' }], [{ targetId: ' ', version: '1' }])).toBe(false);
  });

  it('checks the grant and usage documents', () => {
    expect(is_valid_authorization_grant(grant())).toBe(true);
    expect(is_valid_authorization_grant(grant({ scope: 'single', actionIds: ['a', 'b'] }))).toBe(false);
    expect(is_valid_authorization_grant(grant({ scope: 'single', actionIds: ['a1'] }))).toBe(true);
    expect(is_valid_authorization_grant(grant({ expiresAt: 50 }))).toBe(false);
    expect(is_valid_authorization_grant(grant({ scope: 'batch' }))).toBe(false);
    expect(is_valid_authorization_grant([grant()])).toBe(false);
    expect(is_valid_authorization_usage(usage())).toBe(true);
    expect(is_valid_authorization_usage(usage({ retryAttempt: -1 }))).toBe(false);
    expect(is_valid_authorization_usage(usage({ actualCost: Number.NaN }))).toBe(false);
  });
});
