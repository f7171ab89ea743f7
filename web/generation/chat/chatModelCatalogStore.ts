// The chat model catalogue: every model of the policy in force with its
// availability for this user, found by health checks against the platform
// (four at a time) and by judging the official providers' credential state.
// One refresh runs at a time and at most one more is queued. The enabled
// models are registered as the page's chat model definitions.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { persistedStorage } from '../../shell/storage/localStore';
import { chatCommands, fetchModelPricing, getPlatformModel } from '../../shell/host';
import { registerChatModels } from './chatModelDefinitions';
import { builtInChatModelPolicy, mergeRemoteChatModelPolicy, normaliseToolProtocol, validateChatModelPolicy, type ChatModelPolicy, type PolicyModel } from './chatModelPolicy';

export type ChatModelAvailability = 'unknown' | 'checking' | 'available' | 'unavailable';
export type ChatModelUnavailableReason =
  | 'policy-disabled'
  | 'api-key-not-configured'
  | 'api-key-unavailable'
  | 'no-active-channels'
  | 'model-not-found'
  | 'health-check-failed'
  | 'insufficient-balance'
  | 'invalid-api-key'
  | 'agent-tool-protocol-not-verified';

export interface ChatModelCatalogItem extends PolicyModel {
  availability: ChatModelAvailability;
  unavailableReason?: ChatModelUnavailableReason;
  checkedAt?: number;
  activeChannelCount?: number;
}

/** What the settings hold of an official provider's active credential entry. */
export interface OfficialChatAccess {
  configured: boolean;
  credentialId?: string;
  settings?: Record<string, string>;
  agentToolVerifiedModelIds?: string[];
  providerAvailableModelIds?: string[];
  providerConnectionState?: string;
}

/** The keys a refresh reads; the app hands the settings store's in. */
export interface ChatCatalogAccess {
  platformApiKey: string;
  activeApiKeyId: string | null;
  officialAccess: (providerId: string) => OfficialChatAccess;
}

export interface ChatModelCatalogState {
  policy: ChatModelPolicy;
  items: ChatModelCatalogItem[];
  isRefreshing: boolean;
  pendingRefreshReason: string | null;
  error: string | null;
  lastRefreshedAt: number | null;
  activeApiKeyId: string | null;
  refresh: (reason: string) => Promise<void>;
}

export const chatModelCatalogStorageKey = 'chat-model-catalog-storage';
export const chatModelCatalogVersion = 2;
/** Platform checks running at once: each is two platform requests. */
export const platformCheckConcurrency = 4;
const platformProviderId = 'quorin';

const noAccess: ChatCatalogAccess = { platformApiKey: '', activeApiKeyId: null, officialAccess: () => ({ configured: false }) };
let readAccess: () => ChatCatalogAccess = () => noAccess;

/** Where a refresh reads the platform key and the official providers' access. */
export function setChatCatalogAccessSource(source: () => ChatCatalogAccess): void {
  readAccess = source;
}

type Raw = Record<string, unknown>;
const isRecord = (v: unknown): v is Raw => typeof v === 'object' && v !== null && !Array.isArray(v);

const marked = (model: PolicyModel, availability: ChatModelAvailability, reason?: ChatModelUnavailableReason, extra: Partial<ChatModelCatalogItem> = {}): ChatModelCatalogItem => ({
  ...model,
  availability,
  ...(reason ? { unavailableReason: reason } : {}),
  ...extra,
});

/** Items of a policy before any check: unknown, or unavailable when the policy disables them. */
export function freshCatalogItems(policy: ChatModelPolicy): ChatModelCatalogItem[] {
  return policy.models.map((m) => (m.enabled ? marked(m, 'unknown') : marked(m, 'unavailable', 'policy-disabled')));
}

/** Without a key: enabled models wait for one, disabled ones stay disabled. */
const withoutKey = (m: PolicyModel) => (m.enabled ? marked(m, 'unknown', 'api-key-not-configured') : marked(m, 'unavailable', 'policy-disabled'));

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function failedCheckReason(message: string): { availability: ChatModelAvailability; reason: ChatModelUnavailableReason } {
  const text = message.toLowerCase();
  if (/\b404\b/.test(text) || text.includes('not found') || text.includes('不存在')) return { availability: 'unavailable', reason: 'model-not-found' };
  if (/\b403\b/.test(text) || text.includes('forbidden') || text.includes('无权限') || /未在.*渠道/s.test(text)) return { availability: 'unavailable', reason: 'api-key-unavailable' };
  return { availability: 'unknown', reason: 'health-check-failed' };
}

const capabilityTags: Record<string, string[]> = {
  vision: ['multimodal', '多模态'],
  'deep-thinking': ['deep thinking', '深度思考'],
  'web-search': ['web search', '联网搜索'],
};
const apiFormats = ['openai', 'anthropic', 'gemini'];

/** The policy entry as the platform's model record confirms it. */
function refinedByRecord(model: PolicyModel, record: Raw): PolicyModel {
  const tags = Array.isArray(record.tags) ? record.tags.filter((t): t is string => typeof t === 'string').map((t) => t.toLowerCase()) : [];
  const capabilities = tags.length > 0 ? model.capabilities.filter((c) => (capabilityTags[c] ?? []).some((word) => tags.some((t) => t.includes(word)))) : model.capabilities;
  const params = Array.isArray(record.params) ? record.params : [];
  const takesAttachments = params.some((p) => isRecord(p) && p.name === 'attachments');
  const apiFormat = typeof record.api_format === 'string' && apiFormats.includes(record.api_format) ? (record.api_format as PolicyModel['apiFormat']) : model.apiFormat;
  const refined: PolicyModel = { ...model, capabilities, inputCapabilities: takesAttachments ? model.inputCapabilities : [], apiFormat };
  const protocol = normaliseToolProtocol(apiFormat, model.agentToolProtocol);
  if (protocol !== undefined) refined.agentToolProtocol = protocol;
  return refined;
}

/** One platform model checked with the platform key: its record and its active channels. */
export async function checkPlatformModel(model: PolicyModel, apiKey: string, now = Date.now): Promise<ChatModelCatalogItem> {
  if (!model.enabled) return marked(model, 'unavailable', 'policy-disabled');
  try {
    const [record, pricing] = await Promise.all([
      getPlatformModel(apiKey, model.requestModel),
      fetchModelPricing(apiKey, model.requestModel, true),
    ]);
    const groups = isRecord(pricing) && Array.isArray(pricing.channel_groups) ? pricing.channel_groups : [];
    const activeChannelCount = groups.filter((g) => isRecord(g) && g.is_active === true && g.in_key_whitelist !== false).length;
    const refused = [record, pricing].some((answer) => isRecord(answer) && answer.available_for_this_key === false);
    if (refused) return marked(model, 'unavailable', 'api-key-unavailable', { checkedAt: now(), activeChannelCount });
    if (activeChannelCount === 0) return marked(model, 'unavailable', 'no-active-channels', { checkedAt: now(), activeChannelCount: 0 });
    return marked(refinedByRecord(model, isRecord(record) ? record : {}), 'available', undefined, { checkedAt: now(), activeChannelCount });
  } catch (error) {
    const { availability, reason } = failedCheckReason(errorText(error));
    return marked(model, availability, reason, { checkedAt: now() });
  }
}

const connectionReasons: Record<string, ChatModelUnavailableReason> = {
  'insufficient-balance': 'insufficient-balance',
  'invalid-key': 'invalid-api-key',
  missing: 'api-key-not-configured',
};

/** An official provider's model judged from its credential's last check; nothing is sent. */
export function judgeOfficialModel(model: PolicyModel, access: OfficialChatAccess, now = Date.now): ChatModelCatalogItem {
  const checkedAt = now();
  if (!model.enabled) return marked(model, 'unavailable', 'policy-disabled', { checkedAt });
  const state = access.providerConnectionState;
  if (state && state !== 'connected') return marked(model, 'unavailable', connectionReasons[state] ?? 'health-check-failed', { checkedAt });
  if (access.providerAvailableModelIds && !access.providerAvailableModelIds.includes(model.requestModel)) return marked(model, 'unavailable', 'model-not-found', { checkedAt });
  const verified = access.agentToolVerifiedModelIds ?? [];
  if (verified.includes(model.id) || verified.includes(model.requestModel)) return marked(model, 'available', undefined, { checkedAt });
  return marked(model, 'unavailable', 'agent-tool-protocol-not-verified', { checkedAt });
}

/** `run` over every value, at most `limit` at once; answers in the values' order. */
async function mapLimited<T, R>(values: readonly T[], limit: number, run: (value: T) => Promise<R>): Promise<R[]> {
  const results: R[] = new Array<R>(values.length);
  let next = 0;
  const worker = async () => {
    while (next < values.length) {
      const index = next++;
      results[index] = await run(values[index]!);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, values.length) }, worker));
  return results;
}

/** The remote policy merged in when it could be fetched; a failed fetch keeps `current`. */
async function policyInForce(current: ChatModelPolicy): Promise<ChatModelPolicy> {
  try {
    return mergeRemoteChatModelPolicy(validateChatModelPolicy(await chatCommands.fetchRemoteChatModelPolicy()));
  } catch (error) {
    // Text that is not JSON came back: the fetch worked, the policy is invalid.
    return error instanceof SyntaxError ? builtInChatModelPolicy : current;
  }
}

type Setter = (partial: Partial<ChatModelCatalogState>) => void;

async function runRefresh(get: () => ChatModelCatalogState, set: Setter): Promise<Partial<ChatModelCatalogState>> {
  const policy = await policyInForce(validateChatModelPolicy(get().policy) ?? builtInChatModelPolicy);
  const access = readAccess();
  const platformKey = access.platformApiKey.trim();
  const officialProviders = [...new Set(policy.models.map((m) => m.providerId).filter((p) => p !== platformProviderId))];
  const officialAccess = new Map(officialProviders.map((p) => [p, access.officialAccess(p)]));
  const configured = (providerId: string) => (providerId === platformProviderId ? platformKey !== '' : officialAccess.get(providerId)?.configured === true);

  const previous = new Map(get().items.map((i) => [i.id, i]));
  const intermediate = policy.models.map((m): ChatModelCatalogItem => {
    const held = previous.get(m.id);
    if (held) return { ...m, availability: held.availability, unavailableReason: held.unavailableReason, checkedAt: held.checkedAt, activeChannelCount: held.activeChannelCount };
    if (!m.enabled) return marked(m, 'unavailable', 'policy-disabled');
    return configured(m.providerId) ? marked(m, 'checking') : marked(m, 'unknown', 'api-key-not-configured');
  });
  set({ policy, items: intermediate, activeApiKeyId: access.activeApiKeyId });
  registerChatModels(intermediate);

  try {
    const checked = new Map<string, ChatModelCatalogItem>();
    const platformModels = policy.models.filter((m) => m.providerId === platformProviderId);
    const platformResults = platformKey ? await mapLimited(platformModels, platformCheckConcurrency, (m) => checkPlatformModel(m, platformKey)) : platformModels.map(withoutKey);
    for (const item of platformResults) checked.set(item.id, item);
    for (const m of policy.models.filter((p) => p.providerId !== platformProviderId)) {
      const providerAccess = officialAccess.get(m.providerId);
      checked.set(m.id, providerAccess?.configured ? judgeOfficialModel(m, providerAccess) : withoutKey(m));
    }
    const items = policy.models.map((m) => checked.get(m.id) ?? marked(m, 'unknown', 'health-check-failed'));
    registerChatModels(items);
    return { items, error: null, lastRefreshedAt: Date.now() };
  } catch (error) {
    const items = intermediate.map((i) => (i.enabled ? marked(i, 'unknown', 'health-check-failed') : i));
    registerChatModels(items);
    return { items, error: errorText(error), lastRefreshedAt: Date.now() };
  }
}

const availabilities: readonly string[] = ['unknown', 'checking', 'available', 'unavailable'];

/** The state restored from storage: a valid policy and, when they cover it, the stored items over its entries. */
function restored(persisted: unknown): Pick<ChatModelCatalogState, 'policy' | 'items' | 'lastRefreshedAt' | 'activeApiKeyId'> {
  const stored = isRecord(persisted) ? persisted : {};
  const policy = validateChatModelPolicy(stored.policy) ?? builtInChatModelPolicy;
  const byId = new Map<string, Raw>();
  for (const item of Array.isArray(stored.items) ? (stored.items as unknown[]) : []) {
    if (isRecord(item) && typeof item.id === 'string' && typeof item.availability === 'string' && availabilities.includes(item.availability)) byId.set(item.id, item);
  }
  // The policy entry fills any member a stored item lacks.
  const items = policy.models.every((m) => byId.has(m.id)) ? policy.models.map((m) => ({ ...m, ...byId.get(m.id) }) as ChatModelCatalogItem) : freshCatalogItems(policy);
  return {
    policy,
    items,
    lastRefreshedAt: typeof stored.lastRefreshedAt === 'number' ? stored.lastRefreshedAt : null,
    activeApiKeyId: typeof stored.activeApiKeyId === 'string' ? stored.activeApiKeyId : null,
  };
}

export const useChatModelCatalogStore = create<ChatModelCatalogState>()(
  persist(
    (set, get) => ({
      policy: builtInChatModelPolicy,
      items: freshCatalogItems(builtInChatModelPolicy),
      isRefreshing: false,
      pendingRefreshReason: null,
      error: null,
      lastRefreshedAt: null,
      activeApiKeyId: null,
      refresh: async (reason) => {
        if (get().isRefreshing) {
          set({ pendingRefreshReason: reason });
          return;
        }
        set({ isRefreshing: true, error: null });
        let outcome: Partial<ChatModelCatalogState>;
        try {
          outcome = await runRefresh(get, set);
        } catch (error) {
          outcome = { error: errorText(error), lastRefreshedAt: Date.now() };
        }
        const pending = get().pendingRefreshReason;
        set({ ...outcome, isRefreshing: false, pendingRefreshReason: null });
        if (pending !== null) await get().refresh(pending);
      },
    }),
    {
      name: chatModelCatalogStorageKey,
      version: chatModelCatalogVersion,
      storage: persistedStorage,
      partialize: (s) => ({ policy: s.policy, items: s.items, lastRefreshedAt: s.lastRefreshedAt, activeApiKeyId: s.activeApiKeyId }),
      migrate: (persisted) => {
        const stored = isRecord(persisted) ? persisted : {};
        const policy = validateChatModelPolicy(stored.policy) ?? builtInChatModelPolicy;
        return { ...restored(stored), items: freshCatalogItems(policy) };
      },
      merge: (persisted, current) => {
        const state = { ...current, ...restored(persisted) };
        registerChatModels(state.items);
        return state;
      },
    },
  ),
);
