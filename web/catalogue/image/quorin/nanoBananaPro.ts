// Nano Banana Pro on the platform: the high-resolution sibling of Nano Banana 2.
import { perResolutionPricing, platformVerification, plainOptions } from '../../shared';
import type { ImageModelDefinition } from '../../types';

export const imageModel: ImageModelDefinition = {
  id: 'quorin/nano-banana-pro',
  mediaType: 'image',
  displayName: 'Nano Banana Pro',
  description: '墨岫AI · Nano Banana Pro 超高清图像',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['gemini-3-pro-image-preview'],
  eta: '2min',
  expectedDurationMs: 120_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({ requestModel: 'gemini-3-pro-image-preview', modeLabel: referenceImageCount > 0 ? '图生图' : '文生图' }),
  pricing: perResolutionPricing({ '1K': 0.4, '2K': 0.7, '4K': 1.2 }),
  promptPlaceholderMap: { default: 'node.imageEdit.placeholder.nanoBanana' },
  defaultAspectRatio: '1:1',
  aspectRatios: plainOptions(['1:1', '2:3', '3:2', '3:4', '4:3', '4:5', '5:4', '9:16', '16:9', '21:9']),
  defaultResolution: '2K',
  resolutions: plainOptions(['1K', '2K', '4K']),
  maxReferenceImages: 14,
  maxGenerationCount: 25,
};
