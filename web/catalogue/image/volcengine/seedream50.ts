// Doubao Seedream 5.0 on Volcengine Ark: text to image and image editing with the user's own credential.
import { officialVerification, plainOptions } from '../../shared';
import type { ImageModelDefinition } from '../../types';

export const imageModel: ImageModelDefinition = {
  id: 'volcengine/doubao-seedream-5-0-260128',
  mediaType: 'image',
  displayName: 'Doubao Seedream 5.0',
  description: 'Doubao Seedream official image generation and editing.',
  providerId: 'volcengine',
  agentRecommendation: officialVerification,
  platformModelNames: ['doubao-seedream-5-0-260128'],
  eta: '1min',
  expectedDurationMs: 60_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({
    requestModel: 'doubao-seedream-5-0-260128',
    modeLabel: referenceImageCount > 0 ? 'Image editing' : 'Text to image',
  }),
  defaultAspectRatio: '1:1',
  aspectRatios: plainOptions(['1:1', '16:9', '9:16', '4:3', '3:4', '3:2', '2:3']),
  defaultResolution: '2K',
  resolutions: plainOptions(['2K', '4K']),
  maxReferenceImages: 10,
  maxGenerationCount: 1,
};
