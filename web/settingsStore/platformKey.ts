// The one way to the maker platform's key for platform calls: the active entry
// of "quorin" when it has a key, else the first entry's; older settings may
// hold a plain text. The key is handed to the caller and kept nowhere else.
import { platformProviderId, useSettingsStore } from './settingsStore';

export function platformApiKey(state: { apiKeys: Record<string, unknown>; activeApiKeyId: Record<string, string | undefined> } = useSettingsStore.getState()): string {
  const entries: unknown = state.apiKeys[platformProviderId];
  if (typeof entries === 'string') return entries;
  if (!Array.isArray(entries) || entries.length === 0) return '';
  const keyOf = (e: unknown) => (e && typeof e === 'object' && typeof (e as { key?: unknown }).key === 'string' ? (e as { key: string }).key : '');
  const active = entries.find((e) => e && typeof e === 'object' && (e as { id?: unknown }).id === state.activeApiKeyId[platformProviderId]);
  if (active && keyOf(active)) return keyOf(active);
  return keyOf(entries[0]);
}

/** Whether the platform's first entry holds a key (the balance indicator shows only then). */
export function platformFirstKeyFilled(state: { apiKeys: Record<string, unknown> } = useSettingsStore.getState()): boolean {
  const entries: unknown = state.apiKeys[platformProviderId];
  if (!Array.isArray(entries) || entries.length === 0) return false;
  const first = entries[0] as { key?: unknown } | undefined;
  return typeof first?.key === 'string' && first.key.trim() !== '';
}
