// DeepSeek V4 Pro: an older platform chat model, kept so past threads can still name it.
import { perTokenPricing } from '../../../catalogue';
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('deepseek-v4-pro', 'DeepSeek V4 Pro', 'openai'),
  contextWindow: 128_000,
  maxOutputTokens: 8_192,
  supportsVision: false,
  inputCapabilities: [],
  capabilities: [],
  eta: '10s',
  pricing: perTokenPricing(16, 32),
  resolveRequest: () => ({ requestModel: 'deepseek-v4-pro', modeLabel: '对话' }),
};
