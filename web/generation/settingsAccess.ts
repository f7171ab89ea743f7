// What the generation nodes read of the user's settings: the provider's active
// key entry, the storyboard prompt's switches and the upload title rule.
import { resolveProviderCredential, useSettingsStore } from '../settingsStore';
import type { ProviderAccessEntry } from './submission/flow';

/** The switches of the storyboard prompt. */
export interface StoryboardSettings {
  keepStyleConsistent: boolean;
  disableTextInImage: boolean;
  autoInferEmptyFrame: boolean;
  ignoreAtTagWhenCopyingAndGenerating: boolean;
}

/** The key, credential id and settings of the provider's active entry in the settings. */
export function providerAccess(providerId: string): ProviderAccessEntry {
  const { apiKeys, activeApiKeyId } = useSettingsStore.getState();
  const resolved = resolveProviderCredential(providerId, apiKeys, activeApiKeyId);
  return {
    ...('apiKey' in resolved && resolved.apiKey ? { apiKey: resolved.apiKey } : {}),
    ...('credentialId' in resolved && resolved.credentialId ? { credentialId: resolved.credentialId } : {}),
    ...('settings' in resolved && resolved.settings ? { settings: resolved.settings } : {}),
  };
}

/** The settings the storyboard prompt follows. */
export function storyboardSettings(): StoryboardSettings {
  const s = useSettingsStore.getState();
  return {
    keepStyleConsistent: s.storyboardGenKeepStyleConsistent,
    disableTextInImage: s.storyboardGenDisableTextInImage,
    autoInferEmptyFrame: s.storyboardGenAutoInferEmptyFrame,
    ignoreAtTagWhenCopyingAndGenerating: s.ignoreAtTagWhenCopyingAndGenerating,
  };
}

/** Whether an uploaded file's name becomes its node's title (a setting). */
export const fileNameAsTitle = (): boolean => useSettingsStore.getState().useUploadFilenameAsNodeTitle;
