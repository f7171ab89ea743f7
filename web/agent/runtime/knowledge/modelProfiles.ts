// What the agent may know about the registered media models without asking the
// platform: one profile per image, video, music and speech model (options,
// fields a draft carries, rules as sentences, local image quotes), the
// candidates the catalog tools offer, and the capability archive the runtime's
// model cards are judged by.
import {
  listImageModels,
  listMusicModels,
  listTtsModels,
  listVideoModels,
  voiceListOf,
  type ImageModelDefinition,
  type MediaModelDefinition,
  type MusicModelDefinition,
  type Option,
  type TtsModelDefinition,
  type VideoModelDefinition,
} from '../../../generation';

export type ProfileMedia = 'image' | 'video' | 'music' | 'tts';

export interface PromptField {
  id: string;
  purpose: string;
  required: boolean;
  writingRules: string[];
}

export interface EstimatedCostQuote {
  parameters: { resolution: string; generationCount: 1 };
  amount: number;
  currency: string;
}

export interface ModelProfile {
  id: string;
  media: ProfileMedia;
  name: string;
  description: string;
  expectedDurationMs: number;
  recommendationEligible: boolean;
  bestFor: string[];
  prerequisites: string[];
  constraints: string[];
  draftFields: string[];
  promptFields: PromptField[];
  options: Record<string, unknown>;
  estimatedCostQuotes?: EstimatedCostQuote[];
}

export interface ModelCandidate {
  id: string;
  name: string;
  description: string;
  expectedDurationMs: number;
  options: Record<string, unknown>;
  platformNames: string[];
}

const values = (options: readonly Option[] | undefined) => (options ?? []).map((o) => o.value);
const nonBlank = (v: unknown) => typeof v === 'string' && v.trim() !== '';

const draftFields: Record<ProfileMedia, string[]> = {
  image: ['title', 'prompt', 'modelId', 'size', 'aspectRatio'],
  video: ['title', 'prompt', 'modelId', 'duration', 'aspectRatio', 'size', 'imageMode'],
  music: ['title', 'modelId', 'mode', 'prompt', 'style', 'vocalGender', 'sampleRate', 'bitrate'],
  tts: ['title', 'prompt', 'modelId', 'mode', 'voiceId', 'voice2Id', 'speed'],
};

const promptField = (purpose: string, writingRules: string[]): PromptField => ({ id: 'prompt', purpose, required: true, writingRules });

export function isRecommendationEligible(model: MediaModelDefinition): boolean {
  const r = model.agentRecommendation;
  return r?.status === 'verified' && nonBlank(r.evidence) && nonBlank(r.verifiedAt);
}

/** The platform's names of a model: its declared names, else its id after the first "/". */
export function platformNamesOf(model: MediaModelDefinition): string[] {
  const declared = [...new Set(model.platformModelNames ?? [])];
  if (declared.length > 0) return declared;
  const slash = model.id.indexOf('/');
  return [slash < 0 ? model.id : model.id.slice(slash + 1)];
}

function imageProfile(model: ImageModelDefinition) {
  const maxReferenceImages = model.maxReferenceImages ?? 0;
  const maxGenerationCount = model.maxGenerationCount ?? 1;
  const estimatedCostQuotes: EstimatedCostQuote[] = [];
  for (const resolution of values(model.resolutions)) {
    const quote = model.pricing?.quote({ resolution });
    if (quote) estimatedCostQuotes.push({ parameters: { resolution, generationCount: 1 }, amount: quote.amount, currency: quote.currency });
  }
  return {
    bestFor: [maxReferenceImages > 0 ? 'Text-to-image and reference-guided image generation.' : 'Text-to-image generation.'],
    prerequisites: [],
    constraints: [
      `Maximum generation count: ${maxGenerationCount}.`,
      maxReferenceImages > 0 ? `No more than ${maxReferenceImages} reference images may be attached.` : 'Do not claim this model supports reference-image control.',
    ],
    promptFields: [promptField('The complete visual description of the image.', ['Describe subject, composition, lighting and style in one self-contained prompt.'])],
    options: { resolutions: values(model.resolutions), aspectRatios: values(model.aspectRatios), maxReferenceImages, maxGenerationCount },
    estimatedCostQuotes,
  };
}

function videoProfile(model: VideoModelDefinition) {
  const c = model.capabilities;
  const imageLed = !c.textToVideo && c.firstFrameImage;
  return {
    bestFor: [c.textToVideo ? 'Short video generation from a prompt, optionally led by images.' : 'Short video generation led by a real image.'],
    prerequisites: imageLed ? ['A real first-frame image is required before paid submission.'] : [],
    constraints: [c.textToVideo ? 'Supports text-to-video without an image.' : 'Does not support text-to-video without an image.'],
    promptFields: [promptField('The motion, camera and action of the clip.', ['Describe what moves and how the camera behaves; keep one continuous shot per prompt.'])],
    options: {
      imageModes: values(model.supportedImageModes),
      defaultImageMode: model.defaultImageMode ?? 'none',
      durations: values(model.supportedDurations).map(Number).filter(Number.isFinite),
      aspectRatios: values(model.aspectRatios),
      resolutions: values(model.resolutions),
      maxReferenceImages: c.maxReferenceImages ?? 0,
      maxReferenceVideos: c.maxReferenceVideos ?? 0,
      maxReferenceAudios: c.maxReferenceAudios ?? 0,
    },
  };
}

function musicOptionValues(model: MusicModelDefinition, key: string): string[] {
  const entry = model.extraParamsSchema?.find((p) => p.key === key);
  const listed = values(entry?.options);
  if (listed.length > 0) return listed;
  const fallback = model.defaultExtraParams?.[key];
  return [nonBlank(fallback) ? fallback! : 'auto'];
}

function musicProfile(model: MusicModelDefinition) {
  const durations = values(model.extraParamsSchema?.find((p) => p.key === 'duration')?.options).map(Number).filter(Number.isFinite);
  return {
    bestFor: ['Songs from singable lyrics and a musical direction, or instrumentals.'],
    prerequisites: [],
    constraints: [`Maximum duration: ${model.maxDuration} seconds.`],
    promptFields: [
      { ...promptField('Singable lyrics in song mode; empty for instrumentals.', ['Write only lyrics that are sung; put no style or production notes here.']), required: false },
      { id: 'style', purpose: 'The complete musical direction.', required: true, writingRules: ['Name genre, mood, instrumentation, tempo and vocal character.'] },
    ],
    options: {
      modes: ['song', 'instrumental'],
      styles: values(model.supportedStyles),
      durations,
      vocalGenders: musicOptionValues(model, 'vocal_gender'),
      sampleRates: musicOptionValues(model, 'sample_rate'),
      bitrates: musicOptionValues(model, 'bitrate'),
    },
  };
}

function speechProfile(model: TtsModelDefinition) {
  const voices = voiceListOf(model.id).voices.slice(0, 40).map((v) => ({ id: v.id, name: v.name, gender: v.gender, scene: v.scene ?? null }));
  const max = typeof model.maxInputCharacters === 'number' ? model.maxInputCharacters : null;
  return {
    bestFor: [model.supportsDualMode ? 'Narration and two-voice dialogue from a script.' : 'Single-voice narration from a script.'],
    prerequisites: model.supportsDualMode ? ['In dual mode every spoken segment must follow "{角色1}" or "{角色2}".'] : [],
    constraints: [
      max !== null
        ? `Maximum text length per request: ${max} characters. Split longer scripts into semantically complete sections and keep them as separate drafts.`
        : 'The platform publishes no maximum text length per request for this model.',
    ],
    promptFields: [promptField('The exact text to be spoken.', ['Write only what is spoken; keep tone directions short and outside the spoken words.'])],
    options: {
      voiceSelector: model.voiceSelector,
      modes: model.supportsDualMode ? ['single', 'dual'] : ['single'],
      speeds: values(model.supportedSpeeds),
      defaultVoiceId: nonBlank(model.defaultVoiceId) ? model.defaultVoiceId : null,
      maxInputCharacters: max,
      voices,
    },
  };
}

function profileOf(model: MediaModelDefinition): ModelProfile {
  const media = model.mediaType;
  const specific =
    model.mediaType === 'image' ? imageProfile(model) : model.mediaType === 'video' ? videoProfile(model) : model.mediaType === 'music' ? musicProfile(model) : speechProfile(model);
  return {
    id: model.id,
    media,
    name: model.displayName,
    description: model.description,
    expectedDurationMs: model.expectedDurationMs,
    recommendationEligible: isRecommendationEligible(model),
    ...specific,
    draftFields: draftFields[media],
  };
}

const registeredMediaModels = (): MediaModelDefinition[] => [...listImageModels(), ...listVideoModels(), ...listMusicModels(), ...listTtsModels()];

/** One profile per registered image, video, music and speech model. */
export const modelProfileCatalog = (): ModelProfile[] => registeredMediaModels().map(profileOf);

/** The recommendation-eligible models of one media kind, as the catalog tools offer them. */
export function modelCandidates(media: ProfileMedia, models: readonly MediaModelDefinition[] = registeredMediaModels()): ModelCandidate[] {
  return models
    .filter((m) => m.mediaType === media && isRecommendationEligible(m))
    .map((m) => {
      const profile = profileOf(m);
      return { id: m.id, name: profile.name, description: profile.description, expectedDurationMs: profile.expectedDurationMs, options: profile.options, platformNames: platformNamesOf(m) };
    });
}

export interface ModelArchiveEntry {
  id: string;
  displayName: string;
  media: string;
  registered: true;
  recommendationEligible: boolean;
  verification: 'registered-runtime-guarded' | 'local-review-required';
  parameters: { name: string; required: boolean }[];
}

export interface ModelCapabilityArchive {
  version: string;
  refreshedAt: string;
  entries: ModelArchiveEntry[];
}

/** The archive of the registered media models, refreshed when the catalogue is built. */
export function modelCapabilityArchive(): ModelCapabilityArchive {
  const entries = registeredMediaModels().map((model): ModelArchiveEntry => {
    const eligible = isRecommendationEligible(model);
    const required = new Set(['title', 'modelId']);
    return {
      id: model.id,
      displayName: model.displayName,
      media: model.mediaType,
      registered: true,
      recommendationEligible: eligible,
      verification: eligible ? 'registered-runtime-guarded' : 'local-review-required',
      parameters: draftFields[model.mediaType].map((name) => ({ name, required: required.has(name) || (name === 'prompt' && model.mediaType !== 'music') })),
    };
  });
  const verifiedAt = registeredMediaModels()
    .map((m) => m.agentRecommendation?.verifiedAt ?? '')
    .filter(nonBlank)
    .sort()
    .at(-1);
  return { version: 'v1', refreshedAt: verifiedAt ?? '', entries };
}
