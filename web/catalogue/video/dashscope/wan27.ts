// Wan 2.7 on DashScope: text to video with native audio.
import { officialVerification, plainOptions, secondOptions } from '../../shared';
import type { VideoModelDefinition } from '../../types';
import { videoCapabilities } from '../../videoShared';

export const videoModel: VideoModelDefinition = {
  id: 'dashscope/wan2.7-t2v',
  mediaType: 'video',
  displayName: 'Wan 2.7',
  description: 'Wan 2.7 official text-to-video with native audio.',
  providerId: 'dashscope',
  agentRecommendation: officialVerification,
  platformModelNames: ['wan2.7-t2v'],
  eta: '5min',
  expectedDurationMs: 300_000,
  resolveRequest: () => ({ requestModel: 'wan2.7-t2v', modeLabel: 'Text to video' }),
  defaultExtraParams: { size: '1080P' },
  modelFamily: 'Wan',
  capabilities: videoCapabilities({ textToVideo: true, audioGeneration: true }),
  supportedImageModes: [{ value: 'none', label: 'Text to video' }],
  defaultImageMode: 'none',
  defaultDuration: '5',
  supportedDurations: secondOptions(2, 15, 's'),
  defaultAspectRatio: '16:9',
  aspectRatios: plainOptions(['16:9', '9:16', '1:1', '4:3', '3:4']),
  resolutions: plainOptions(['720P', '1080P']),
};
