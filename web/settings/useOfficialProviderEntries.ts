// The state of one official provider's panel: the texts typed per entry and not
// yet saved, the error under each entry, the first check of the selected entry,
// and the typed keys the footer's Save stores too.
import { useContext, useEffect, useRef, useState } from 'react';

import { checkEntry, hasTypedText, statusKey, storeTypedEntry, useProviderCredentialStatusStore, type OfficialProviderRow } from './officialProviders';
import { selectedEntry, useSettingsStore } from '../settingsStore';
import { TypedKeySaves, type TypedKeySave } from './typedKeySaves';

/** Per entry id, the typed text of each credential field. */
export type TypedTexts = Record<string, Record<string, string>>;

export function useOfficialProviderEntries(row: OfficialProviderRow) {
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const activeApiKeyId = useSettingsStore((s) => s.activeApiKeyId);
  const isHydrated = useSettingsStore((s) => s.isHydrated);
  const entries = apiKeys[row.providerId] ?? [];
  const selected = selectedEntry(row.providerId, apiKeys, activeApiKeyId);
  const [typed, setTyped] = useState<TypedTexts>({});
  const [errors, setErrors] = useState<Record<string, string | null>>({});
  const autoChecked = useRef(new Set<string>());

  const feedback = (entryId: string) => ({
    setError: (text: string | null) => setErrors((e) => ({ ...e, [entryId]: text })),
    clearTyped: () =>
      setTyped((all) => {
        const next = { ...all };
        delete next[entryId];
        return next;
      }),
  });
  const setTypedField = (entryId: string, fieldId: string, text: string) =>
    setTyped((all) => ({ ...all, [entryId]: { ...(all[entryId] ?? {}), [fieldId]: text } }));

  // The selected entry is checked once a panel shows it, when it is stored and has no status yet this page.
  useEffect(() => {
    if (!isHydrated || !selected?.credentialConfigured) return;
    const key = statusKey(row.providerId, selected.id);
    const { statuses: known, checking: running } = useProviderCredentialStatusStore.getState();
    if (known[key] || running[key] || autoChecked.current.has(selected.id)) return;
    autoChecked.current.add(selected.id);
    void checkEntry(row, selected, feedback(selected.id));
  }, [isHydrated, selected?.id, selected?.credentialConfigured, row]);

  // What was typed and not yet saved with "Save & Check" is saved by the footer's Save as well.
  const typedNow = useRef(typed);
  typedNow.current = typed;
  const typedKeySaves = useContext(TypedKeySaves);
  useEffect(() => {
    if (!typedKeySaves) return;
    const save: TypedKeySave = async () => {
      const { checking: running } = useProviderCredentialStatusStore.getState();
      const pending = (useSettingsStore.getState().apiKeys[row.providerId] ?? []).filter(
        (e) => hasTypedText(row, typedNow.current[e.id]) && !running[statusKey(row.providerId, e.id)],
      );
      const stored = await Promise.all(pending.map((e) => storeTypedEntry(row, e, typedNow.current[e.id]!, feedback(e.id))));
      return stored.every(Boolean);
    };
    typedKeySaves.add(save);
    return () => void typedKeySaves.delete(save);
  }, [typedKeySaves, row]);

  return { entries, selected, typed, errors, feedback, setTypedField };
}
