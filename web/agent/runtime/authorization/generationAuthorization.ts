// The cost side of a paid agent generation: the grant a confirmation or the
// automatic policy issues, its check and reuse, the automatic cap over the whole
// project, usages charged on submission and settled from provider receipts,
// quote versions and the price preflight just before execution.
import { listImageModels, listMusicModels, listTtsModels, listVideoModels, type MediaModelDefinition, type ResolveRequestContext } from '../../../generation';
import {
  active_grant_accounting,
  authorization_policy_fingerprint,
  authorize_generation_against_grant,
  grant_spent_amount,
  normalize_currency,
  paidGenerationCapabilities,
  type AuthorizationDecision,
  type AuthorizationGrant,
  type AuthorizationPolicy,
  type AuthorizationUsage,
  type GenerationQuote,
  type GrantScope,
  type TargetVersion,
} from './authorizationPolicy';
import type { ExternalReceipt, ReceiptFact } from '../records/externalEffects';
import { isRecord, isText } from '../records/recordChecks';
import type { VNextPendingAction } from '../records/recordStores';
import type { FactPacket } from '../thread/turnInput';

const isAmount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0;
/** Shortest decimal form: 3, 0.5. */
const decimal = (value: number) => String(value);

interface PendingParts {
  summary: Record<string, unknown>;
  proposal: Record<string, unknown>;
  quote: GenerationQuote;
}

function pendingParts(pending: VNextPendingAction): PendingParts | undefined {
  const summary = pending.confirmationSummary;
  const proposals = pending.conclusion?.result?.proposals;
  if (!isRecord(summary) || !Array.isArray(proposals) || proposals.length !== 1 || !isRecord(proposals[0])) return undefined;
  const quote = summary.quote;
  if (!isRecord(quote)) return undefined;
  return { summary, proposal: proposals[0], quote: quote as unknown as GenerationQuote };
}

const availableAmount = (quote: GenerationQuote) => (quote.status === 'available' && isAmount(quote.amount) ? quote.amount : undefined);

/** maximumAmount when it is a finite number at least the amount, else the amount. */
function quotedCeiling(quote: GenerationQuote): number | undefined {
  const amount = availableAmount(quote);
  if (amount === undefined) return undefined;
  return isAmount(quote.maximumAmount) && quote.maximumAmount >= amount ? quote.maximumAmount : amount;
}

const targetVersionsOf = (proposal: Record<string, unknown>): TargetVersion[] =>
  (Array.isArray(proposal.targetVersions) ? proposal.targetVersions : [])
    .filter((t): t is TargetVersion => isRecord(t) && typeof t.targetId === 'string' && typeof t.version === 'string')
    .map((t) => ({ targetId: t.targetId, version: t.version }));

// ---------------------------------------------------------------------------
// Quote versions and prices

function rangeVersion(quote: GenerationQuote): string | undefined {
  const amount = availableAmount(quote);
  const currency = normalize_currency(quote.currency);
  if (amount === undefined || currency === '') return undefined;
  const maximum = typeof quote.maximumAmount === 'number' && Number.isFinite(quote.maximumAmount) ? quote.maximumAmount : amount;
  return [currency, decimal(amount), decimal(maximum)].join(':');
}

export function pending_quote_version(quote: GenerationQuote): string | undefined {
  const range = rangeVersion(quote);
  return range !== undefined && isText(quote.source) ? `${quote.source}:${range}` : undefined;
}

export const quote_range_version = rangeVersion;

export interface PriceRange {
  minimum: number;
  maximum: number;
  currency: string;
}

/** Unit price times quantity, rounded the one way quotes and the preflight share, so 0.2 × 3 reads 0.6. */
export const quoted_amount = (unit: number, quantity: number): number => Math.round(unit * quantity * 1e8) / 1e8;

export function priced_range_version(range: PriceRange, quantity: number): string {
  return [normalize_currency(range.currency), decimal(quoted_amount(range.minimum, quantity)), decimal(quoted_amount(range.maximum, quantity))].join(':');
}

export function active_price_range(document: unknown, optionValue: string): PriceRange | undefined {
  if (!isRecord(document) || document.available_for_this_key === false) return undefined;
  const prices: number[] = [];
  for (const group of Array.isArray(document.channel_groups) ? document.channel_groups : []) {
    // The platform marks a live channel group `is_active`, as the chat catalogue reads it too.
    if (!isRecord(group) || group.is_active !== true || group.in_key_whitelist === false) continue;
    const options = (Array.isArray(group.option_prices) ? group.option_prices : []).filter(isRecord);
    const matching = options.filter((o) => o.option_value === optionValue).map((o) => o.final_price).filter(isAmount);
    if (matching.length > 0) prices.push(...matching);
    else if (isAmount(group.base_price)) prices.push(group.base_price);
  }
  if (prices.length === 0) return undefined;
  const currency = typeof document.currency === 'string' && document.currency.trim() !== '' ? document.currency.trim() : 'CNY';
  return { minimum: Math.min(...prices), maximum: Math.max(...prices), currency };
}

export function quote_from_price_range(range: PriceRange | undefined, quantity = 1): GenerationQuote {
  if (!range) return { status: 'unavailable' };
  const quote: GenerationQuote = { status: 'available', amount: quoted_amount(range.minimum, quantity), currency: range.currency, source: 'current-platform-active-range' };
  if (range.maximum > range.minimum) quote.maximumAmount = quoted_amount(range.maximum, quantity);
  return quote;
}

// ---------------------------------------------------------------------------
// Price preflight

export const preflightTools = ['media.image.submit', 'media.storyboard.submit', 'media.video.submit', 'media.music.submit', 'media.tts.submit'];

export type PreflightResult =
  | { status: 'not-applicable' }
  | { status: 'unavailable' }
  | { status: 'unchanged' | 'changed'; currentQuoteVersion: string };

export interface PricingRequest {
  providerId: string;
  requestModel: string;
  optionValue: string;
  quantity: number;
}

export interface PreflightPorts {
  readDraft(projectId: string, targetId: string): Promise<FactPacket | null>;
  readActivePricing(providerId: string, requestModel: string): Promise<unknown>;
}

const nonBlankText = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined);

interface PricedDraft {
  models: () => MediaModelDefinition[];
  option: (content: Record<string, unknown>) => string;
  request: (content: Record<string, unknown>, model: MediaModelDefinition) => ResolveRequestContext | undefined;
  /** Images may be several separate tasks; every other draft is one. */
  multiple?: boolean;
}

const sizeOption = (content: Record<string, unknown>) => nonBlankText(content.size) ?? '';
const noReferences = () => ({ referenceImageCount: 0 });

const pricedDrafts: Record<string, PricedDraft> = {
  'media.image.submit': { models: listImageModels, option: sizeOption, request: noReferences, multiple: true },
  'media.storyboard.submit': { models: listImageModels, option: sizeOption, request: noReferences },
  'media.video.submit': {
    models: listVideoModels,
    option: sizeOption,
    request: (content, model) => ({ referenceImageCount: 0, referenceCount: 0, imageMode: nonBlankText(content.imageMode) ?? ('defaultImageMode' in model ? model.defaultImageMode : 'none') }),
  },
  'media.music.submit': { models: listMusicModels, option: () => '', request: (content) => ({ hasLyrics: content.mode === 'song' && nonBlankText(content.prompt) !== undefined }) },
  'media.tts.submit': {
    models: listTtsModels,
    option: () => '',
    request: (content) => (typeof content.prompt === 'string' && nonBlankText(content.voiceId) ? { voiceId: nonBlankText(content.voiceId)! } : undefined),
  },
};

/**
 * The one request a paid draft is priced by: the confirmation card quotes it and the check before
 * submission prices it again, so both read the same model name, option and number of tasks. The
 * quantity is the proposal input's (images only); undefined when anything is missing.
 */
export function generation_pricing_request(toolId: string, proposal: Record<string, unknown>, content: Record<string, unknown>): PricingRequest | undefined {
  const kind = pricedDrafts[toolId];
  const modelId = nonBlankText(content.model);
  const model = kind && modelId ? kind.models().find((m) => m.id === modelId) : undefined;
  const context = model ? kind!.request(content, model) : undefined;
  if (!model || !context) return undefined;
  const given = isRecord(proposal.input) ? proposal.input.quantity : undefined;
  const quantity = kind!.multiple && given !== undefined ? given : 1;
  if (typeof quantity !== 'number' || !Number.isSafeInteger(quantity) || quantity < 1) return undefined;
  return { providerId: model.providerId, requestModel: model.resolveRequest(context).requestModel, optionValue: kind!.option(content), quantity };
}

/** The platform's live price range of a request; none off the maker platform, without a reader, or on a failed read. */
export async function read_active_price_range(readActivePricing: ((requestModel: string) => Promise<unknown>) | undefined, request: PricingRequest): Promise<PriceRange | undefined> {
  if (request.providerId !== 'quorin' || !readActivePricing) return undefined;
  try {
    return active_price_range(await readActivePricing(request.requestModel), request.optionValue);
  } catch {
    // no price shown without pricing
    return undefined;
  }
}

export async function check_generation_price(pending: VNextPendingAction, ports: PreflightPorts): Promise<PreflightResult> {
  const parts = pendingParts(pending);
  const toolIds = parts && Array.isArray(parts.proposal.toolIds) ? parts.proposal.toolIds : [];
  const targets = parts ? targetVersionsOf(parts.proposal).map((t) => t.targetId) : [];
  const targetIds = parts && Array.isArray(parts.proposal.targetIds) ? (parts.proposal.targetIds as string[]) : targets;
  const pendingVersion = parts ? quote_range_version(parts.quote) : undefined;
  if (
    !parts ||
    toolIds.length !== 1 ||
    !preflightTools.includes(toolIds[0] as string) ||
    parts.quote.source !== 'current-platform-active-range' ||
    pendingVersion === undefined ||
    targetIds.length !== 1
  ) {
    return { status: 'not-applicable' };
  }
  try {
    const draft = await ports.readDraft(pending.projectId, targetIds[0]!);
    const content = isRecord(draft?.value) ? draft.value.content : undefined;
    if (!isRecord(content)) return { status: 'unavailable' };
    const request = generation_pricing_request(toolIds[0] as string, parts.proposal, content);
    if (!request) return { status: 'unavailable' };
    const range = active_price_range(await ports.readActivePricing(request.providerId, request.requestModel), request.optionValue);
    if (!range) return { status: 'unavailable' };
    const current = priced_range_version(range, request.quantity);
    return { status: current === pendingVersion ? 'unchanged' : 'changed', currentQuoteVersion: current };
  } catch {
    // unreadable is reported as unavailable
    return { status: 'unavailable' };
  }
}

// ---------------------------------------------------------------------------
// Event facts of an execution

export function execution_risk_facts(input: {
  pending: VNextPendingAction;
  grant?: AuthorizationGrant | null;
  policy: AuthorizationPolicy;
  observedAt: number;
  executionPreflightQuoteVersion?: string;
}): FactPacket[] {
  const { pending, grant, policy, observedAt } = input;
  const actionId = pending.actionId;
  const fingerprint = authorization_policy_fingerprint(policy);
  const facts: FactPacket[] = [
    {
      id: `fact:risk-policy:${actionId}`,
      scopeKind: 'event',
      reference: `risk-policy:${actionId}`,
      version: fingerprint,
      value: { kind: 'authorization-policy', policyFingerprint: fingerprint, mode: policy.mode, currency: policy.currency },
      observedAt,
    },
  ];
  const quote = pendingParts(pending)?.quote;
  const preflight = input.executionPreflightQuoteVersion?.trim();
  const version = preflight ? preflight : quote ? pending_quote_version(quote) : undefined;
  if (version !== undefined) {
    const value: Record<string, unknown> = { kind: 'confirmation-quote', actionId, quote: structuredClone(quote) };
    if (preflight) value.executionPreflight = { quoteVersion: preflight };
    facts.push({ id: `fact:cost-quote:${actionId}`, scopeKind: 'event', reference: `cost-quote:${actionId}`, version, value, observedAt });
  }
  if (grant) {
    facts.push({
      id: `fact:authorization:${grant.grantId}`,
      scopeKind: 'event',
      reference: `authorization:${grant.grantId}`,
      version: grant.policyFingerprint,
      value: {
        kind: 'authorization-grant',
        grantId: grant.grantId,
        policyFingerprint: grant.policyFingerprint,
        scope: grant.scope,
        actionIds: [...(grant.actionIds ?? [])],
        targetVersions: grant.targetVersions.map((t) => ({ ...t })),
      },
      observedAt,
    });
  }
  return facts;
}

// ---------------------------------------------------------------------------
// The cost methods of the executor

export interface GrantSelection {
  scope?: GrantScope;
  maxCumulativeEstimatedCost?: number;
  expiresAt?: number;
}

export interface AuthorizationOverview {
  activeGrantCount: number;
  spent: number;
  remaining: number;
  currency: string;
  activeGrants: Record<string, unknown>[];
}

export interface GenerationAuthorizationParts {
  grants: {
    save(grant: AuthorizationGrant): Promise<void>;
    list(projectId: string, threadId: string): Promise<AuthorizationGrant[]>;
    /** Every thread's grants of the project. */
    listProject(projectId: string): Promise<AuthorizationGrant[]>;
  };
  usages: {
    save(usage: AuthorizationUsage): Promise<void>;
    list(projectId: string, threadId: string): Promise<AuthorizationUsage[]>;
    listProject(projectId: string): Promise<AuthorizationUsage[]>;
  };
  receipts: {
    listDelivered(projectId: string, threadId: string): Promise<ExternalReceipt[]>;
    listUndelivered(projectId: string, threadId: string): Promise<ExternalReceipt[]>;
  };
  /** The current version of a canvas target, if it exists. */
  readTargetVersion(projectId: string, targetId: string): Promise<string | undefined>;
  now?: () => number;
}

export class GenerationAuthorization {
  constructor(private readonly parts: GenerationAuthorizationParts) {}

  async recordConfirmedGenerationAuthorization(input: {
    pending: VNextPendingAction;
    policy: AuthorizationPolicy;
    grantedAt: number;
    source?: 'user-confirmed' | 'policy-automatic';
    selection?: GrantSelection;
  }): Promise<AuthorizationGrant | null> {
    const { pending, policy, grantedAt } = input;
    const source = input.source ?? 'user-confirmed';
    const parts = pendingParts(pending);
    if (!parts || !paidGenerationCapabilities.includes(parts.summary.toolId as string)) return null;
    const ceiling = quotedCeiling(parts.quote);
    if (ceiling === undefined || !Number.isSafeInteger(grantedAt) || grantedAt < pending.createdAt) return null;
    const requested = input.selection?.scope ?? 'single';
    // A policy-automatic grant wider than one action is never issued.
    if (source === 'policy-automatic' && requested !== 'single') return null;
    const scope: GrantScope = requested;
    const selection = input.selection ?? {};
    if (scope !== 'single') {
      if (!isAmount(selection.maxCumulativeEstimatedCost) || selection.maxCumulativeEstimatedCost < ceiling) return null;
      if (!Number.isSafeInteger(selection.expiresAt) || (selection.expiresAt as number) <= grantedAt) return null;
    }
    const automatic = source === 'policy-automatic';
    const grant: AuthorizationGrant = {
      schemaVersion: 1,
      grantId: `authorization:${pending.actionId}`,
      projectId: pending.projectId,
      threadId: pending.threadId,
      source,
      scope,
      policyFingerprint: authorization_policy_fingerprint(policy),
      currency: normalize_currency(parts.quote.currency),
      maxSingleEstimatedCost: automatic && policy.maxSingleEstimatedCost !== null ? policy.maxSingleEstimatedCost : ceiling,
      maxCumulativeEstimatedCost:
        scope !== 'single'
          ? selection.maxCumulativeEstimatedCost!
          : automatic && policy.maxCumulativeEstimatedCost !== null
            ? policy.maxCumulativeEstimatedCost
            : ceiling,
      maxRetries: 0,
      alwaysConfirmToolIds: [],
      targetVersions: targetVersionsOf(parts.proposal),
      issuedAt: grantedAt,
    };
    if (scope === 'single') grant.actionIds = [pending.actionId];
    if (scope === 'batch') grant.batchId = pending.actionId;
    if (scope === 'task') grant.taskId = pending.threadId;
    if (scope !== 'single') grant.expiresAt = selection.expiresAt;
    await this.parts.grants.save(grant);
    return grant;
  }

  async evaluateConfirmedGenerationAuthorization(input: {
    pending: VNextPendingAction;
    grant?: AuthorizationGrant | null;
    policy: AuthorizationPolicy;
    now: number;
  }): Promise<AuthorizationDecision | undefined> {
    const { pending, grant, policy, now } = input;
    if (!grant) return undefined;
    const parts = pendingParts(pending);
    if (!parts || parts.quote.status !== 'available') return { status: 'confirmation-required', reason: 'quote-unavailable' };
    const targetVersions: TargetVersion[] = [];
    for (const { targetId } of targetVersionsOf(parts.proposal)) {
      const version = await this.parts.readTargetVersion(pending.projectId, targetId);
      targetVersions.push({ targetId, version: version ?? `missing:${targetId}` });
    }
    const usages =
      grant.scope === 'project' ? await this.parts.usages.listProject(pending.projectId) : await this.parts.usages.list(pending.projectId, pending.threadId);
    return authorize_generation_against_grant({
      policy,
      grant,
      usages,
      now,
      action: {
        projectId: pending.projectId,
        threadId: pending.threadId,
        actionId: pending.actionId,
        toolId: String(parts.summary.toolId),
        targetVersions,
        quote: parts.quote,
        batchId: grant.scope === 'batch' ? pending.actionId : undefined,
        taskId: grant.scope === 'task' ? pending.threadId : undefined,
        retryAttempt: 0,
      },
    });
  }

  async findReusableGenerationAuthorization(input: { pending: VNextPendingAction; policy: AuthorizationPolicy; now: number }): Promise<AuthorizationGrant | null> {
    for (const grant of await this.parts.grants.list(input.pending.projectId, input.pending.threadId)) {
      if (grant.source !== 'user-confirmed' || (grant.scope !== 'task' && grant.scope !== 'project')) continue;
      const decision = await this.evaluateConfirmedGenerationAuthorization({ ...input, grant });
      if (decision?.status === 'authorized') return grant;
    }
    return null;
  }

  /**
   * The automatic cap counts the automatic grants of every thread of the
   * project: counting one thread would let each new thread start from zero.
   */
  async canAutomaticallyAuthorizePendingGeneration(pending: VNextPendingAction, policy: AuthorizationPolicy): Promise<boolean> {
    if (policy.mode !== 'capped-automatic') return false;
    const single = policy.maxSingleEstimatedCost;
    const cumulative = policy.maxCumulativeEstimatedCost;
    if (!isAmount(single) || !isAmount(cumulative)) return false;
    const parts = pendingParts(pending);
    if (!parts || !paidGenerationCapabilities.includes(parts.summary.toolId as string)) return false;
    const ceiling = quotedCeiling(parts.quote);
    if (ceiling === undefined || ceiling > single) return false;
    const [grants, usages] = await Promise.all([this.parts.grants.listProject(pending.projectId), this.parts.usages.listProject(pending.projectId)]);
    const fingerprint = authorization_policy_fingerprint(policy);
    const automatic = new Set(grants.filter((g) => g.source === 'policy-automatic' && g.policyFingerprint === fingerprint).map((g) => g.grantId));
    let spent = 0;
    for (const grantId of automatic) spent += grant_spent_amount(usages, grantId);
    return spent + ceiling <= cumulative;
  }

  async recordExternalSubmissionAuthorizationUsage(input: {
    grant?: AuthorizationGrant | null;
    result: { receiptFacts: readonly ReceiptFact[] };
    threadId: string;
    observedAt: number;
    estimatedTotalCost?: number;
  }): Promise<number> {
    const { grant, threadId, observedAt } = input;
    if (!grant || !isText(threadId) || !Number.isSafeInteger(observedAt) || observedAt < grant.issuedAt) return 0;
    const submissions = new Map<string, string>();
    for (const fact of input.result.receiptFacts) {
      const value = fact.value;
      if (!isRecord(value) || value.kind !== 'external-submission' || value.status !== 'succeeded' || value.submitted !== true) continue;
      if (!isText(value.providerTaskId) || !isText(value.actionId)) continue;
      submissions.set(value.providerTaskId, value.actionId);
    }
    if (submissions.size === 0) return 0;
    const total = isAmount(input.estimatedTotalCost) ? input.estimatedTotalCost : grant.maxCumulativeEstimatedCost;
    const share = total / submissions.size;
    const usages: AuthorizationUsage[] = [...submissions].map(([providerTaskId, actionId]) => ({
      schemaVersion: 1,
      usageId: `authorization-usage:${grant.grantId}:${providerTaskId}`,
      projectId: grant.projectId,
      threadId,
      grantId: grant.grantId,
      actionId,
      providerTaskId,
      retryAttempt: 0,
      state: 'submitted',
      estimatedCost: share,
      recordedAt: observedAt,
    }));
    await Promise.all(usages.map((usage) => this.parts.usages.save(usage)));
    return usages.length;
  }

  async reconcileAuthorizationSettlements(projectId: string, threadId: string): Promise<number> {
    const [grants, usages, delivered, undelivered] = await Promise.all([
      this.parts.grants.list(projectId, threadId),
      this.parts.usages.listProject(projectId),
      this.parts.receipts.listDelivered(projectId, threadId),
      this.parts.receipts.listUndelivered(projectId, threadId),
    ]);
    const known = new Set(grants.map((g) => g.grantId));
    let saved = 0;
    for (const receipt of [...delivered, ...undelivered]) {
      const settlement = receipt.settlement;
      if (!settlement || (settlement.actualCost === undefined && settlement.refundedAmount === undefined)) continue;
      const usage = usages.find((u) => u.providerTaskId === receipt.providerTaskId && known.has(u.grantId));
      if (!usage) continue;
      const refunded = settlement.refunded === true || (settlement.refundedAmount ?? 0) > 0;
      const next: AuthorizationUsage = { ...usage, state: refunded ? 'refunded' : 'settled', recordedAt: Math.max(usage.recordedAt + 1, receipt.observedAt) };
      if (settlement.actualCost !== undefined) next.actualCost = settlement.actualCost;
      if (settlement.refundedAmount !== undefined) next.refundedAmount = settlement.refundedAmount;
      if (next.state === usage.state && next.actualCost === usage.actualCost && next.refundedAmount === usage.refundedAmount) continue;
      await this.parts.usages.save(next);
      Object.assign(usage, next);
      saved += 1;
    }
    return saved;
  }

  async readAuthorizationOverview(projectId: string, threadId: string, now = (this.parts.now ?? Date.now)()): Promise<AuthorizationOverview> {
    const [grants, usages] = await Promise.all([this.parts.grants.list(projectId, threadId), this.parts.usages.listProject(projectId)]);
    const { active, spent, remaining, currency } = active_grant_accounting(grants, usages, now);
    return {
      activeGrantCount: active.length,
      spent,
      remaining,
      currency,
      activeGrants: active.map((grant) => {
        const entry: Record<string, unknown> = {
          grantId: grant.grantId,
          source: grant.source,
          scope: grant.scope,
          actionCount: grant.actionIds?.length ?? 0,
          targetCount: grant.targetVersions.length,
          alwaysConfirmToolIds: [...grant.alwaysConfirmToolIds],
          maxRetries: grant.maxRetries,
        };
        if (grant.batchId !== undefined) entry.batchId = grant.batchId;
        if (grant.taskId !== undefined) entry.taskId = grant.taskId;
        if (grant.expiresAt !== undefined) entry.expiresAt = grant.expiresAt;
        return entry;
      }),
    };
  }
}
