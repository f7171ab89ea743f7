// opus-4-7: an older platform chat model, kept so past threads can still name it.
import { perTokenPricing } from '../../../catalogue';
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('claude-opus-4-7', 'opus-4-7', 'anthropic'),
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  supportsVision: false,
  inputCapabilities: [],
  capabilities: [],
  brand: 'Claude',
  eta: '20s',
  pricing: perTokenPricing(150, 750),
  resolveRequest: () => ({ requestModel: 'claude-opus-4-7', modeLabel: '对话' }),
};
