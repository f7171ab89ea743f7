// Grok Video 3.5 on the platform: image to video from a required first frame, 1 to 15 seconds with audio.
import { platformVerification, secondOptions } from '../../shared';
import type { VideoModelDefinition } from '../../types';
import { platformRatios, videoCapabilities } from '../../videoShared';

export const videoModel: VideoModelDefinition = {
  id: 'quorin/grok-video-3.5',
  mediaType: 'video',
  displayName: 'Grok Video 3.5',
  description: 'xAI Imagine 1.5 视频模型，专注图生视频：上传首帧参考图生成 1~15 秒高质量短视频，自带音频，画面比例与时长灵活可控。',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['grok-imagine-video-1.5-preview'],
  eta: '5min',
  expectedDurationMs: 300_000,
  resolveRequest: () => ({ requestModel: 'grok-imagine-video-1.5-preview', modeLabel: '图生视频' }),
  extraParamsSchema: [],
  defaultExtraParams: { size: '720p' },
  promptPlaceholderMap: { first_frame: 'node.videoGen.placeholder.grok35.firstFrame' },
  modelFamily: 'Grok',
  forceAspectRatioVisible: true,
  capabilities: videoCapabilities({ firstFrameImage: true, audioGeneration: true, maxReferenceImages: 1 }),
  supportedImageModes: [{ value: 'first_frame', label: '首帧图模式', description: '上传1张图片作为视频首帧（必填）' }],
  defaultImageMode: 'first_frame',
  defaultDuration: '6',
  supportedDurations: secondOptions(1, 15, ' 秒'),
  defaultAspectRatio: '16:9',
  aspectRatios: platformRatios(['16:9', '9:16', '1:1', '3:2', '2:3']),
  resolutions: [
    { value: '720p', label: '720P 标清' },
    { value: '480p', label: '480P' },
  ],
};
