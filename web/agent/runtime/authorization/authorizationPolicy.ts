// The cost policy for paid generations and the grant check: whether one paid
// action may run under a stored grant or needs the user's confirmation. Pure:
// storing grants and usages belongs to the coordination layer.

export const paidGenerationCapabilities: readonly string[] = [
  'media.image.submit',
  'media.storyboard.submit',
  'media.video.submit',
  'media.music.submit',
  'media.tts.submit',
];

export interface AuthorizationPolicy {
  mode: 'capped-automatic' | 'conservative';
  currency: string;
  maxSingleEstimatedCost: number | null;
  maxCumulativeEstimatedCost: number | null;
  revision: 1;
}

export interface PolicySettings {
  agentAutoApprovePaidGeneration?: boolean;
  agentMaxSingleGenerationCost?: number | null;
  agentMaxCumulativeGenerationCost?: number | null;
}

export interface GenerationQuote {
  status: 'available' | 'unavailable' | 'not-applicable';
  amount?: number;
  maximumAmount?: number;
  currency?: string;
  source?: string;
}

export interface TargetVersion {
  targetId: string;
  version: string;
}

export type GrantScope = 'single' | 'batch' | 'task' | 'project';

export interface AuthorizationGrant {
  schemaVersion: 1;
  grantId: string;
  projectId: string;
  threadId?: string;
  source: 'user-confirmed' | 'policy-automatic';
  scope: GrantScope;
  policyFingerprint: string;
  currency: string;
  maxSingleEstimatedCost: number;
  maxCumulativeEstimatedCost: number;
  maxRetries: number;
  alwaysConfirmToolIds: string[];
  actionIds?: string[];
  batchId?: string;
  taskId?: string;
  targetVersions: TargetVersion[];
  issuedAt: number;
  expiresAt?: number;
  revokedAt?: number;
}

export interface AuthorizationUsage {
  schemaVersion: 1;
  usageId: string;
  projectId: string;
  threadId: string;
  grantId: string;
  actionId: string;
  providerTaskId: string;
  retryAttempt: number;
  state: 'prepared' | 'submitted' | 'settled' | 'refunded';
  estimatedCost: number;
  actualCost?: number;
  refundedAmount?: number;
  recordedAt: number;
}

export interface GrantCheckAction {
  projectId: string;
  threadId: string;
  actionId: string;
  toolId: string;
  targetVersions: TargetVersion[];
  quote: GenerationQuote;
  batchId?: string;
  taskId?: string;
  retryAttempt: number;
}

export type ConfirmationReason =
  | 'policy-conservative'
  | 'policy-fingerprint-changed'
  | 'grant-revoked'
  | 'grant-expired'
  | 'scope-mismatch'
  | 'target-version-changed'
  | 'always-confirm-action'
  | 'retry-limit-reached'
  | 'quote-unavailable'
  | 'quote-currency-mismatch'
  | 'single-limit-exceeded'
  | 'cumulative-limit-exceeded';

export type AuthorizationDecision =
  | { status: 'authorized'; estimatedCost: number; remainingEstimatedBudget: number }
  | { status: 'confirmation-required'; reason: ConfirmationReason };

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';
const isTime = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
const isAmount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0;
const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value) && value >= 0;
const optional = (value: unknown, check: (v: unknown) => boolean) => value === undefined || check(value);
const isTextList = (value: unknown) => Array.isArray(value) && value.every(isText);
const oneOf = (values: readonly string[], value: unknown) => typeof value === 'string' && values.includes(value);

const limitSetting = (value: unknown): number | null => (isAmount(value) ? value : null);

export function authorization_policy_from_settings(settings: PolicySettings): AuthorizationPolicy {
  return {
    mode: settings.agentAutoApprovePaidGeneration ? 'capped-automatic' : 'conservative',
    currency: 'CNY',
    maxSingleEstimatedCost: limitSetting(settings.agentMaxSingleGenerationCost),
    maxCumulativeEstimatedCost: limitSetting(settings.agentMaxCumulativeGenerationCost),
    revision: 1,
  };
}

export function normalize_currency(currency?: string | null): string {
  return (currency ?? '').trim().toUpperCase();
}

export function authorization_policy_fingerprint(policy: AuthorizationPolicy): string {
  const limit = (value: number | null) => (value === null ? 'none' : String(value));
  return [
    policy.mode,
    normalize_currency(policy.currency),
    limit(policy.maxSingleEstimatedCost),
    limit(policy.maxCumulativeEstimatedCost),
    String(policy.revision),
  ].join('|');
}

export function is_valid_authorization_grant(value: unknown): value is AuthorizationGrant {
  if (!isRecord(value)) return false;
  const g = value;
  const base =
    g.schemaVersion === 1 &&
    isText(g.grantId) &&
    isText(g.projectId) &&
    optional(g.threadId, isText) &&
    oneOf(['user-confirmed', 'policy-automatic'], g.source) &&
    oneOf(['single', 'batch', 'task', 'project'], g.scope) &&
    isText(g.policyFingerprint) &&
    isText(g.currency) &&
    isAmount(g.maxSingleEstimatedCost) &&
    isAmount(g.maxCumulativeEstimatedCost) &&
    isCount(g.maxRetries) &&
    isTextList(g.alwaysConfirmToolIds) &&
    optional(g.actionIds, isTextList) &&
    optional(g.batchId, isText) &&
    optional(g.taskId, isText) &&
    Array.isArray(g.targetVersions) &&
    g.targetVersions.every((t) => isRecord(t) && isText(t.targetId) && isText(t.version)) &&
    isTime(g.issuedAt) &&
    optional(g.expiresAt, (v) => isTime(v) && v >= (g.issuedAt as number)) &&
    optional(g.revokedAt, (v) => isTime(v) && v >= (g.issuedAt as number));
  if (!base) return false;
  if (g.scope === 'single') return Array.isArray(g.actionIds) && g.actionIds.length === 1;
  if (g.scope === 'batch') return g.batchId !== undefined;
  if (g.scope === 'task') return g.taskId !== undefined;
  return true;
}

export function is_valid_authorization_usage(value: unknown): value is AuthorizationUsage {
  if (!isRecord(value)) return false;
  const u = value;
  return (
    u.schemaVersion === 1 &&
    [u.usageId, u.projectId, u.threadId, u.grantId, u.actionId, u.providerTaskId].every(isText) &&
    isCount(u.retryAttempt) &&
    oneOf(['prepared', 'submitted', 'settled', 'refunded'], u.state) &&
    isAmount(u.estimatedCost) &&
    optional(u.actualCost, isAmount) &&
    optional(u.refundedAmount, isAmount) &&
    isTime(u.recordedAt)
  );
}

/** A range counts at its top. */
export function quoted_estimated_cost(quote: GenerationQuote): number | undefined {
  if (quote.status !== 'available') return undefined;
  if (isAmount(quote.maximumAmount)) return quote.maximumAmount;
  return isAmount(quote.amount) ? quote.amount : undefined;
}

export function grant_spent_amount(usages: readonly AuthorizationUsage[], grantId: string): number {
  let spent = 0;
  for (const usage of usages) {
    if (usage.grantId !== grantId || usage.state === 'prepared') continue;
    const cost = isAmount(usage.actualCost) ? usage.actualCost : isAmount(usage.estimatedCost) ? usage.estimatedCost : 0;
    const refund = isAmount(usage.refundedAmount) ? usage.refundedAmount : 0;
    spent += Math.max(0, cost - refund);
  }
  return spent;
}

export function grant_scope_matches(grant: AuthorizationGrant, action: GrantCheckAction): boolean {
  if (grant.projectId !== action.projectId) return false;
  if (grant.scope !== 'project' && grant.threadId !== undefined && grant.threadId !== action.threadId) return false;
  switch (grant.scope) {
    case 'single':
      return grant.actionIds?.length === 1 && grant.actionIds[0] === action.actionId;
    case 'batch':
      return !!grant.batchId && grant.batchId === action.batchId;
    case 'task':
      return !!grant.taskId && grant.taskId === action.taskId;
    case 'project':
      return true;
  }
}

export function grant_target_versions_match(granted: readonly TargetVersion[], current: readonly TargetVersion[]): boolean {
  if (granted.length !== current.length) return false;
  const now = new Map<string, string>();
  for (const { targetId, version } of current) {
    if (now.has(targetId)) return false;
    now.set(targetId, version);
  }
  return granted.every(({ targetId, version }) => isText(targetId) && isText(version) && now.get(targetId) === version);
}

export function authorize_generation_against_grant(input: {
  policy: AuthorizationPolicy;
  grant: AuthorizationGrant;
  action: GrantCheckAction;
  usages: readonly AuthorizationUsage[];
  now: number;
}): AuthorizationDecision {
  const { policy, grant, action, usages, now } = input;
  const confirm = (reason: ConfirmationReason): AuthorizationDecision => ({ status: 'confirmation-required', reason });
  if (policy.mode === 'conservative' && grant.source === 'policy-automatic') return confirm('policy-conservative');
  if (grant.policyFingerprint !== authorization_policy_fingerprint(policy)) return confirm('policy-fingerprint-changed');
  if (grant.revokedAt !== undefined) return confirm('grant-revoked');
  if (grant.expiresAt !== undefined && now >= grant.expiresAt) return confirm('grant-expired');
  if (!grant_scope_matches(grant, action)) return confirm('scope-mismatch');
  if (!grant_target_versions_match(grant.targetVersions, action.targetVersions)) return confirm('target-version-changed');
  if (grant.alwaysConfirmToolIds.includes(action.toolId)) return confirm('always-confirm-action');
  if (!isCount(action.retryAttempt) || action.retryAttempt > grant.maxRetries) return confirm('retry-limit-reached');
  const amount = quoted_estimated_cost(action.quote);
  if (amount === undefined) return confirm('quote-unavailable');
  if (normalize_currency(action.quote.currency) !== normalize_currency(grant.currency)) return confirm('quote-currency-mismatch');
  if (!isAmount(grant.maxSingleEstimatedCost) || amount > grant.maxSingleEstimatedCost) return confirm('single-limit-exceeded');
  const spent = grant_spent_amount(usages, grant.grantId);
  if (!isAmount(grant.maxCumulativeEstimatedCost) || spent + amount > grant.maxCumulativeEstimatedCost) {
    return confirm('cumulative-limit-exceeded');
  }
  return { status: 'authorized', estimatedCost: amount, remainingEstimatedBudget: grant.maxCumulativeEstimatedCost - spent - amount };
}

export function is_active_grant(grant: AuthorizationGrant, now: number): boolean {
  return grant.revokedAt === undefined && (grant.expiresAt === undefined || now < grant.expiresAt);
}

/** What the active grants spent and have left, in their one currency or "mixed" (also when none is active). */
export function active_grant_accounting(
  grants: readonly AuthorizationGrant[],
  usages: readonly AuthorizationUsage[],
  now: number,
): { active: AuthorizationGrant[]; spent: number; remaining: number; currency: string } {
  const active = grants.filter((grant) => is_active_grant(grant, now));
  let spent = 0;
  let remaining = 0;
  for (const grant of active) {
    const used = grant_spent_amount(usages, grant.grantId);
    spent += used;
    remaining += Math.max(0, grant.maxCumulativeEstimatedCost - used);
  }
  const currencies = new Set(active.map((grant) => grant.currency));
  return { active, spent, remaining, currency: currencies.size === 1 ? [...currencies][0]! : 'mixed' };
}
