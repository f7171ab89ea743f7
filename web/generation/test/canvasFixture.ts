// The real canvas store as the generation nodes use it, with the provider
// access a test gives written into the settings as each provider's one key entry.
import { useSettingsStore } from '../../settingsStore';
import { resetZezazeStore, useZezazeStore } from '../../zezaze';
import type { ProviderAccessEntry } from '../submission/flow';

export function installGenerationCanvas(access: Record<string, ProviderAccessEntry> = { quorin: { apiKey: 'sk-test' } }) {
  resetZezazeStore();
  const apiKeys = Object.fromEntries(
    Object.entries(access).map(([providerId, entry]) => [
      providerId,
      [{ id: entry.credentialId ?? `${providerId}-key`, name: providerId, key: entry.apiKey ?? '', credentialConfigured: !!entry.credentialId, settings: entry.settings as Record<string, string> | undefined }],
    ]),
  );
  useSettingsStore.setState({ apiKeys, activeApiKeyId: {} });
  return useZezazeStore;
}
