// Doubao speech synthesis 2.0 on the platform: preset voices, emotions, long texts.
import { platformVerification } from '../../shared';
import type { TtsModelDefinition } from '../../types';

export const ttsModel: TtsModelDefinition = {
  id: 'quorin/doubao-tts-2.0',
  mediaType: 'tts',
  displayName: '豆包 语音合成 2.0',
  description: '火山引擎豆包语音合成2.0，支持上百种精品音色，支持多情感、多语种、长文本合成（最大10万字符），音质自然流畅。',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['doubao-tts-2.0'],
  eta: '20s',
  expectedDurationMs: 20_000,
  resolveRequest: ({ voiceId }) => ({ requestModel: 'doubao-tts-2.0', modeLabel: voiceId ? `音色: ${voiceId}` : '默认音色' }),
  extraParamsSchema: [
    {
      key: 'emotion',
      label: '情感',
      type: 'enum',
      options: [
        { value: 'auto', label: '自动' },
        { value: 'happy', label: '开心' },
        { value: 'sad', label: '悲伤' },
        { value: 'angry', label: '愤怒' },
        { value: 'fearful', label: '恐惧' },
        { value: 'surprised', label: '惊讶' },
        { value: 'calm', label: '平静' },
      ],
      defaultValue: 'auto',
    },
    {
      key: 'emotion_scale',
      label: '情绪强度',
      type: 'enum',
      options: [
        { value: '1', label: '1 (轻微)' },
        { value: '2', label: '2' },
        { value: '3', label: '3 (中等)' },
        { value: '4', label: '4' },
        { value: '5', label: '5 (强烈)' },
      ],
      defaultValue: '4',
    },
    {
      key: 'format',
      label: '音频格式',
      type: 'enum',
      options: [
        { value: 'mp3', label: 'MP3' },
        { value: 'wav', label: 'WAV' },
        { value: 'ogg_opus', label: 'OGG Opus' },
      ],
      defaultValue: 'mp3',
    },
  ],
  defaultExtraParams: { emotion: 'auto', emotion_scale: '4', format: 'mp3' },
  voiceSelector: 'preset',
  defaultVoiceId: 'zh_female_vv_uranus_bigtts',
  supportsDualMode: false,
  maxInputCharacters: 100_000,
  supportedSpeeds: [
    { value: '-50', label: '0.5x' },
    { value: '-25', label: '0.75x' },
    { value: '0', label: '1.0x' },
    { value: '25', label: '1.25x' },
    { value: '50', label: '1.5x' },
    { value: '100', label: '2.0x' },
  ],
};
