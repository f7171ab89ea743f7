// Suno 4.5 on the platform: sung songs from lyrics and a style, or instrumentals.
import { commonMusicStyles, platformVerification } from '../../shared';
import type { MusicModelDefinition } from '../../types';

export const musicModel: MusicModelDefinition = {
  id: 'quorin/suno-v4.5',
  mediaType: 'music',
  displayName: 'Suno 音乐生成 4.5',
  description: 'Suno V4.5 音乐生成模型，输入歌词与风格描述即可生成完整人声歌曲，支持纯音乐、续写、卡拉OK字幕。',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['suno-v4.5'],
  eta: '80s',
  expectedDurationMs: 80_000,
  resolveRequest: ({ hasLyrics }) => ({ requestModel: 'suno-v4.5', modeLabel: hasLyrics ? '歌词歌曲' : '纯音乐' }),
  extraParamsSchema: [
    {
      key: 'mv',
      label: '模型版本',
      type: 'enum',
      options: [
        { value: 'chirp-v4-5', label: 'V4.5 (最新)' },
        { value: 'chirp-v4', label: 'V4' },
        { value: 'chirp-v3-5', label: 'V3.5' },
        { value: 'chirp-bluejay', label: 'Bluejay (实验)' },
      ],
      defaultValue: 'chirp-v4-5',
    },
    {
      key: 'vocal_gender',
      label: '声音性别',
      type: 'enum',
      options: [
        { value: 'auto', label: '自动' },
        { value: 'm', label: '男声' },
        { value: 'f', label: '女声' },
      ],
      defaultValue: 'auto',
    },
    {
      key: 'sample_rate',
      label: '采样率',
      type: 'enum',
      options: [
        { value: '44100', label: '44.1kHz' },
        { value: '48000', label: '48kHz' },
      ],
      defaultValue: '44100',
    },
    {
      key: 'bitrate',
      label: '比特率',
      type: 'enum',
      options: [
        { value: '128000', label: '128kbps' },
        { value: '192000', label: '192kbps' },
        { value: '256000', label: '256kbps' },
      ],
      defaultValue: '192000',
    },
  ],
  defaultExtraParams: { mv: 'chirp-v4-5', vocal_gender: 'auto', sample_rate: '44100', bitrate: '192000' },
  mode: 'song',
  supportedStyles: commonMusicStyles,
  maxDuration: 240,
};
