// GPT-5.4: an older platform chat model, kept so past threads can still name it.
import { perTokenPricing } from '../../../catalogue';
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('gpt-5.4', 'GPT-5.4', 'openai'),
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  supportsVision: true,
  inputCapabilities: ['image'],
  capabilities: ['deep-thinking', 'web-search', 'vision'],
  family: 'gpt-5.4',
  reasoningEffort: 'none',
  eta: '15s',
  pricing: perTokenPricing(120, 360),
  resolveRequest: () => ({ requestModel: 'gpt-5.4', modeLabel: '对话' }),
};
