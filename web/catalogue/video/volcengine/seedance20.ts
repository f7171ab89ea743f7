// Doubao Seedance 2.0 on Volcengine Ark: text to video and first (and last) frame video.
import { officialVerification, plainOptions, secondOptions } from '../../shared';
import type { VideoModelDefinition } from '../../types';
import { officialImageModes, videoCapabilities } from '../../videoShared';

export const videoModel: VideoModelDefinition = {
  id: 'volcengine/doubao-seedance-2-0-260128',
  mediaType: 'video',
  displayName: 'Doubao Seedance 2.0',
  description: 'Doubao Seedance official video generation.',
  providerId: 'volcengine',
  agentRecommendation: officialVerification,
  platformModelNames: ['doubao-seedance-2-0-260128'],
  eta: '3min',
  expectedDurationMs: 180_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({
    requestModel: 'doubao-seedance-2-0-260128',
    modeLabel: referenceImageCount > 0 ? 'Image to video' : 'Text to video',
  }),
  defaultExtraParams: { size: '480p' },
  modelFamily: 'Seedance',
  capabilities: videoCapabilities({ textToVideo: true, firstFrameImage: true, lastFrameImage: true, audioGeneration: true, maxReferenceImages: 2 }),
  supportedImageModes: officialImageModes,
  defaultImageMode: 'none',
  defaultDuration: '4',
  supportedDurations: secondOptions(4, 15, 's'),
  defaultAspectRatio: '16:9',
  aspectRatios: plainOptions(['16:9', '9:16', '1:1', '4:3', '3:4']),
  resolutions: [
    { value: '480p', label: '480P' },
    { value: '720p', label: '720P' },
    { value: '1080p', label: '1080P' },
  ],
};
