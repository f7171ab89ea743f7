// The generation gateway: turns the nodes' camelCase payloads into the hosts'
// snake_case request documents, prepares reference images for the API and adds
// an official provider's credential id and settings to the extra parameters.
import { officialProviderIds } from './catalogue/modelCatalog';
import { generationCommands, type GenerationJobSnapshot } from './gatewayCommands';
import { compressImageForApi } from './media/mediaResolver';

export interface ProviderAccess {
  providerId: string;
  apiKey?: string;
  credentialId?: string;
  settings?: Record<string, unknown>;
}

type Extra = Record<string, unknown>;

export interface ImagePayload {
  prompt: string;
  model: string;
  size?: string;
  aspectRatio?: string;
  referenceImages?: string[];
  extraParams?: Extra;
}

export interface VideoPayload {
  prompt: string;
  model: string;
  aspectRatio?: string;
  duration?: number;
  fps?: number;
  referenceImages?: string[];
  /** The node already compressed the reference images for the API (under its own time and size limits). */
  referenceImagesPrepared?: boolean;
  referenceVideoUrls?: string[];
  referenceAudioUrls?: string[];
  extraParams?: Extra;
}

export interface MusicPayload {
  prompt?: string;
  style?: string;
  model: string;
  mode?: string;
  sampleRate?: string;
  bitrate?: string;
  extraParams?: Extra;
}

export interface TtsPayload {
  prompt: string;
  model: string;
  mode?: string;
  voiceId?: string;
  voice2Id?: string;
  speed?: string;
  extraParams?: Extra;
}

export const isOfficialProvider = (providerId: string | undefined): boolean => !!providerId && officialProviderIds.includes(providerId);

const aspectRatioForApi = (ratio: string | undefined) => (ratio === 'auto' ? '1:1' : ratio);

function modelForAccess(model: string, access?: ProviderAccess): string {
  if (!access || !isOfficialProvider(access.providerId)) return model;
  const prefix = `${access.providerId}/`;
  return model.startsWith(prefix) ? model : prefix + model;
}

function extraForAccess(extra: Extra | undefined, access?: ProviderAccess): Extra | undefined {
  if (!access || !isOfficialProvider(access.providerId)) return extra;
  return { ...extra, __credential_id: access.credentialId, __provider_settings: access.settings ?? {} };
}

/** Reference images prepared for the API in parallel, order kept; absent when there are none. */
async function referencesForApi(references: string[] | undefined): Promise<string[] | undefined> {
  if (!references?.length) return undefined;
  return Promise.all(references.map((source) => compressImageForApi(source)));
}

// JSON drops undefined members, which the host reads as not given.
const document = (members: Record<string, unknown>) => JSON.parse(JSON.stringify(members)) as Record<string, unknown>;

export const generationGateway = {
  setApiKey: (provider: string, apiKey: string) => generationCommands.setApiKey(provider, apiKey),
  getImageHostStatus: () => generationCommands.getImageHostStatus(),

  async submitGenerateImageJob(payload: ImagePayload, access?: ProviderAccess): Promise<string> {
    return generationCommands.submitImageJob(
      document({
        prompt: payload.prompt,
        model: modelForAccess(payload.model, access),
        size: payload.size ?? '',
        aspect_ratio: aspectRatioForApi(payload.aspectRatio) ?? '',
        reference_images: await referencesForApi(payload.referenceImages),
        extra_params: extraForAccess(payload.extraParams, access),
      }),
    );
  },

  async submitGenerateVideoJob(payload: VideoPayload, access?: ProviderAccess): Promise<string> {
    const extra = payload.extraParams ?? {};
    const size = typeof extra.size === 'string' && extra.size ? extra.size : '1K';
    const request = document({
      prompt: payload.prompt,
      model: modelForAccess(payload.model, access),
      size,
      aspect_ratio: aspectRatioForApi(payload.aspectRatio) ?? '',
      duration: payload.duration === undefined ? undefined : String(payload.duration),
      reference_images: payload.referenceImagesPrepared && payload.referenceImages?.length ? payload.referenceImages : await referencesForApi(payload.referenceImages),
      extra_params: extraForAccess(
        { ...extra, duration: payload.duration, fps: payload.fps, video_urls: payload.referenceVideoUrls, audio_urls: payload.referenceAudioUrls },
        access,
      ),
    });
    return isOfficialProvider(access?.providerId) ? generationCommands.submitImageJob(request) : generationCommands.submitVideoJob(request);
  },

  async submitGenerateMusicJob(payload: MusicPayload, access?: ProviderAccess): Promise<string> {
    if (isOfficialProvider(access?.providerId)) {
      return generationCommands.submitImageJob(
        document({
          prompt: payload.prompt ?? '',
          model: modelForAccess(payload.model, access),
          size: '',
          aspect_ratio: '',
          extra_params: extraForAccess(
            { ...payload.extraParams, style: payload.style, mode: payload.mode, sample_rate: payload.sampleRate, bitrate: payload.bitrate },
            access,
          ),
        }),
      );
    }
    return generationCommands.submitMusicJob(
      document({
        prompt: payload.prompt ?? '',
        style: payload.style ?? '',
        model: payload.model,
        mode: payload.mode ?? '',
        sample_rate: payload.sampleRate ?? '',
        bitrate: payload.bitrate ?? '',
        extra_params: payload.extraParams,
      }),
    );
  },

  async submitGenerateTTSJob(payload: TtsPayload): Promise<string> {
    return generationCommands.submitTtsJob(
      document({
        prompt: payload.prompt,
        model: payload.model,
        mode: payload.mode,
        voice_id: payload.voiceId ?? '',
        voice2_id: payload.voice2Id,
        speed: payload.speed,
        extra_params: payload.extraParams,
      }),
    );
  },

  getGenerateImageJob: (jobId: string): Promise<GenerationJobSnapshot> => generationCommands.getImageJob(jobId),
  getGenerateVideoJob: (jobId: string): Promise<GenerationJobSnapshot> => generationCommands.getVideoJob(jobId),
  getGenerateMusicJob: (jobId: string): Promise<GenerationJobSnapshot> => generationCommands.getMusicJob(jobId),
  getGenerateTTSJob: (jobId: string): Promise<GenerationJobSnapshot> => generationCommands.getTtsJob(jobId),
};

export type GenerationGateway = typeof generationGateway;
