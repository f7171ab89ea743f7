// Nano Banana 2 on the platform: fourteen ratios and four sizes, priced per size.
import { perResolutionPricing, platformVerification, plainOptions } from '../../shared';
import type { ImageModelDefinition } from '../../types';

export const imageModel: ImageModelDefinition = {
  id: 'quorin/nano-banana-2',
  mediaType: 'image',
  displayName: 'Nano Banana 2',
  description: '墨岫AI · Nano Banana 2 图像生成',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['gemini-3.1-flash-image-preview'],
  eta: '1min',
  expectedDurationMs: 60_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({ requestModel: 'gemini-3.1-flash-image-preview', modeLabel: referenceImageCount > 0 ? '图生图' : '文生图' }),
  pricing: perResolutionPricing({ '0.5K': 0.15, '1K': 0.25, '2K': 0.4, '4K': 0.6 }),
  promptPlaceholderMap: { default: 'node.imageEdit.placeholder.nanoBanana' },
  defaultAspectRatio: '1:1',
  aspectRatios: plainOptions(['1:1', '2:3', '3:2', '3:4', '4:3', '4:5', '5:4', '9:16', '16:9', '21:9', '1:4', '4:1', '1:8', '8:1']),
  defaultResolution: '1K',
  resolutions: [{ value: '0.5K', label: '0.5K 快速预览' }, ...plainOptions(['1K', '2K', '4K'])],
  maxReferenceImages: 14,
  maxGenerationCount: 25,
};
