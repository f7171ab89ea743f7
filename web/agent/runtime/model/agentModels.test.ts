// The agent's model lists over the settings' real key entries: which entry is
// active decides what an official provider's models may run.
import { describe, expect, it } from 'vitest';

import type { ProviderKeyEntry } from '../../../settingsStore';
import { is_selectable_agent_model, list_agent_tool_models, list_selectable_agent_models, type AgentCredentialState, type AgentPickerModel } from './agentModels';

const model = (id: string, extra: Partial<AgentPickerModel> = {}): AgentPickerModel => ({
  id,
  providerId: 'quorin',
  requestModel: id,
  displayName: id,
  enabled: true,
  availability: 'available',
  capabilities: [],
  agentToolProtocol: 'chat-completions',
  agentToolVerification: 'verified',
  ...extra,
});

const models = [
  model('platform'),
  model('pending', { agentToolVerification: 'pending' }),
  model('unsupported', { agentToolVerification: 'unsupported' }),
  model('disabled', { enabled: false }),
  model('no-protocol', { agentToolProtocol: undefined }),
  model('deepseek/chat', { providerId: 'deepseek', requestModel: 'deepseek-chat', agentToolVerification: 'pending' }),
];
const entry = (id: string, extra: Partial<ProviderKeyEntry> = {}): ProviderKeyEntry => ({ id, name: '', key: '', ...extra });
const ids = (list: readonly AgentPickerModel[]) => list.map((m) => m.id);

describe('agent model lists', () => {
  const configured = { configured: true, agentToolVerifiedModelIds: ['deep-chat'] };
  it.each<[string, Partial<AgentPickerModel>, AgentCredentialState, boolean]>([
    ['a verified platform model', {}, { configured: false }, true],
    ['a platform model pending verification', { agentToolVerification: 'pending' }, configured, false],
    ['an unavailable model', { availability: 'unavailable' }, configured, false],
    ['a model without a tool protocol', { agentToolProtocol: undefined }, configured, false],
    ['a credential-store model verified by its request model', { providerId: 'deepseek', id: 'deepseek/x', requestModel: 'deep-chat', agentToolVerification: 'pending' }, configured, true],
    ['a credential-store model whose availability is unknown', { providerId: 'deepseek', requestModel: 'deep-chat', availability: 'unknown' }, configured, false],
    ['a credential-store model without a configured key', { providerId: 'deepseek', requestModel: 'deep-chat' }, { configured: false, agentToolVerifiedModelIds: ['deep-chat'] }, false],
  ])('selectable: %s', (_, extra, credential, eligible) => {
    expect(is_selectable_agent_model(model('quorin/chat', { requestModel: 'chat', ...extra }), () => credential)).toBe(eligible);
  });

  it('lists the enabled models with a tool protocol not known to fail', () => {
    expect(ids(list_agent_tool_models(models))).toEqual(['platform', 'pending', 'deepseek/chat']);
  });

  it.each<[string, ProviderKeyEntry[], string | undefined, string[]]>([
    ['no official credential', [], undefined, ['platform']],
    ['the active entry verified the request model', [entry('a'), entry('b', { credentialConfigured: true, agentToolVerifiedModelIds: ['deepseek-chat'] })], 'b', ['platform', 'deepseek/chat']],
    ['another entry verified it, not the active one', [entry('a', { credentialConfigured: true }), entry('b', { credentialConfigured: true, agentToolVerifiedModelIds: ['deepseek-chat'] })], 'a', ['platform']],
    ['the verified entry is no longer stored', [entry('b', { credentialConfigured: false, agentToolVerifiedModelIds: ['deepseek-chat'] })], 'b', ['platform']],
    ['the active id names no entry', [entry('b', { credentialConfigured: true, agentToolVerifiedModelIds: ['deepseek/chat'] })], 'gone', ['platform']],
  ])('selectable with %s', (_name, entries, active, expected) => {
    const selectable = list_selectable_agent_models(models, { deepseek: entries }, active ? { deepseek: active } : {});
    expect(ids(selectable)).toEqual(expected);
  });
});
