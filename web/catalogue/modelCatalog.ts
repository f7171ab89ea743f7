// The media model catalogue: the provider and model modules collected when the
// page is built (adding a model is adding a module), their lookups with the
// legacy id map and defaults, resolution options and the music-2.5 family test.
import type {
  ImageModelDefinition,
  MediaModelDefinition,
  MediaType,
  MusicModelDefinition,
  Option,
  ProviderDefinition,
  TtsModelDefinition,
  VideoModelDefinition,
} from './types';

const providerModules = import.meta.glob<{ provider: ProviderDefinition }>('./providers/*.ts', { eager: true });
const imageModules = import.meta.glob<{ imageModel: ImageModelDefinition }>('./image/*/*.ts', { eager: true });
const videoModules = import.meta.glob<{ videoModel: VideoModelDefinition }>('./video/*/*.ts', { eager: true });
const musicModules = import.meta.glob<{ musicModel: MusicModelDefinition }>('./music/*/*.ts', { eager: true });
const ttsModules = import.meta.glob<{ ttsModel: TtsModelDefinition }>('./tts/*/*.ts', { eager: true });

const byId = <T extends { id: string }>(list: T[]) => [...list].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

const providers = byId(Object.values(providerModules).map((m) => m.provider));
const imageModels = byId(Object.values(imageModules).map((m) => m.imageModel));
const videoModels = byId(Object.values(videoModules).map((m) => m.videoModel));
const musicModels = byId(Object.values(musicModules).map((m) => m.musicModel));
const ttsModels = byId(Object.values(ttsModules).map((m) => m.ttsModel));

export const defaultImageModelId = 'quorin/nano-banana-2';
export const defaultVideoModelId = 'quorin/grok-video-3';
export const defaultMusicModelId = 'quorin/suno-v4.5';
export const defaultSpeechModelId = 'quorin/gemini-3.1-flash-tts-preview';

/** Every provider id the catalogue knows, in id order. */
export const generationProviderIds: readonly string[] = providers.map((p) => p.id);
/** Providers reached with a credential from the operating system's store. */
export const officialProviderIds: readonly string[] = providers.filter((p) => p.accessSource === 'official').map((p) => p.id);

const legacyImageModelIds: Record<string, string> = {
  'gemini-3.1-flash': 'ppio/gemini-3.1-flash',
  'gemini-3.1-flash-edit': 'ppio/gemini-3.1-flash',
  'nembra/nano-banana-2': 'quorin/nano-banana-2',
  'nembra/nano-banana-pro': 'quorin/nano-banana-pro',
};

const registryNames: Record<MediaType, string> = { image: 'Image', video: 'Video', music: 'Music', tts: 'TTS' };

function lookup<T extends MediaModelDefinition>(list: T[], id: string, fallbackId: string, mediaType: MediaType): T {
  const found = list.find((m) => m.id === id) ?? list.find((m) => m.id === fallbackId);
  if (!found) throw new Error(`${registryNames[mediaType]} model registry has no default model: ${fallbackId}`);
  return found;
}

export const listProviders = (): ProviderDefinition[] => providers;

/** The platform model names a provider's registered media models declare (else their id's last part), distinct and sorted. */
export function registeredModelNames(providerId: string): string[] {
  const names = [...imageModels, ...videoModels, ...musicModels, ...ttsModels]
    .filter((m) => m.providerId === providerId)
    .flatMap((m) => (m.platformModelNames.length > 0 ? m.platformModelNames : [m.id.split('/').pop() ?? m.id]));
  return [...new Set(names)].sort();
}
export const listImageModels = (): ImageModelDefinition[] => imageModels;
export const listVideoModels = (): VideoModelDefinition[] => videoModels;
export const listMusicModels = (): MusicModelDefinition[] => musicModels;
export const listTtsModels = (): TtsModelDefinition[] => ttsModels;

const unknownProvider = { id: 'unknown', name: 'Unknown Provider', label: 'Unknown' } as const;
export function getProvider(id: string): ProviderDefinition | typeof unknownProvider {
  return providers.find((p) => p.id === id) ?? unknownProvider;
}

export function getImageModel(id: string): ImageModelDefinition {
  return lookup(imageModels, legacyImageModelIds[id] ?? id, defaultImageModelId, 'image');
}
export const getVideoModel = (id: string): VideoModelDefinition => lookup(videoModels, id, defaultVideoModelId, 'video');
export const getMusicModel = (id: string): MusicModelDefinition => lookup(musicModels, id, defaultMusicModelId, 'music');
export const getTtsModel = (id: string): TtsModelDefinition => lookup(ttsModels, id, defaultSpeechModelId, 'tts');

/** The option a stored resolution stands for: aliases applied, else the default, else the first. */
export function resolveResolutionOption(model: { resolutions: Option[]; defaultResolution?: string; legacyResolutionAliases?: Record<string, string> }, value: string): Option | undefined {
  const wanted = model.legacyResolutionAliases?.[value] ?? value;
  return model.resolutions.find((o) => o.value === wanted) ?? model.resolutions.find((o) => o.value === model.defaultResolution) ?? model.resolutions[0];
}

/** Whether a music model belongs to the "music-2.5" family (by the model it sends without lyrics). */
export function isMusic25Model(id: string): boolean {
  return getMusicModel(id).resolveRequest({ hasLyrics: false }).requestModel.startsWith('music-2.5');
}
