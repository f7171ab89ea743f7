// GPT-5.5: an older platform chat model, kept so past threads can still name it.
import { perTokenPricing } from '../../../catalogue';
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('gpt-5.5', 'GPT-5.5', 'openai'),
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  supportsVision: true,
  inputCapabilities: ['image'],
  capabilities: ['web-search', 'vision'],
  family: 'gpt-5.5',
  reasoningEffort: 'none',
  eta: '15s',
  pricing: perTokenPricing(120, 360),
  resolveRequest: () => ({ requestModel: 'gpt-5.5', modeLabel: '对话' }),
};
