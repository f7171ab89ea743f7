// GPT Image 2 on the platform: sizes picked by tier and ratio, each with its own price.
import { perResolutionPricing, platformVerification } from '../../shared';
import type { ImageModelDefinition } from '../../types';

export const QUORIN_GPT_IMAGE_2_MODEL_ID = 'quorin/gpt-image-2';

const rates: Record<string, number> = {
  auto: 0.3,
  '1024x1024': 0.3,
  '1024x1536': 0.35,
  '1536x1024': 0.35,
  '960x1280': 0.35,
  '1280x960': 0.35,
  '1088x1920': 0.4,
  '1920x1088': 0.4,
  '2048x2048': 0.5,
  '2048x3072': 0.6,
  '3072x2048': 0.6,
  '1920x2560': 0.5,
  '2560x1920': 0.5,
  '1440x2560': 0.5,
  '2560x1440': 0.5,
  '2880x2880': 0.7,
  '2304x3456': 0.8,
  '3456x2304': 0.8,
  '2400x3200': 0.7,
  '3200x2400': 0.7,
  '2160x3840': 0.9,
  '3840x2160': 0.9,
};

export const imageModel: ImageModelDefinition = {
  id: QUORIN_GPT_IMAGE_2_MODEL_ID,
  mediaType: 'image',
  displayName: 'GPT Image 2',
  description: '墨岫AI · GPT Image 2 OpenAI 最新一代图像生成',
  providerId: 'quorin',
  agentRecommendation: platformVerification,
  platformModelNames: ['gpt-image-2'],
  eta: '1min',
  expectedDurationMs: 60_000,
  resolveRequest: ({ referenceImageCount = 0 }) => ({ requestModel: 'gpt-image-2', modeLabel: referenceImageCount > 0 ? '图生图' : '文生图' }),
  pricing: perResolutionPricing(rates),
  extraParamsSchema: [
    {
      key: 'quality',
      label: '图片质量',
      type: 'enum',
      options: [
        { value: 'auto', label: '自动' },
        { value: 'high', label: '高' },
        { value: 'medium', label: '中' },
        { value: 'low', label: '低' },
      ],
      defaultValue: 'auto',
    },
  ],
  defaultExtraParams: { quality: 'auto' },
  promptPlaceholderMap: { default: 'node.imageEdit.placeholder.gptImage2' },
  defaultAspectRatio: 'auto',
  aspectRatios: [{ value: 'auto', label: 'auto' }],
  defaultResolution: 'auto',
  resolutions: Object.keys(rates).map((value) => ({ value, label: value.replace('x', '×') })),
  resolutionPickerMode: 'tier-ratio',
  legacyResolutionAliases: { '1080x1920': '1088x1920', '1920x1080': '1920x1088' },
  maxReferenceImages: 10,
  maxGenerationCount: 25,
};
