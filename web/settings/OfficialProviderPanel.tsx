// One official provider's panel in the custom tab of the providers category:
// its entries, each with a status, a name, its credential fields (saved into the
// system keyring and checked against the provider) and its settings.
import { Loader2, Plus, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { registeredModelNames } from '../generation';
import { openUrl } from '../shell/host';
import { UiButton, UiInput, UiRadio, cx } from '../shell/ui';
import {
  checkEntry,
  deleteEntry,
  hasTypedText,
  rowStatus,
  saveAndCheckEntry,
  statusKey,
  useProviderCredentialStatusStore,
  type EntryFeedback,
  type OfficialProviderRow,
  type RowStatus,
} from './officialProviders';
import { SecretInput } from './SecretInput';
import { useSettingsStore, type ProviderKeyEntry } from '../settingsStore';
import { useOfficialProviderEntries } from './useOfficialProviderEntries';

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

const store = useSettingsStore.getState;

interface EntryRowProps {
  row: OfficialProviderRow;
  entry: ProviderKeyEntry;
  checked: boolean;
  texts: Record<string, string>;
  error: string | null | undefined;
  feedback: EntryFeedback;
  onType: (fieldId: string, text: string) => void;
}

function OfficialProviderEntryRow({ row, entry, checked, texts, error, feedback, onType }: EntryRowProps) {
  const { t } = useTranslation();
  const key = statusKey(row.providerId, entry.id);
  const result = useProviderCredentialStatusStore((s) => s.statuses[key]);
  const isChecking = useProviderCredentialStatusStore((s) => s.checking[key] === true);
  const status = rowStatus(entry, result, isChecking);
  const checkOnly = entry.credentialConfigured === true && !hasTypedText(row, texts);
  const statusText = t(`settings.officialProviderStatus.${status}`);
  return (
    <div className="flex flex-col gap-1.5" data-testid="official-provider-row">
      <div className="flex items-center gap-2">
        {/* Room for the common statuses on one or two lines; a longer one is clamped, and the tooltip has it whole. */}
        <label className="flex w-28 shrink-0 items-center gap-1.5" data-tooltip={statusText}>
          <UiRadio
            name={`${row.providerId}-api-key`}
            checked={checked}
            onChange={() => {
              store().setActiveProviderApiKey(row.providerId, entry.id);
              if (entry.credentialConfigured) void checkEntry(row, entry, feedback);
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
              onChange={(text) => onType(f.id, text)}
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
          onClick={() => void (checkOnly ? checkEntry(row, entry, feedback) : saveAndCheckEntry(row, entry, texts, feedback))}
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
          onClick={() => void deleteEntry(row, entry, feedback)}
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
            onChange={(e) => store().updateProviderApiKeyEntry(row.providerId, entry.id, { settings: { ...(entry.settings ?? {}), [f.id]: e.target.value } })}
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
}

export function OfficialProviderPanel({ row }: { row: OfficialProviderRow }) {
  const { t } = useTranslation();
  const { entries, selected, typed, errors, feedback, setTypedField } = useOfficialProviderEntries(row);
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
      {entries.map((entry, index) => (
        <OfficialProviderEntryRow
          key={entry.id}
          row={row}
          entry={entry}
          checked={selected?.id === entry.id || (!selected && index === 0)}
          texts={typed[entry.id] ?? {}}
          error={errors[entry.id]}
          feedback={feedback(entry.id)}
          onType={(fieldId, text) => setTypedField(entry.id, fieldId, text)}
        />
      ))}
      <UiButton size="sm" variant="ghost" className="self-start" onClick={() => store().addProviderApiKey(row.providerId)}>
        <Plus size={14} />
        {t('settings.addApiKey')}
      </UiButton>
    </section>
  );
}
