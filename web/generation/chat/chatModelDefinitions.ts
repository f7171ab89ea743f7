// Chat model definitions, what the page looks chat models up in: the ones the
// catalogue registers from its policy, the older platform models kept only so
// past threads and records can still name them, and a placeholder for any other.
import { builtInChatModelPolicy, normaliseToolProtocol, type PolicyModel } from './chatModelPolicy';
import type { ChatModelDefinition } from './chatModelShape';

export type { ChatModelDefinition, ChatApiFormat } from './chatModelShape';

const legacyModules = import.meta.glob<{ chatModel: ChatModelDefinition }>('./quorin/*.ts', { eager: true });
export const legacyChatModels: readonly ChatModelDefinition[] = Object.values(legacyModules)
  .map((m) => m.chatModel)
  .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

/** The definition of a policy model (or of its catalogue item, whose checks may have refined it). */
export function chatModelDefinitionOf(model: PolicyModel): ChatModelDefinition {
  const definition: ChatModelDefinition = {
    id: model.id,
    displayName: model.displayName,
    description: model.description,
    providerId: model.providerId,
    mediaType: 'chat',
    apiFormat: model.apiFormat,
    contextWindow: model.contextWindow,
    maxOutputTokens: model.maxOutputTokens,
    supportsStreaming: true,
    supportsVision: model.inputCapabilities.includes('image'),
    inputCapabilities: [...model.inputCapabilities],
    capabilities: [...model.capabilities],
    brand: model.brand,
    eta: '15s',
    resolveRequest: () => ({ requestModel: model.requestModel, modeLabel: '对话' }),
  };
  if (model.variantGroup !== undefined) definition.variantGroup = model.variantGroup;
  if (model.variantOrder !== undefined) definition.variantOrder = model.variantOrder;
  if (model.isDefaultVariant !== undefined) definition.isDefaultVariant = model.isDefaultVariant;
  const protocol = normaliseToolProtocol(model.apiFormat, model.agentToolProtocol);
  if (protocol !== undefined) definition.agentToolProtocol = protocol;
  if (model.agentToolVerification !== undefined) definition.agentToolVerification = model.agentToolVerification;
  return definition;
}

const builtInDefinitions = () => builtInChatModelPolicy.models.filter((m) => m.enabled).map(chatModelDefinitionOf);
let registered: ChatModelDefinition[] | null = null;

/** Replaces the registered list with the enabled models given. */
export function registerChatModels(models: readonly PolicyModel[]): void {
  registered = models.filter((m) => m.enabled).map(chatModelDefinitionOf);
}

/** The registered chat models; before anything registered, the built-in policy's enabled ones. */
export function listChatModels(): ChatModelDefinition[] {
  registered ??= builtInDefinitions();
  return registered;
}

const requestModelOf = (d: ChatModelDefinition) => d.resolveRequest().requestModel;

/** A registered or older definition whose id or request model is the given id. */
export function findChatModel(id: string): ChatModelDefinition | undefined {
  const known = [...listChatModels(), ...legacyChatModels];
  return known.find((d) => d.id === id) ?? known.find((d) => requestModelOf(d) === id);
}

export const placeholderDescription = 'Legacy chat model retained for task history compatibility.';

/** `findChatModel`, else a placeholder for a model no longer known. */
export function getChatModel(id: string): ChatModelDefinition {
  const found = findChatModel(id);
  if (found) return found;
  const name = id.startsWith('quorin/') ? id.slice('quorin/'.length) : id;
  const lower = name.toLowerCase();
  return {
    id,
    displayName: name,
    description: placeholderDescription,
    providerId: 'quorin',
    mediaType: 'chat',
    apiFormat: lower.startsWith('claude') ? 'anthropic' : lower.startsWith('gemini') ? 'gemini' : 'openai',
    contextWindow: 128_000,
    maxOutputTokens: 8_192,
    supportsStreaming: true,
    supportsVision: false,
    inputCapabilities: [],
    capabilities: [],
    brand: 'Unavailable',
    eta: 'unknown',
    resolveRequest: () => ({ requestModel: name, modeLabel: '对话' }),
  };
}
