// Gemini 3.1 Flash speech on the platform: thirty preset voices, one or two speakers.
import { platformVerification } from '../../shared';
import type { TtsModelDefinition } from '../../types';

export const ttsModel: TtsModelDefinition = {
  id: 'quorin/gemini-3.1-flash-tts-preview',
  mediaType: 'tts',
  displayName: 'Gemini-3.1-TTS',
  description: 'Google Gemini 3.1 Flash 原生文字转语音模型，支持30种预置音色和24种语言，支持双人对话，支持自然语言描述语气，速度更快、价格更优。',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['gemini-3.1-flash-tts-preview'],
  eta: '30s',
  expectedDurationMs: 30_000,
  resolveRequest: ({ voiceId }) => ({ requestModel: 'gemini-3.1-flash-tts-preview', modeLabel: voiceId ? `音色: ${voiceId}` : '默认音色' }),
  voiceSelector: 'preset',
  defaultVoiceId: 'Aoede',
  supportsDualMode: true,
  supportedSpeeds: [{ value: '1.0', label: '1.0x' }],
};
