// DeepSeek V4 Flash: an older platform chat model, kept so past threads can still name it.
import { perTokenPricing } from '../../../catalogue';
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('deepseek-v4-flash', 'DeepSeek V4 Flash', 'openai'),
  contextWindow: 128_000,
  maxOutputTokens: 8_192,
  supportsVision: false,
  inputCapabilities: [],
  capabilities: [],
  eta: '5s',
  pricing: perTokenPricing(4, 8),
  resolveRequest: () => ({ requestModel: 'deepseek-v4-flash', modeLabel: '对话' }),
};
