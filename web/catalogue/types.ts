// The shapes of the media model catalogue: providers and the definitions of
// image, video, music and speech models, each with how it resolves a request
// and, where it has one, how it prices it.
export type ProviderId = 'dashscope' | 'deepseek' | 'kling' | 'quorin' | 'volcengine' | 'zhipu';

export interface ProviderDefinition {
  id: ProviderId;
  name: string;
  label: string;
  accessSource: 'official' | 'quorin';
  credentialStorage: 'system' | 'browser';
}

export type MediaType = 'image' | 'video' | 'music' | 'tts';
export type ImageMode = 'none' | 'first_frame' | 'first_last_frame' | 'reference' | 'multimodal';

export interface Option<V extends string = string> {
  value: V;
  label: string;
}

export interface AgentRecommendation {
  status: 'verified';
  evidence: string;
  verifiedAt: string;
}

export interface ResolveRequestContext {
  referenceImageCount?: number;
  referenceCount?: number;
  imageMode?: string;
  hasLyrics?: boolean;
  voiceId?: string;
}

export interface ResolvedRequest {
  requestModel: string;
  modeLabel: string;
}

export interface Quote {
  amount: number;
  currency: 'CNY';
}

export interface PriceInput {
  resolution?: string;
  durationSeconds?: number;
  characterCount?: number;
  inputTokens?: number;
  outputTokens?: number;
}

export interface Pricing {
  quote: (input: PriceInput) => Quote | null;
}

export interface ExtraParamDefinition {
  key: string;
  label: string;
  type: 'enum';
  options: Option[];
  defaultValue?: string;
  mode?: string | string[];
}

export interface ModelDefinitionBase {
  id: string;
  mediaType: MediaType;
  displayName: string;
  description: string;
  providerId: ProviderId;
  agentRecommendation: AgentRecommendation;
  platformModelNames: string[];
  eta: string;
  expectedDurationMs: number;
  resolveRequest: (context: ResolveRequestContext) => ResolvedRequest;
  pricing?: Pricing;
  extraParamsSchema?: ExtraParamDefinition[];
  defaultExtraParams?: Record<string, string>;
  promptPlaceholderMap?: Record<string, string>;
}

export interface ImageModelDefinition extends ModelDefinitionBase {
  mediaType: 'image';
  defaultAspectRatio: string;
  aspectRatios: Option[];
  defaultResolution: string;
  resolutions: Option[];
  resolutionPickerMode?: 'tier-ratio';
  legacyResolutionAliases?: Record<string, string>;
  maxReferenceImages: number;
  maxGenerationCount: number;
}

export interface VideoCapabilities {
  textToVideo: boolean;
  firstFrameImage: boolean;
  lastFrameImage: boolean;
  audioGeneration: boolean;
  motionControl: boolean;
  referenceImages: boolean;
  referenceVideo: boolean;
  referenceAudio: boolean;
  maxReferenceImages: number;
  maxReferenceVideos: number;
  maxReferenceAudios: number;
}

export interface VideoModelDefinition extends ModelDefinitionBase {
  mediaType: 'video';
  modelFamily: string;
  forceAspectRatioVisible?: boolean;
  capabilities: VideoCapabilities;
  supportedImageModes: (Option<ImageMode> & { description?: string })[];
  defaultImageMode: ImageMode;
  defaultDuration: string;
  supportedDurations: Option[];
  defaultAspectRatio: string;
  aspectRatios: Option[];
  resolutions: Option[];
}

export interface MusicModelDefinition extends ModelDefinitionBase {
  mediaType: 'music';
  mode: 'song';
  supportedStyles: Option[];
  maxDuration: number;
}

export interface TtsModelDefinition extends ModelDefinitionBase {
  mediaType: 'tts';
  voiceSelector: 'preset';
  defaultVoiceId: string;
  supportsDualMode: boolean;
  maxInputCharacters?: number;
  supportedSpeeds: Option[];
}

export type MediaModelDefinition = ImageModelDefinition | VideoModelDefinition | MusicModelDefinition | TtsModelDefinition;
