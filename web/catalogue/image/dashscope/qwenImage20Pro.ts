// Qwen-Image 2.0 Pro on DashScope: text to image and image editing with the user's own credential.
import { officialVerification } from '../../shared';
import type { ImageModelDefinition } from '../../types';

const sizes = ['2048*2048', '2688*1536', '1536*2688', '2368*1728', '1728*2368'];

export const imageModel: ImageModelDefinition = {
  id: 'dashscope/qwen-image-2.0-pro',
  mediaType: 'image',
  displayName: 'Qwen-Image 2.0 Pro',
  description: 'Qwen official image generation and editing.',
  providerId: 'dashscope',
  agentRecommendation: officialVerification,
  platformModelNames: ['qwen-image-2.0-pro'],
  eta: '1min',
  expectedDurationMs: 60_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({ requestModel: 'qwen-image-2.0-pro', modeLabel: referenceImageCount > 0 ? 'Image editing' : 'Text to image' }),
  defaultAspectRatio: '1:1',
  aspectRatios: ['1:1', '16:9', '9:16', '4:3', '3:4'].map((value) => ({ value, label: value })),
  defaultResolution: '2048*2048',
  resolutions: sizes.map((value) => ({ value, label: value.replace('*', ' × ') })),
  maxReferenceImages: 3,
  maxGenerationCount: 1,
};
