// GPT-5.4 Mini: an older platform chat model, kept so past threads can still name it.
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('gpt-5.4-mini', 'GPT-5.4 Mini', 'openai'),
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  supportsVision: true,
  inputCapabilities: ['image'],
  capabilities: ['deep-thinking', 'web-search', 'vision'],
  family: 'gpt-5.4',
  reasoningEffort: 'low',
  eta: '10s',
  resolveRequest: () => ({ requestModel: 'gpt-5.4-mini', modeLabel: '轻量对话' }),
};
