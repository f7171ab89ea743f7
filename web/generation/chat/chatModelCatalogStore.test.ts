// The chat catalogue through the real bridge: health checks against the
// platform's answers, official providers judged from their credential state,
// the refresh queue, the remote policy, restoring and the definitions registered.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installTestHost, type TestHost } from '../../test/host';
import { findChatModel, getChatModel, listChatModels, registerChatModels } from './chatModelDefinitions';
import { builtInChatModelPolicy } from './chatModelPolicy';
import { freshCatalogItems, setChatCatalogAccessSource, useChatModelCatalogStore, type ChatCatalogAccess, type OfficialChatAccess } from './chatModelCatalogStore';

const initial = useChatModelCatalogStore.getState();
const access = (platformApiKey: string, official: Record<string, OfficialChatAccess> = {}): ChatCatalogAccess => ({
  platformApiKey,
  activeApiKeyId: platformApiKey ? 'entry-1' : null,
  officialAccess: (providerId) => official[providerId] ?? { configured: false },
});
const itemOf = (id: string) => useChatModelCatalogStore.getState().items.find((i) => i.id === id)!;
const status = (id: string) => [itemOf(id).availability, itemOf(id).unavailableReason];

const activePricing = { channel_groups: [{ is_active: true }, { is_active: true, in_key_whitelist: false }] };

function platformHost(models: Record<string, { record?: unknown; pricing?: unknown; error?: string }>): TestHost {
  const answer = (name: unknown, part: 'record' | 'pricing') => {
    const model = models[String(name)] ?? {};
    if (model.error) throw new Error(model.error);
    return JSON.stringify(model[part] ?? (part === 'pricing' ? activePricing : { tags: [] }));
  };
  return installTestHost({ mode: 'window' })
    .on('fetch_remote_chat_model_policy', () => {
      throw new Error('Remote chat model policy error (503)');
    })
    .on('get_platform_model', (args) => answer(args.modelName, 'record'))
    .on('fetch_model_pricing', (args) => answer(args.model, 'pricing'));
}

beforeEach(() => {
  useChatModelCatalogStore.setState(initial, true);
  registerChatModels(builtInChatModelPolicy.models);
});
afterEach(() => setChatCatalogAccessSource(() => access('')));

describe('platform health checks', () => {
  it('sends nothing to the platform without a key', async () => {
    const host = platformHost({});
    setChatCatalogAccessSource(() => access(''));
    await useChatModelCatalogStore.getState().refresh('api-key-change');
    for (const id of ['quorin/gpt-5.6-luna', 'quorin/gemini-3.5-flash']) expect(status(id)).toEqual(['unknown', 'api-key-not-configured']);
    expect(status('deepseek/deepseek-v4-flash')).toEqual(['unknown', 'api-key-not-configured']);
    expect(host.commands()).toEqual(['fetch_remote_chat_model_policy']);
    expect(useChatModelCatalogStore.getState()).toMatchObject({ isRefreshing: false, error: null, activeApiKeyId: null });
  });

  it('reads each answer into availability', async () => {
    const host = platformHost({
      'gpt-5.6-luna': { record: { tags: ['多模态'], params: [{ name: 'attachments' }] } },
      'gpt-5.6-terra': { pricing: { channel_groups: [{ is_active: false }, { is_active: true, in_key_whitelist: false }] } },
      'gpt-5.6-sol': { error: 'Model details API error (404 Not Found): missing' },
      'gemini-3.5-flash': { record: { tags: ['Web Search 联网搜索'], api_format: 'openai', available_for_this_key: false } },
    });
    setChatCatalogAccessSource(() => access('sk-platform'));
    await useChatModelCatalogStore.getState().refresh('manual');

    expect(itemOf('quorin/gpt-5.6-luna')).toMatchObject({ availability: 'available', activeChannelCount: 1, inputCapabilities: ['image', 'pdf', 'text-document', 'office-document'] });
    expect(status('quorin/gpt-5.6-terra')).toEqual(['unavailable', 'no-active-channels']);
    expect(status('quorin/gpt-5.6-sol')).toEqual(['unavailable', 'model-not-found']);
    expect(itemOf('quorin/gemini-3.5-flash')).toMatchObject({ availability: 'unavailable', unavailableReason: 'api-key-unavailable', activeChannelCount: 1 });
    expect(host.callsOf('fetch_model_pricing').every((c) => c.activeOnly === true && c.apiKey === 'sk-platform')).toBe(true);
    expect(useChatModelCatalogStore.getState().activeApiKeyId).toBe('entry-1');
  });

  it('checks at most four platform models at once, keeping policy order', async () => {
    const models = Array.from({ length: 5 }, (_, i) => ({ id: `quorin/m${i}`, requestModel: `m${i}`, displayName: `M${i}`, brand: 'GPT', apiFormat: 'openai', order: 40 + i }));
    let running = 0;
    let most = 0;
    const host = platformHost({});
    host.on('fetch_remote_chat_model_policy', () => JSON.stringify({ schemaVersion: 1, revision: 'r', updatedAt: 'u', defaultModelId: 'quorin/m0', models }));
    host.on('get_platform_model', async () => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, 10));
      running -= 1;
      return JSON.stringify({ tags: [] });
    });
    setChatCatalogAccessSource(() => access('sk-platform'));
    await useChatModelCatalogStore.getState().refresh('manual');
    expect(most).toBe(4);
    expect(useChatModelCatalogStore.getState().items.filter((i) => i.providerId === 'quorin').map((i) => [i.id, i.availability])).toEqual(models.map((m) => [m.id, 'available']));
  });

  it.each([
    ['Model details API error (403 Forbidden)', 'unavailable', 'api-key-unavailable'],
    ['该模型未在当前密钥的可用渠道中', 'unavailable', 'api-key-unavailable'],
    ['模型不存在', 'unavailable', 'model-not-found'],
    ['timeout after 4030 ms', 'unknown', 'health-check-failed'],
  ])('classifies the failure "%s"', async (error, availability, reason) => {
    platformHost({ 'gpt-5.6-luna': { error } });
    setChatCatalogAccessSource(() => access('sk-platform'));
    await useChatModelCatalogStore.getState().refresh('manual');
    expect(status('quorin/gpt-5.6-luna')).toEqual([availability, reason]);
  });

  it('refines an available model by its record: tags confirm capabilities, no attachments empties inputs', async () => {
    platformHost({ 'gemini-3.5-flash': { record: { tags: ['fast'], api_format: 'openai', params: [{ name: 'temperature' }] } } });
    setChatCatalogAccessSource(() => access('sk-platform'));
    await useChatModelCatalogStore.getState().refresh('manual');
    expect(itemOf('quorin/gemini-3.5-flash')).toMatchObject({ availability: 'available', capabilities: [], inputCapabilities: [], apiFormat: 'openai', agentToolProtocol: 'chat-completions' });
    expect(getChatModel('quorin/gemini-3.5-flash')).toMatchObject({ apiFormat: 'openai', supportsVision: false });
  });
});

describe('official providers', () => {
  it('judges models from the last credential check without a request', async () => {
    const host = platformHost({});
    setChatCatalogAccessSource(() =>
      access('', {
        deepseek: { configured: true, credentialId: 'c1', providerConnectionState: 'invalid-key' },
        zhipu: { configured: true, credentialId: 'c2', providerConnectionState: 'connected', agentToolVerifiedModelIds: ['glm-5.2'] },
      }),
    );
    await useChatModelCatalogStore.getState().refresh('api-key-change');
    expect(status('deepseek/deepseek-v4-flash')).toEqual(['unavailable', 'invalid-api-key']);
    expect(status('deepseek/deepseek-v4-pro')).toEqual(['unavailable', 'invalid-api-key']);
    expect(status('zhipu/glm-5.2')).toEqual(['available', undefined]);
    expect(host.commands()).toEqual(['fetch_remote_chat_model_policy']);
  });

  it.each([
    [{ providerAvailableModelIds: ['deepseek-v4-pro'], agentToolVerifiedModelIds: ['deepseek-v4-flash'] }, 'model-not-found'],
    [{ agentToolVerifiedModelIds: [] }, 'agent-tool-protocol-not-verified'],
    [{ providerConnectionState: 'insufficient-balance' }, 'insufficient-balance'],
    [{ providerConnectionState: 'temporarily-unavailable' }, 'health-check-failed'],
  ])('marks a configured DeepSeek flash model unavailable (%#)', async (state, reason) => {
    platformHost({});
    setChatCatalogAccessSource(() => access('', { deepseek: { configured: true, ...state } }));
    await useChatModelCatalogStore.getState().refresh('api-key-change');
    expect(status('deepseek/deepseek-v4-flash')).toEqual(['unavailable', reason]);
  });
});

describe('refresh', () => {
  it('runs exactly one more refresh for any number of calls during one', async () => {
    let release: () => void = () => undefined;
    const host = installTestHost({ mode: 'window' }).on('fetch_remote_chat_model_policy', () => new Promise((r) => (release = () => r(JSON.stringify('not a policy')))));
    const first = useChatModelCatalogStore.getState().refresh('api-key-change');
    await vi.waitFor(() => expect(host.callsOf('fetch_remote_chat_model_policy')).toHaveLength(1));
    for (const reason of ['a', 'b', 'c']) void useChatModelCatalogStore.getState().refresh(reason);
    expect(useChatModelCatalogStore.getState().pendingRefreshReason).toBe('c');
    release();
    await vi.waitFor(() => expect(host.callsOf('fetch_remote_chat_model_policy')).toHaveLength(2));
    release();
    await first;
    expect(host.callsOf('fetch_remote_chat_model_policy')).toHaveLength(2);
    expect(useChatModelCatalogStore.getState()).toMatchObject({ isRefreshing: false, pendingRefreshReason: null });
  });

  it('merges a remote policy, registers its models and keeps the official ones', async () => {
    const remote = {
      schemaVersion: 1,
      revision: '2026-12-01.2',
      updatedAt: '2026-12-01T00:00:00+08:00',
      defaultModelId: 'quorin/gpt-6',
      models: [
        { id: 'quorin/gpt-6', requestModel: 'gpt-6', displayName: 'GPT-6', brand: 'GPT', apiFormat: 'openai', order: 40 },
        { id: 'deepseek/deepseek-v9', requestModel: 'deepseek-v9', displayName: 'V9', brand: 'DeepSeek', apiFormat: 'openai', order: 1 },
      ],
    };
    installTestHost({ mode: 'window' }).on('fetch_remote_chat_model_policy', () => JSON.stringify(remote));
    setChatCatalogAccessSource(() => access(''));
    await useChatModelCatalogStore.getState().refresh('manual');
    const { policy, items } = useChatModelCatalogStore.getState();
    expect(policy.revision).toBe('2026-12-01.2+official-direct');
    expect(items.map((i) => i.id)).toEqual(['deepseek/deepseek-v4-flash', 'deepseek/deepseek-v4-pro', 'zhipu/glm-5.2', 'quorin/gpt-6']);
    expect(listChatModels().map((d) => d.id)).toContain('quorin/gpt-6');
    expect(findChatModel('quorin/gpt-5.6-luna')).toBeUndefined();
  });

  it('keeps the stored policy when the remote one cannot be fetched', async () => {
    platformHost({});
    await useChatModelCatalogStore.getState().refresh('manual');
    expect(useChatModelCatalogStore.getState().policy.revision).toBe(builtInChatModelPolicy.revision);
    expect(useChatModelCatalogStore.getState().error).toBeNull();
  });
});

describe('restoring the stored catalogue', () => {
  const load = async () => {
    vi.resetModules();
    const store = await import('./chatModelCatalogStore');
    const definitions = await import('./chatModelDefinitions');
    return { state: store.useChatModelCatalogStore.getState(), definitions };
  };
  const stored = (state: Record<string, unknown>, version: number) =>
    window.localStorage.setItem('chat-model-catalog-storage', JSON.stringify({ state, version }));

  it('keeps stored items that cover the policy and registers from them', async () => {
    const items = freshCatalogItems(builtInChatModelPolicy).map((i) => (i.id === 'quorin/gpt-5.6-sol' ? { ...i, displayName: 'Sol (checked)', availability: 'available' } : i));
    stored({ policy: builtInChatModelPolicy, items, lastRefreshedAt: 5, activeApiKeyId: 'k' }, 2);
    const { state, definitions } = await load();
    expect(state).toMatchObject({ lastRefreshedAt: 5, activeApiKeyId: 'k' });
    expect(definitions.getChatModel('quorin/gpt-5.6-sol').displayName).toBe('Sol (checked)');
  });

  it.each([
    ['an invalid policy', { policy: { schemaVersion: 2 }, items: [], lastRefreshedAt: 7, activeApiKeyId: null }, 2],
    ['items that miss a model', { policy: builtInChatModelPolicy, items: [{ id: 'quorin/gpt-5.6-luna', availability: 'available' }], lastRefreshedAt: 7, activeApiKeyId: null }, 2],
    ['an older version', { policy: builtInChatModelPolicy, items: [{ id: 'x' }], lastRefreshedAt: 7, activeApiKeyId: null }, 1],
  ])('starts from fresh items of a valid policy after %s', async (_what, state, version) => {
    stored(state, version);
    const { state: restored } = await load();
    expect(restored.items).toEqual(freshCatalogItems(builtInChatModelPolicy));
    expect(restored.lastRefreshedAt).toBe(7);
  });
});

describe('chat model definitions', () => {
  it('finds older models by id or request model and never lists them', () => {
    expect(findChatModel('gpt-5.5-medium')).toMatchObject({ id: 'quorin/gpt-5.5-medium', displayName: 'GPT-5.5 中推理', reasoningEffort: 'medium' });
    expect(findChatModel('quorin/gpt-5.5-medium')!.resolveRequest()).toEqual({ requestModel: 'gpt-5.5-medium', modeLabel: '中推理' });
    expect(findChatModel('quorin/claude-opus-4-8')!.pricing!.quote({ inputTokens: 1_000_000, outputTokens: 2_000_000 })).toEqual({ amount: 1650, currency: 'CNY' });
    expect(findChatModel('quorin/gpt-5.4-mini')!.pricing).toBeUndefined();
    expect(listChatModels().some((d) => d.id.startsWith('quorin/gpt-5.4'))).toBe(false);
  });

  it.each([
    ['quorin/claude-sonnet-3', 'claude-sonnet-3', 'anthropic'],
    ['gemini-1.0-pro', 'gemini-1.0-pro', 'gemini'],
    ['my-old-model', 'my-old-model', 'openai'],
  ])('gives a placeholder for the unknown %s', (id, displayName, apiFormat) => {
    expect(getChatModel(id)).toMatchObject({ id, displayName, apiFormat, brand: 'Unavailable', eta: 'unknown', providerId: 'quorin', supportsVision: false });
    expect(getChatModel(id).resolveRequest().requestModel).toBe(displayName);
  });

  it('describes a policy model for the page', () => {
    expect(getChatModel('quorin/gpt-5.6-luna')).toMatchObject({ mediaType: 'chat', supportsStreaming: true, supportsVision: true, eta: '15s', variantGroup: 'gpt-5.6', isDefaultVariant: true });
    expect(getChatModel('deepseek-v4-pro').id).toBe('deepseek/deepseek-v4-pro');
  });
});
