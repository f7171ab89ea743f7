// The platform's key list in the providers category: reorder by dragging, choose
// the active key, save a key into the keyring on blur.
import { GripVertical, Plus, Trash2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useBalanceStore } from '../library';
import { ignore } from '../shell/errors';
import { deleteProviderCredential, saveProviderCredential, setApiKey } from '../shell/host';
import { UiButton, UiInput, UiRadio } from '../shell/ui';
import { SecretInput } from './SecretInput';
import { platformApiKey, platformProviderId, selectedEntry, useSettingsStore, type ProviderKeyEntry } from '../settingsStore';
import { useRowReorderDrag } from './useRowReorderDrag';

const store = useSettingsStore.getState;
const refetchBalance = (key: string) => void useBalanceStore.getState().refreshBalance(true, key);

/** The active key changed: the host gets it for its platform calls and the balance is fetched with it. */
function activateKey(key: string) {
  if (key) void setApiKey(platformProviderId, key).catch(ignore('the next platform call sends the key again'));
  refetchBalance(key);
}

/** The key platform calls use: the chosen one, else the first. */
function effectiveEntry() {
  const state = store();
  return selectedEntry(platformProviderId, state.apiKeys, state.activeApiKeyId) ?? state.apiKeys[platformProviderId]?.[0];
}

/** Saving and deleting keys in the keyring; a failure is kept per row, as a text key. */
function usePlatformKeyStorage() {
  const lastStored = useRef(new Map<string, string>());
  const [errors, setErrors] = useState<Record<string, string>>({});
  const storedText = (entry: ProviderKeyEntry) => lastStored.current.get(entry.id) ?? (entry.credentialConfigured ? entry.key : '');

  const onBlurKey = async (entry: ProviderKeyEntry) => {
    const text = entry.key.trim();
    if (text === storedText(entry)) return;
    setErrors((e) => ({ ...e, [entry.id]: '' }));
    try {
      if (text) {
        const summary = await saveProviderCredential(platformProviderId, entry.id, text);
        lastStored.current.set(entry.id, text);
        store().updateProviderApiKeyEntry(platformProviderId, entry.id, { credentialConfigured: true, maskedKey: summary.maskedKey });
      } else if (entry.credentialConfigured) {
        await deleteProviderCredential(platformProviderId, entry.id);
        lastStored.current.set(entry.id, '');
        store().updateProviderApiKeyEntry(platformProviderId, entry.id, { credentialConfigured: false, maskedKey: undefined });
      }
    } catch {
      // A key the keyring refused would be lost at the next start: say so under the row.
      setErrors((e) => ({ ...e, [entry.id]: 'settings.officialProviderSaveFailed' }));
    }
    // Kept or only in memory, the typed key is the one platform calls use now.
    if (effectiveEntry()?.id === entry.id) activateKey(text);
  };

  const onDelete = async (entry: ProviderKeyEntry) => {
    try {
      if (entry.credentialConfigured) await deleteProviderCredential(platformProviderId, entry.id);
    } catch {
      setErrors((e) => ({ ...e, [entry.id]: 'settings.officialProviderDeleteFailed' }));
      return;
    }
    const wasActive = effectiveEntry()?.id === entry.id;
    store().deleteProviderApiKeyEntry(platformProviderId, entry.id);
    if (wasActive) activateKey(platformApiKey());
  };

  return { errors, onBlurKey, onDelete };
}

const dropLineClass = 'border-t-2 border-dashed border-[var(--accent-primary)]';

export function PlatformKeyList() {
  const { t } = useTranslation();
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const activeApiKeyId = useSettingsStore((s) => s.activeApiKeyId);
  const entries = apiKeys[platformProviderId] ?? [];
  const active = selectedEntry(platformProviderId, apiKeys, activeApiKeyId);
  const { errors, onBlurKey, onDelete } = usePlatformKeyStorage();
  const { drag, startDrag, rowRef } = useRowReorderDrag(entries, (reordered) => {
    store().reorderProviderApiKeys(platformProviderId, reordered);
    refetchBalance(effectiveEntry()?.key ?? '');
  });

  return (
    <div className="flex flex-col gap-2" data-testid="platform-key-list">
      {entries.length === 0 ? <div className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('settings.noApiKeyConfigured')}</div> : null}
      {entries.map((entry, index) => (
        <div key={entry.id}>
          {drag && drag.to === index && drag.to !== drag.from ? <div className={`mb-1 ${dropLineClass}`} /> : null}
          <div ref={rowRef(entry.id)} className="flex items-center gap-2" data-testid="platform-key-row">
            <span className="cursor-grab text-[var(--text-muted)]" onPointerDown={(e) => startDrag(index, e)}>
              <GripVertical size={14} />
            </span>
            <UiRadio
              name={`api-key-${platformProviderId}`}
              checked={active?.id === entry.id || (!active && index === 0)}
              onChange={() => {
                store().setActiveProviderApiKey(platformProviderId, entry.id);
                activateKey(entry.key);
              }}
            />
            <div className="w-32 shrink-0">
              <UiInput
                className="h-8 text-[length:var(--text-sm)]"
                value={entry.name}
                placeholder={t('settings.apiKeyNamePlaceholder')}
                data-cut-tooltip={entry.name || t('settings.apiKeyNamePlaceholder')}
                onChange={(e) => store().updateProviderApiKeyEntry(platformProviderId, entry.id, { name: e.target.value })}
              />
            </div>
            <SecretInput
              value={entry.key}
              placeholder={t('settings.enterApiKey')}
              onChange={(text) => store().updateProviderApiKeyEntry(platformProviderId, entry.id, { key: text })}
              onBlur={() => void onBlurKey(store().apiKeys[platformProviderId]?.find((e) => e.id === entry.id) ?? entry)}
              testId="platform-key-input"
            />
            <button type="button" aria-label={t('common.delete')} className="text-[var(--text-muted)] hover:text-red-500" onClick={() => void onDelete(entry)}>
              <Trash2 size={14} />
            </button>
          </div>
          {errors[entry.id] ? (
            <div role="alert" className="mt-1 text-[length:var(--text-sm)] text-red-500">
              {t(errors[entry.id]!)}
            </div>
          ) : null}
        </div>
      ))}
      {drag && drag.to === entries.length && drag.from !== entries.length - 1 ? <div className={dropLineClass} /> : null}
      <UiButton size="sm" variant="ghost" className="self-start" onClick={() => store().addProviderApiKey(platformProviderId)}>
        <Plus size={14} />
        {t('settings.addApiKey')}
      </UiButton>
    </div>
  );
}
