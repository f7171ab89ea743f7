// Grok Video 3 on the platform: text to video or one first-frame image, 6 or 10 seconds at 720P.
import { platformVerification } from '../../shared';
import type { VideoModelDefinition } from '../../types';
import { platformRatios, videoCapabilities } from '../../videoShared';

export const videoModel: VideoModelDefinition = {
  id: 'quorin/grok-video-3',
  mediaType: 'video',
  displayName: 'Grok Video 3',
  description: 'Grok 推出的短视频模型，支持文生视频与一张首帧参考图。当前平台可选 6 秒或 10 秒、720P，以及横竖屏和方形画幅。',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['grok-video-3'],
  eta: '3min',
  expectedDurationMs: 180_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({ requestModel: 'grok-video-3', modeLabel: referenceImageCount > 0 ? '图生视频' : '文生视频' }),
  extraParamsSchema: [],
  defaultExtraParams: { size: '720P' },
  promptPlaceholderMap: {
    none: 'node.videoGen.placeholder.grok3.textToVideo',
    first_frame: 'node.videoGen.placeholder.grok3.firstFrame',
  },
  modelFamily: 'Grok',
  capabilities: videoCapabilities({ textToVideo: true, firstFrameImage: true, maxReferenceImages: 1 }),
  supportedImageModes: [
    { value: 'none', label: '纯文生视频' },
    { value: 'first_frame', label: '首帧图模式', description: '上传1张图片作为视频首帧' },
  ],
  defaultImageMode: 'none',
  defaultDuration: '6',
  supportedDurations: [
    { value: '6', label: '6 秒' },
    { value: '10', label: '10 秒' },
  ],
  defaultAspectRatio: '16:9',
  aspectRatios: platformRatios(['9:16', '16:9', '2:3', '3:2', '1:1']),
  resolutions: [{ value: '720P', label: '720P 标清' }],
};
