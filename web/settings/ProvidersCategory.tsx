// The providers category of the settings dialog: the platform's keys with its
// balance (unified tab) and one panel per official provider (custom tab), each
// entry saved into the system keyring and checked against its provider.
import { RefreshCw } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { getProvider } from '../generation';
import { balanceFailureText, useBalanceStore } from '../library';
import { openUrl } from '../shell/host';
import { normalizeLanguage } from '../shell/i18n';
import { UiButton, cx } from '../shell/ui';
import { platformLinks } from './links';
import { customApiTabs, providersOfTab, type CustomApiTab } from './officialProviders';
import { OfficialProviderPanel } from './OfficialProviderPanel';
import { PlatformKeyList } from './PlatformKeyList';
import { SaveFooter } from './settingsRows';
import { platformProviderId } from '../settingsStore';
import { TypedKeySaves, type TypedKeySave } from './typedKeySaves';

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
