// Hailuo music 2.5+ on the platform: songs with lyrics or instrumentals, four extra styles.
import { commonMusicStyles, platformVerification } from '../../shared';
import type { MusicModelDefinition } from '../../types';

export const musicModel: MusicModelDefinition = {
  id: 'quorin/music-2.5+',
  mediaType: 'music',
  displayName: '海螺 音乐生成 2.5+',
  description:
    'MiniMax 海螺音乐生成增强模型，支持歌曲生成和纯音乐生成两种模式。歌曲模式下输入歌词和风格描述生成完整歌曲；纯音乐模式下仅需风格描述即可生成无人声的纯器乐音乐。支持 AI 歌词创作、14+ 曲式结构标签精准控制、多风格混合，带来专业级编曲混音。',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['music-2.5+'],
  eta: '60s',
  expectedDurationMs: 60_000,
  resolveRequest: ({ hasLyrics }) => ({ requestModel: 'music-2.5+', modeLabel: hasLyrics ? '歌词歌曲' : '纯音乐' }),
  extraParamsSchema: [
    {
      key: 'sample_rate',
      label: '采样率',
      type: 'enum',
      options: [
        { value: '16000', label: '16kHz' },
        { value: '24000', label: '24kHz' },
        { value: '32000', label: '32kHz' },
        { value: '44100', label: '44.1kHz' },
      ],
      defaultValue: '44100',
    },
    {
      key: 'bitrate',
      label: '比特率',
      type: 'enum',
      options: [
        { value: '32000', label: '32kbps' },
        { value: '64000', label: '64kbps' },
        { value: '128000', label: '128kbps' },
        { value: '256000', label: '256kbps' },
      ],
      defaultValue: '256000',
    },
  ],
  defaultExtraParams: { sample_rate: '44100', bitrate: '256000' },
  mode: 'song',
  supportedStyles: [
    ...commonMusicStyles,
    { value: 'chinese-traditional', label: '古风/中国风' },
    { value: 'ambient', label: 'Ambient 氛围' },
    { value: 'lo-fi', label: 'Lo-Fi' },
    { value: 'acoustic', label: 'Acoustic 原声' },
  ],
  maxDuration: 240,
};
