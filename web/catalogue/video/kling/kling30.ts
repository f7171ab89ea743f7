// Kling 3.0: text to video and first (and last) frame video with the user's own credential.
import { officialVerification, plainOptions } from '../../shared';
import type { VideoModelDefinition } from '../../types';
import { officialImageModes, videoCapabilities } from '../../videoShared';

export const videoModel: VideoModelDefinition = {
  id: 'kling/kling-v3',
  mediaType: 'video',
  displayName: 'Kling 3.0',
  description: 'Kling official text-to-video and image-to-video.',
  providerId: 'kling',
  agentRecommendation: officialVerification,
  platformModelNames: ['kling-v3'],
  eta: '5min',
  expectedDurationMs: 300_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({ requestModel: 'kling-v3', modeLabel: referenceImageCount > 0 ? 'Image to video' : 'Text to video' }),
  defaultExtraParams: { size: '1080P' },
  modelFamily: 'Kling',
  capabilities: videoCapabilities({ textToVideo: true, firstFrameImage: true, lastFrameImage: true, audioGeneration: true, maxReferenceImages: 2 }),
  supportedImageModes: officialImageModes,
  defaultImageMode: 'none',
  defaultDuration: '5',
  supportedDurations: [
    { value: '5', label: '5s' },
    { value: '10', label: '10s' },
  ],
  defaultAspectRatio: '16:9',
  aspectRatios: plainOptions(['16:9', '9:16', '1:1']),
  resolutions: plainOptions(['1080P']),
};
