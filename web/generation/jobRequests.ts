// The media jobs' request documents: the nodes' camelCase payloads turned into
// the host's snake_case documents, reference images prepared for the API and an
// official provider's credential id and settings added to the extra parameters.
import type { ImageJobRequest, MusicJobRequest, TtsJobRequest, VideoJobRequest } from '../shell/host';
import { officialProviderIds } from '../catalogue';
import { compressImageForApi } from '../media';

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

function modelForAccess(model: string, access: ProviderAccess): string {
  if (!isOfficialProvider(access.providerId)) return model;
  const prefix = `${access.providerId}/`;
  return model.startsWith(prefix) ? model : prefix + model;
}

function extraForAccess(extra: Extra | undefined, access: ProviderAccess): Extra | undefined {
  if (!isOfficialProvider(access.providerId)) return extra;
  return { ...extra, __credential_id: access.credentialId, __provider_settings: access.settings ?? {} };
}

/** Reference images prepared for the API in parallel, order kept; absent when there are none. */
async function referencesForApi(references: string[] | undefined): Promise<string[] | undefined> {
  if (!references?.length) return undefined;
  return Promise.all(references.map((source) => compressImageForApi(source)));
}

// Members left undefined are dropped on the way to the host, which reads them as not given.

export async function imageJobRequest(payload: ImagePayload, access: ProviderAccess): Promise<ImageJobRequest> {
  return {
    prompt: payload.prompt,
    model: modelForAccess(payload.model, access),
    size: payload.size ?? '',
    aspect_ratio: aspectRatioForApi(payload.aspectRatio) ?? '',
    reference_images: await referencesForApi(payload.referenceImages),
    extra_params: extraForAccess(payload.extraParams, access),
  };
}

/** An official provider's video goes through the image command with the same document. */
export async function videoJobRequest(payload: VideoPayload, access: ProviderAccess): Promise<VideoJobRequest> {
  const extra = payload.extraParams ?? {};
  const size = typeof extra.size === 'string' && extra.size ? extra.size : '1K';
  return {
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
  };
}

/** An official provider's music, as the image command takes it: the music members among the extra parameters. */
export const officialMusicJobRequest = (payload: MusicPayload, access: ProviderAccess): ImageJobRequest => ({
  prompt: payload.prompt ?? '',
  model: modelForAccess(payload.model, access),
  size: '',
  aspect_ratio: '',
  extra_params: extraForAccess({ ...payload.extraParams, style: payload.style, mode: payload.mode, sample_rate: payload.sampleRate, bitrate: payload.bitrate }, access),
});

export const musicJobRequest = (payload: MusicPayload): MusicJobRequest => ({
  prompt: payload.prompt ?? '',
  style: payload.style ?? '',
  model: payload.model,
  mode: payload.mode ?? '',
  sample_rate: payload.sampleRate ?? '',
  bitrate: payload.bitrate ?? '',
  extra_params: payload.extraParams,
});

export const ttsJobRequest = (payload: TtsPayload): TtsJobRequest => ({
  prompt: payload.prompt,
  model: payload.model,
  mode: payload.mode,
  voice_id: payload.voiceId ?? '',
  voice2_id: payload.voice2Id,
  speed: payload.speed,
  extra_params: payload.extraParams,
});
