// The providers category of the settings dialog: the platform's keys with its
// balance (unified tab) and one panel per official provider (custom tab), each
// entry saved into the system keyring and checked against its provider.
import { Eye, EyeOff, GripVertical, Loader2, Plus, RefreshCw, Trash2 } from 'lucide-react';
import { createContext, useContext, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { getProvider, registeredModelNames } from '../generation';
import { balanceFailureText, useBalanceStore } from '../library';
import { ignore } from '../shell/errors';
import { deleteProviderCredential, openUrl, saveProviderCredential, setApiKey } from '../shell/host';
import { normalizeLanguage } from '../shell/i18n';
import { UiButton, UiInput, UiRadio, cx } from '../shell/ui';
import { platformLinks } from './links';
import {
  checkEntry,
  customApiTabs,
  deleteEntry,
  hasTypedText,
  providersOfTab,
  rowStatus,
  saveAndCheckEntry,
  statusKey,
  storeTypedEntry,
  useProviderCredentialStatusStore,
  type CustomApiTab,
  type OfficialProviderRow,
  type RowStatus,
} from './officialProviders';
import { SaveFooter } from './settingsRows';
import { platformApiKey, platformProviderId, selectedEntry, useSettingsStore, type ProviderKeyEntry } from './store';

const statusDotClass: Record<RowStatus, string> = {
  checking: 'bg-sky-400 animate-pulse',
  connected: 'bg-emerald-500',
  'insufficient-balance': 'bg-amber-500',
  'temporarily-unavailable': 'bg-amber-500',
  'invalid-key': 'bg-red-500',
  'invalid-configuration': 'bg-red-500',
  missing: 'bg-[var(--text-muted)]',
  untested: 'bg-[var(--text-muted)]',
};

function SecretInput({
  value,
  placeholder,
  onChange,
  onBlur,
  testId,
}: {
  value: string;
  placeholder: string;
  onChange: (text: string) => void;
  onBlur?: () => void;
  testId: string;
}) {
  const { t } = useTranslation();
  const [visible, setVisible] = useState(false);
  return (
    <div className="relative min-w-0 flex-1">
      <UiInput
        type={visible ? 'text' : 'password'}
        autoComplete="off"
        spellCheck={false}
        className="h-8 pr-8 text-[length:var(--text-sm)]"
        value={value}
        placeholder={placeholder}
        // A cut placeholder reads whole on hover; a typed secret is never shown there.
        data-cut-tooltip={value ? undefined : placeholder}
        onChange={(e) => onChange(e.target.value)}
        onBlur={onBlur}
        data-testid={testId}
      />
      <button
        type="button"
        className="absolute right-2 top-1/2 -translate-y-1/2 text-[var(--text-muted)]"
        aria-label={t('settings.toggleApiKeyVisibility')}
        data-tooltip={t('settings.toggleApiKeyVisibility')}
        onClick={() => setVisible((v) => !v)}
      >
        {visible ? <EyeOff size={14} /> : <Eye size={14} />}
      </button>
    </div>
  );
}

// ---- unified tab ------------------------------------------------------------------------------

function BalanceBlock() {
  const { t } = useTranslation();
  const { balance, unit, loading, error, apiKeyQuota } = useBalanceStore();
  const refresh = () => {
    useBalanceStore.setState({ fetchedAt: null });
    void useBalanceStore.getState().refreshBalance(true);
  };
  return (
    <div className="rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3" data-testid="settings-balance">
      <div className="flex items-center justify-between">
        <span className="text-[length:var(--text-sm)] font-medium">{t('balance.title')}</span>
        <UiButton size="sm" variant="ghost" disabled={loading} onClick={refresh}>
          <RefreshCw size={14} className={loading ? 'animate-spin' : ''} />
          {t('balance.refresh')}
        </UiButton>
      </div>
      {error && balance === null ? <div className="text-[length:var(--text-sm)] text-red-500">{t('balance.loadFailed')}</div> : null}
      {error ? (
        <div className="text-[length:var(--text-xs)] text-red-500" data-testid="settings-balance-error">
          {balanceFailureText(error, t)}
        </div>
      ) : null}
      {balance !== null ? (
        <div className={cx('text-lg font-semibold', balance < 1 ? 'text-amber-500' : '')}>
          {balance.toFixed(4)} {unit}
        </div>
      ) : loading ? (
        <div className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('balance.loading')}</div>
      ) : null}
      {apiKeyQuota?.used !== undefined && apiKeyQuota.used > 0 ? (
        <div className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t('balance.quotaUsed', { used: apiKeyQuota.used.toFixed(4) })}</div>
      ) : null}
    </div>
  );
}

/** The platform key list: reorder by dragging, choose the active key, save a key into the keyring on blur. */
function PlatformKeyList() {
  const { t } = useTranslation();
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const activeApiKeyId = useSettingsStore((s) => s.activeApiKeyId);
  const entries = apiKeys[platformProviderId] ?? [];
  const active = selectedEntry(platformProviderId, apiKeys, activeApiKeyId);
  const lastStored = useRef(new Map<string, string>());
  const [errors, setErrors] = useState<Record<string, string>>({});
  const rowRefs = useRef(new Map<string, HTMLDivElement>());
  const [drag, setDrag] = useState<{ from: number; to: number } | null>(null);

  const store = useSettingsStore.getState;
  const refetch = (key: string) => void useBalanceStore.getState().refreshBalance(true, key);
  /** The active key changed: the host gets it for its platform calls and the balance is fetched with it. */
  const activateKey = (key: string) => {
    if (key) void setApiKey(platformProviderId, key).catch(ignore('the next platform call sends the key again'));
    refetch(key);
  };
  const isActive = (entryId: string) => {
    const state = store();
    return (selectedEntry(platformProviderId, state.apiKeys, state.activeApiKeyId) ?? state.apiKeys[platformProviderId]?.[0])?.id === entryId;
  };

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
    if (isActive(entry.id)) activateKey(text);
  };

  const onDelete = async (entry: ProviderKeyEntry) => {
    try {
      if (entry.credentialConfigured) await deleteProviderCredential(platformProviderId, entry.id);
    } catch {
      setErrors((e) => ({ ...e, [entry.id]: 'settings.officialProviderDeleteFailed' }));
      return;
    }
    const wasActive = isActive(entry.id);
    store().deleteProviderApiKeyEntry(platformProviderId, entry.id);
    if (wasActive) activateKey(platformApiKey());
  };

  const dropIndexAt = (clientY: number) => {
    const index = entries.findIndex((e) => {
      const box = rowRefs.current.get(e.id)?.getBoundingClientRect();
      return box ? box.top + box.height / 2 > clientY : false;
    });
    return index < 0 ? entries.length : index;
  };

  const startDrag = (from: number, event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    let to = from;
    setDrag({ from, to });
    const move = (e: PointerEvent) => {
      to = dropIndexAt(e.clientY);
      setDrag({ from, to });
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setDrag(null);
      const target = to > from ? to - 1 : to;
      if (target === from) return;
      const list = [...entries];
      const [moved] = list.splice(from, 1);
      list.splice(target, 0, moved!);
      store().reorderProviderApiKeys(platformProviderId, list);
      const state = store();
      const chosen = selectedEntry(platformProviderId, state.apiKeys, state.activeApiKeyId) ?? state.apiKeys[platformProviderId]?.[0];
      refetch(chosen?.key ?? '');
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div className="flex flex-col gap-2" data-testid="platform-key-list">
      {entries.length === 0 ? <div className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('settings.noApiKeyConfigured')}</div> : null}
      {entries.map((entry, index) => (
        <div key={entry.id}>
          {drag && drag.to === index && drag.to !== drag.from ? <div className="mb-1 border-t-2 border-dashed border-[var(--accent-primary)]" /> : null}
          <div
            ref={(el) => {
              if (el) rowRefs.current.set(entry.id, el);
              else rowRefs.current.delete(entry.id);
            }}
            className="flex items-center gap-2"
            data-testid="platform-key-row"
          >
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
              onBlur={() => void onBlurKey(useSettingsStore.getState().apiKeys[platformProviderId]?.find((e) => e.id === entry.id) ?? entry)}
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
      {drag && drag.to === entries.length && drag.from !== entries.length - 1 ? <div className="border-t-2 border-dashed border-[var(--accent-primary)]" /> : null}
      <UiButton size="sm" variant="ghost" className="self-start" onClick={() => store().addProviderApiKey(platformProviderId)}>
        <Plus size={14} />
        {t('settings.addApiKey')}
      </UiButton>
    </div>
  );
}

function UnifiedTab() {
  const { t, i18n } = useTranslation();
  const platform = getProvider(platformProviderId);
  const name = normalizeLanguage(i18n.language) === 'zh' ? platform?.label : platform?.name;
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <img src="/app-icon.png" alt="" className="h-6 w-6 rounded" />
        <span className="font-semibold">{name}</span>
      </div>
      <div className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">
        {t('settings.providerApiKeyGuidePrefix')}
        <button type="button" className="text-[var(--accent-primary)] underline" onClick={() => void openUrl(platformLinks.signUp)}>
          {t('settings.providerRegisterLink')}
        </button>
        {t('settings.providerApiKeyGuideMiddle')}
        <button type="button" className="text-[var(--accent-primary)] underline" onClick={() => void openUrl(platformLinks.keys)}>
          {t('settings.getApiKeyLink')}
        </button>
        <UiButton size="sm" variant="ghost" onClick={() => void openUrl(platformLinks.keyTutorial)}>
          {t('settings.keyTutorial')}
        </UiButton>
      </div>
      <BalanceBlock />
      <PlatformKeyList />
    </div>
  );
}

// ---- custom tab -------------------------------------------------------------------------------

type TypedTexts = Record<string, Record<string, string>>;

/** Saves the keys typed into one shown provider panel; answers whether every one of them was stored. */
type TypedKeySave = () => Promise<boolean>;
/** The footer's Save runs the typed-key saves of every shown panel. */
const TypedKeySaves = createContext<Set<TypedKeySave> | null>(null);

function ProbeLine({ row, entry }: { row: OfficialProviderRow; entry: ProviderKeyEntry }) {
  const { t } = useTranslation();
  const result = useProviderCredentialStatusStore((s) => s.statuses[statusKey(row.providerId, entry.id)]);
  if (!result) return null;
  const models = registeredModelNames(row.providerId);
  const showModels = result.modelsChecked && models.length > 0;
  if (result.balanceInfos.length === 0 && !showModels && result.agentToolProbes.length === 0) return null;
  return (
    <div className="flex flex-col gap-0.5 pl-6 text-[length:var(--text-xs)] text-[var(--text-secondary)]" data-testid="official-provider-detail">
      {result.balanceInfos.map((b) => (
        <div key={b.currency}>
          <strong>{b.currency}</strong>
          {` · ${t('settings.officialProviderBalanceTotal')} ${b.total_balance} · ${t('settings.officialProviderBalanceGranted')} ${b.granted_balance} · ${t('settings.officialProviderBalanceToppedUp')} ${b.topped_up_balance}`}
        </div>
      ))}
      {showModels ? (
        <div data-tooltip={models.join(', ')}>{t('settings.officialProviderModelsConnected', { count: models.length, models: models.join(', ') })}</div>
      ) : null}
      {result.agentToolProbes.map((p) => (
        <div key={p.modelId} data-tooltip={p.reason}>
          {`${p.modelId}: `}
          {p.state === 'verified' ? t('settings.officialProviderAgentToolVerified') : t('settings.officialProviderAgentToolFailed')}
          {p.state !== 'verified' && p.reason ? ` (${p.reason})` : ''}
        </div>
      ))}
    </div>
  );
}

function OfficialProviderPanel({ row }: { row: OfficialProviderRow }) {
  const { t } = useTranslation();
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const activeApiKeyId = useSettingsStore((s) => s.activeApiKeyId);
  const isHydrated = useSettingsStore((s) => s.isHydrated);
  const statuses = useProviderCredentialStatusStore((s) => s.statuses);
  const checking = useProviderCredentialStatusStore((s) => s.checking);
  const entries = apiKeys[row.providerId] ?? [];
  const selected = selectedEntry(row.providerId, apiKeys, activeApiKeyId);
  const [typed, setTyped] = useState<TypedTexts>({});
  const [errors, setErrors] = useState<Record<string, string | null>>({});
  const autoChecked = useRef(new Set<string>());
  const store = useSettingsStore.getState;

  const feedback = (entryId: string) => ({
    setError: (text: string | null) => setErrors((e) => ({ ...e, [entryId]: text })),
    clearTyped: () =>
      setTyped((all) => {
        const next = { ...all };
        delete next[entryId];
        return next;
      }),
  });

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

  const initial = row.displayName.charAt(0).toUpperCase();
  return (
    <section className="flex flex-col gap-2 py-3" data-testid={`official-provider-${row.providerId}`}>
      <header className="flex items-start gap-3">
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-[var(--bg-secondary)] font-semibold">{initial}</span>
        <div className="min-w-0 flex-1">
          <div className="font-semibold">{row.displayName}</div>
          <div className="text-[length:var(--text-xs)] text-[var(--text-secondary)]">{t(row.descriptionKey)}</div>
        </div>
        <button type="button" className="text-[length:var(--text-xs)] text-[var(--accent-primary)]" onClick={() => void openUrl(row.consoleUrl)}>
          {t('settings.officialProviderGetKey')}
        </button>
        <button type="button" className="text-[length:var(--text-xs)] text-[var(--accent-primary)]" onClick={() => void openUrl(row.docsUrl)}>
          {t('settings.officialProviderDocs')}
        </button>
      </header>
      {entries.length === 0 ? <div className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('settings.noApiKeyConfigured')}</div> : null}
      {entries.map((entry, index) => {
        const key = statusKey(row.providerId, entry.id);
        const isChecking = checking[key] === true;
        const status = rowStatus(entry, statuses[key], isChecking);
        const texts = typed[entry.id] ?? {};
        const hasTyped = hasTypedText(row, texts);
        const checkOnly = entry.credentialConfigured === true && !hasTyped;
        const statusText = t(`settings.officialProviderStatus.${status}`);
        const error = errors[entry.id];
        return (
          <div key={entry.id} className="flex flex-col gap-1.5" data-testid="official-provider-row">
            <div className="flex items-center gap-2">
              {/* Room for the common statuses on one or two lines; a longer one is clamped, and the tooltip has it whole. */}
              <label className="flex w-28 shrink-0 items-center gap-1.5" data-tooltip={statusText}>
                <UiRadio
                  name={`${row.providerId}-api-key`}
                  checked={selected?.id === entry.id || (!selected && index === 0)}
                  onChange={() => {
                    store().setActiveProviderApiKey(row.providerId, entry.id);
                    if (entry.credentialConfigured) void checkEntry(row, entry, feedback(entry.id));
                  }}
                />
                <span className={cx('h-2 w-2 shrink-0 rounded-full', statusDotClass[status])} />
                <span className="line-clamp-2 min-w-0 break-words text-[length:var(--text-xs)] leading-4" data-testid="official-provider-status">
                  {statusText}
                </span>
              </label>
              <div className="w-[7.5rem] shrink-0">
                <UiInput
                  className="h-8 text-[length:var(--text-sm)]"
                  aria-label={t('settings.officialProviderCredentialName')}
                  value={entry.name}
                  placeholder={t('settings.apiKeyNamePlaceholder')}
                  data-cut-tooltip={entry.name || t('settings.apiKeyNamePlaceholder')}
                  onChange={(e) => store().updateProviderApiKeyEntry(row.providerId, entry.id, { name: e.target.value })}
                />
              </div>
              <div className={cx('min-w-0 flex-1 gap-2', row.credentialFields.length > 1 ? 'grid grid-cols-2' : 'flex')}>
                {row.credentialFields.map((f) => (
                  <SecretInput
                    key={f.id}
                    value={texts[f.id] ?? ''}
                    placeholder={entry.credentialConfigured && entry.maskedKey ? `${t(f.labelKey)} · ${entry.maskedKey}` : t(f.placeholderKey)}
                    onChange={(text) => setTyped((all) => ({ ...all, [entry.id]: { ...(all[entry.id] ?? {}), [f.id]: text } }))}
                    testId={`official-key-${f.id}`}
                  />
                ))}
              </div>
              <UiButton
                size="sm"
                variant="primary"
                className="shrink-0"
                disabled={isChecking}
                data-testid="official-provider-action"
                onClick={() =>
                  void (checkOnly ? checkEntry(row, entry, feedback(entry.id)) : saveAndCheckEntry(row, entry, texts, feedback(entry.id)))
                }
              >
                {isChecking ? <Loader2 size={14} className="animate-spin" /> : null}
                {checkOnly ? t('settings.officialProviderCheckAgain') : t('settings.officialProviderSaveAndCheck')}
              </UiButton>
              <button
                type="button"
                aria-label={t('common.delete')}
                data-tooltip={t('common.delete')}
                className="shrink-0 text-[var(--text-muted)] hover:text-red-500"
                data-testid="official-provider-delete"
                onClick={() => void deleteEntry(row, entry, feedback(entry.id))}
              >
                <Trash2 size={14} />
              </button>
            </div>
            {row.settingFields.map((f) => (
              <label key={f.id} className="flex items-center gap-2 pl-6 text-[length:var(--text-xs)]">
                <span className="w-24 shrink-0 text-[var(--text-secondary)]">{t(f.labelKey)}</span>
                <UiInput
                  className="h-8 text-[length:var(--text-sm)]"
                  value={entry.settings?.[f.id] ?? f.defaultValue ?? ''}
                  placeholder={t(f.placeholderKey)}
                  data-testid={`official-setting-${f.id}`}
                  onChange={(e) =>
                    store().updateProviderApiKeyEntry(row.providerId, entry.id, { settings: { ...(entry.settings ?? {}), [f.id]: e.target.value } })
                  }
                />
              </label>
            ))}
            <ProbeLine row={row} entry={entry} />
            {error ? (
              <div role="alert" className="pl-6 text-[length:var(--text-sm)] text-red-500" data-testid="official-provider-error">
                {t(error, { provider: row.displayName })}
              </div>
            ) : null}
          </div>
        );
      })}
      <UiButton size="sm" variant="ghost" className="self-start" onClick={() => store().addProviderApiKey(row.providerId)}>
        <Plus size={14} />
        {t('settings.addApiKey')}
      </UiButton>
    </section>
  );
}

function CustomTab() {
  const { t } = useTranslation();
  const [tab, setTab] = useState<CustomApiTab>('chat');
  const labels: Record<CustomApiTab, string> = {
    chat: 'settings.customApiTabChat',
    image: 'settings.customApiTabImage',
    video: 'settings.customApiTabVideo',
    audio: 'settings.customApiTabAudio',
  };
  const rows = providersOfTab(tab);
  return (
    <div className="flex flex-col gap-2">
      <div className="flex gap-1" role="tablist">
        {customApiTabs.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={cx(
              'rounded-[var(--ui-radius-md)] px-3 py-1 text-[length:var(--text-sm)]',
              tab === id ? 'bg-[rgb(var(--accent-rgb)/0.15)] text-[var(--accent-primary)]' : 'text-[var(--text-secondary)]',
            )}
            onClick={() => setTab(id)}
          >
            {t(labels[id])}
          </button>
        ))}
      </div>
      {rows.length === 0 ? <div className="py-6 text-center text-[var(--text-muted)]">{t('settings.customApiNoModels')}</div> : null}
      <div className="divide-y divide-[var(--border-soft)]">
        {rows.map((row) => (
          <OfficialProviderPanel key={`${tab}-${row.providerId}`} row={row} />
        ))}
      </div>
    </div>
  );
}

export function ProvidersCategory({ onSave, saved }: { onSave: () => void; saved: boolean }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<'unified' | 'custom'>('unified');
  const typedKeySaves = useRef(new Set<TypedKeySave>()).current;
  const [keysUnsaved, setKeysUnsaved] = useState(false);
  const save = async () => {
    setKeysUnsaved(false);
    const stored = await Promise.all([...typedKeySaves].map((run) => run()));
    onSave();
    setKeysUnsaved(!stored.every(Boolean));
  };
  return (
    <div className="flex flex-col gap-3">
      <div>
        <h2 className="text-lg font-semibold">{t('settings.providers')}</h2>
        <p className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t('settings.providersDesc')}</p>
      </div>
      <div className="flex gap-2 border-b border-[var(--border-soft)]" role="tablist">
        {(['unified', 'custom'] as const).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            data-testid={`providers-tab-${id}`}
            className={cx('-mb-px border-b-2 px-3 py-1.5 text-[length:var(--text-sm)]', tab === id ? 'border-[var(--accent-primary)] text-[var(--accent-primary)]' : 'border-transparent text-[var(--text-secondary)]')}
            onClick={() => setTab(id)}
          >
            {t(id === 'unified' ? 'settings.unifiedApi' : 'settings.customApi')}
          </button>
        ))}
      </div>
      <TypedKeySaves.Provider value={typedKeySaves}>{tab === 'unified' ? <UnifiedTab /> : <CustomTab />}</TypedKeySaves.Provider>
      <SaveFooter onSave={() => void save()} saved={saved} problem={keysUnsaved ? t('settings.typedKeysNotSaved') : undefined} />
    </div>
  );
}
