import { describe, expect, it } from 'vitest';

import { builtInChatModelPolicy, mergeRemoteChatModelPolicy, validateChatModelPolicy } from './chatModelPolicy';

const platformModel = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `quorin/m${n}`,
  requestModel: `m${n}`,
  displayName: `M${n}`,
  brand: 'GPT',
  apiFormat: 'openai',
  order: n,
  ...extra,
});
const policy = (models: unknown[], extra: Record<string, unknown> = {}) => ({ schemaVersion: 1, revision: 'r1', updatedAt: 'now', defaultModelId: 'quorin/m1', models, ...extra });

describe('chat model policy', () => {
  it('keeps the built-in policy in order with its default', () => {
    expect(builtInChatModelPolicy.models.map((m) => m.id)[0]).toBe('deepseek/deepseek-v4-flash');
    expect(builtInChatModelPolicy.models).toHaveLength(7);
    expect(builtInChatModelPolicy.models.find((m) => m.id === 'quorin/gemini-3.5-flash')?.agentToolProtocol).toBe('gemini');
  });

  it.each([
    ['nine valid models', policy(Array.from({ length: 9 }, (_, i) => platformModel(i + 1)))],
    ['an unknown brand', policy([platformModel(1), platformModel(2, { brand: 'Llama' })])],
    ['a disabled default', policy([platformModel(1, { enabled: false }), platformModel(2)])],
    ['a platform model with the DeepSeek brand', policy([platformModel(1), platformModel(2, { brand: 'DeepSeek' })])],
    ['a blank revision', policy([platformModel(1)], { revision: ' ' })],
  ])('refuses a policy with %s', (_what, value) => {
    expect(validateChatModelPolicy(value)).toBeNull();
  });

  it('drops only a bad entry, collapses repeated ids to the last, and fills defaults', () => {
    const valid = validateChatModelPolicy(
      policy([platformModel(3), { ...platformModel(9), providerId: 'openai', id: 'openai/x' }, platformModel(1), platformModel(3, { displayName: 'Last', capabilities: ['vision', 'vision', 'x'] })]),
    );
    expect(valid?.models.map((m) => [m.id, m.displayName])).toEqual([
      ['quorin/m1', 'M1'],
      ['quorin/m3', 'Last'],
    ]);
    expect(valid?.models[1]).toMatchObject({ capabilities: ['vision'], inputCapabilities: ['image'], contextWindow: 128_000, maxOutputTokens: 8_192, enabled: true });
  });

  it('takes only platform models from a remote policy and marks the revision', () => {
    const remote = validateChatModelPolicy(policy([platformModel(1), { id: 'deepseek/other', requestModel: 'o', displayName: 'O', brand: 'DeepSeek', apiFormat: 'openai', order: 1 }]));
    const merged = mergeRemoteChatModelPolicy(remote);
    expect(merged.revision).toBe('r1+official-direct');
    expect(merged.models.filter((m) => m.providerId === 'deepseek').map((m) => m.id)).toEqual(['deepseek/deepseek-v4-flash', 'deepseek/deepseek-v4-pro']);
    expect(merged.models.some((m) => m.id === 'quorin/m1')).toBe(true);
    expect(mergeRemoteChatModelPolicy(null)).toBe(builtInChatModelPolicy);
  });
});
