// Stand-in for the model catalogue's defaults that new generation nodes start with,
// the providers of the generation catalogue and the platform's provider definition.
export const defaultImageModelId = 'quorin/nano-banana-2';
export const defaultMusicModelId = 'quorin/suno-v4.5';
export const defaultSpeechModelId = 'quorin/gemini-3.1-flash-tts-preview';

/** Providers of the generation catalogue; the catalogue owns the full list. */
export const generationProviderIds = ['quorin', 'volcengine', 'dashscope', 'kling'];

export interface ProviderDefinition {
  id: string;
  /** English display name. */
  name: string;
  /** Chinese display name. */
  label: string;
  accessSource: string;
  credentialStorage: string;
}

export const providerDefinitions: ProviderDefinition[] = [
  { id: 'quorin', name: 'Quorin AI', label: '墨岫AI', accessSource: 'platform', credentialStorage: 'system-keyring' },
];

/** The platform model names of a provider's registered media models, distinct and sorted. */
const registeredModels: Record<string, string[]> = {
  volcengine: ['doubao-seedance-2-0', 'doubao-seedream-5-0-260128'],
  dashscope: ['qwen-image-2.0', 'wan2.7-t2v'],
  kling: ['kling-v3'],
};
export function registeredModelNames(providerId: string): string[] {
  return [...new Set(registeredModels[providerId] ?? [])].sort();
}
