// GPT-5.5 中推理: an older platform chat model, kept so past threads can still name it.
import { perTokenPricing } from '../../../catalogue';
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('gpt-5.5-medium', 'GPT-5.5 中推理', 'openai'),
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  supportsVision: true,
  inputCapabilities: ['image'],
  capabilities: ['web-search', 'vision'],
  family: 'gpt-5.5',
  reasoningEffort: 'medium',
  eta: '12s',
  pricing: perTokenPricing(140, 420),
  resolveRequest: () => ({ requestModel: 'gpt-5.5-medium', modeLabel: '中推理' }),
};
