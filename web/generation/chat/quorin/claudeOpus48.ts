// opus-4-8: an older platform chat model, kept so past threads can still name it.
import { perTokenPricing } from '../../../catalogue';
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('claude-opus-4-8', 'opus-4-8', 'anthropic'),
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  supportsVision: false,
  inputCapabilities: [],
  capabilities: ['deep-thinking', 'web-search'],
  brand: 'Claude',
  eta: '20s',
  pricing: perTokenPricing(150, 750),
  resolveRequest: () => ({ requestModel: 'claude-opus-4-8', modeLabel: '对话' }),
};
