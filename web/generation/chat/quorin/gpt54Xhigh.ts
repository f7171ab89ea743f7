// GPT-5.4 Deep Reasoning: an older platform chat model, kept so past threads can still name it.
import { legacyChatModel, type ChatModelDefinition } from '../chatModelShape';

export const chatModel: ChatModelDefinition = {
  ...legacyChatModel('gpt-5.4-xhigh', 'GPT-5.4 Deep Reasoning', 'openai'),
  contextWindow: 200_000,
  maxOutputTokens: 16_384,
  supportsVision: true,
  inputCapabilities: ['image'],
  capabilities: ['deep-thinking', 'web-search', 'vision'],
  family: 'gpt-5.4',
  reasoningEffort: 'xhigh',
  eta: '35s',
  resolveRequest: () => ({ requestModel: 'gpt-5.4-xhigh', modeLabel: '深度推理' }),
};
