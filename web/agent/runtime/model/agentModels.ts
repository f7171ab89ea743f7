// Which chat models may run the agent: listed when they speak an agent tool
// protocol that is not known to fail; selectable when, on top, the platform
// verified them, or an official provider's active credential verified them.
import { isOfficialCredentialProvider, resolveProviderCredential, type ProviderKeyEntry } from '../../../settingsStore';

export interface AgentPickerModel {
  id: string;
  providerId: string;
  requestModel: string;
  displayName: string;
  enabled: boolean;
  availability: string;
  unavailableReason?: string;
  capabilities: string[];
  agentToolProtocol?: string;
  agentToolVerification?: string;
}

/** Whether a provider has a configured credential and which models its check verified for tools; never the key's text. */
export interface AgentCredentialState {
  configured: boolean;
  agentToolVerifiedModelIds?: string[];
}

/** The model picker's provider choices. */
export const agentModelProviderChoices = ['quorin', 'custom'] as const;

const listed = (m: AgentPickerModel) => m.enabled && Boolean(m.agentToolProtocol) && m.agentToolVerification !== 'unsupported';

export const list_agent_tool_models = <M extends AgentPickerModel>(models: readonly M[]): M[] => models.filter(listed);

export function is_selectable_agent_model(model: AgentPickerModel, credential: (providerId: string) => AgentCredentialState): boolean {
  if (!listed(model) || model.availability === 'unavailable') return false;
  if (!isOfficialCredentialProvider(model.providerId)) return model.agentToolVerification === 'verified';
  const state = credential(model.providerId);
  const verified = state.agentToolVerifiedModelIds ?? [];
  return model.availability === 'available' && state.configured && (verified.includes(model.id) || verified.includes(model.requestModel));
}

export function list_selectable_agent_models<M extends AgentPickerModel>(
  models: readonly M[],
  apiKeys: Record<string, ProviderKeyEntry[] | undefined>,
  activeApiKeyId: Record<string, string | undefined>,
): M[] {
  const credential = (providerId: string) => resolveProviderCredential(providerId, apiKeys, activeApiKeyId) as AgentCredentialState;
  return models.filter((m) => is_selectable_agent_model(m, credential));
}
