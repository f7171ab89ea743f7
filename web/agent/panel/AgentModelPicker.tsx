// The agent model of the current thread: a provider group, the group's models
// (those not verified for the agent disabled with their reason), a catalogue
// refresh, the deep-thinking and web-search switches and the focus toggle.
import { Crosshair, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { useChatModelCatalogStore } from '../../generation';
import { useSettingsStore } from '../../settingsStore';
import { translate } from '../../shell/i18n';
import { cx } from '../../shell/ui';
import type { VNextThread } from '../runtime/thread/threadContext';
import { credentialState } from './pageRuntime';
import { agentModelProviderChoices } from '../runtime/model/agentModels';
import { firstEligibleOf, focusTooltip, modelGroupOf, panelKey, pickerEntries, type ModelGroup, type PickerModel } from './panelRules';

export interface AgentModelPickerProps {
  thread: VNextThread;
  busy: boolean;
  focusOn: boolean;
  selectedCount: number;
  onChange: (changes: Partial<VNextThread>) => void;
  onFocusChange: (on: boolean) => void;
}

export function AgentModelPicker({ thread, busy, focusOn, selectedCount, onChange, onFocusChange }: AgentModelPickerProps) {
  const { t } = useTranslation();
  const items = useChatModelCatalogStore((s) => s.items) as PickerModel[];
  const refreshing = useChatModelCatalogStore((s) => s.isRefreshing);
  const refresh = useChatModelCatalogStore((s) => s.refresh);
  // The credential rows decide eligibility; re-render when they change.
  useSettingsStore((s) => s.apiKeys);
  const currentModel = items.find((m) => m.id === thread.model);
  const [group, setGroup] = useState<ModelGroup>(currentModel ? modelGroupOf(currentModel) : 'quorin');
  const entries = pickerEntries(items, group, credentialState);
  const currentListed = entries.some((e) => e.id === thread.model);
  const currentInGroup = currentModel ? modelGroupOf(currentModel) === group : false;
  const switches = { deepThinking: false, webSearchAllowed: false };

  const chooseGroup = (next: ModelGroup) => {
    setGroup(next);
    const first = firstEligibleOf(items, next, credentialState);
    if (first && !busy) onChange({ model: first.id, ...switches });
  };
  const capabilities = currentModel?.capabilities ?? [];
  const toggle = (label: string, on: boolean, flip: () => void, testId: string) => (
    <button type="button" disabled={busy} data-testid={testId} aria-pressed={on} onClick={flip} className={cx('rounded px-1.5 py-0.5', on ? 'bg-[var(--accent-soft)]' : 'hover:bg-[var(--surface-hover)]')}>
      {label}
    </button>
  );

  return (
    <div className="flex flex-wrap items-center gap-1 text-xs" data-testid="agent-model-picker">
      <select
        aria-label={t(`${panelKey}.providerSelectorLabel`)}
        value={group}
        disabled={busy}
        onChange={(e) => chooseGroup(e.target.value as ModelGroup)}
        className="rounded border border-[var(--border-soft)] bg-transparent px-1 py-0.5"
      >
        {agentModelProviderChoices.map((g) => (
          <option key={g} value={g}>
            {t(`chat.modelSource.${g}`)}
          </option>
        ))}
      </select>
      <select
        aria-label={t(`${panelKey}.modelSelectorLabel`)}
        data-testid="agent-model-select"
        value={currentListed || currentInGroup ? thread.model : ''}
        disabled={busy}
        onChange={(e) => onChange({ model: e.target.value, ...switches })}
        className="min-w-0 max-w-[12rem] rounded border border-[var(--border-soft)] bg-transparent px-1 py-0.5"
      >
        {entries.length === 0 ? (
          <option value="" disabled>
            {t('chat.modelAvailability.noVerifiedMainBrainModel')}
          </option>
        ) : null}
        {currentInGroup && !currentListed ? (
          <option value={thread.model} disabled>
            {currentModel?.displayName ?? thread.model}
          </option>
        ) : null}
        {entries.map((entry) => (
          <option key={entry.id} value={entry.id} disabled={!entry.eligible} title={entry.reason ? t(`chat.modelAvailability.reason.${entry.reason}`) : undefined}>
            {entry.label}
          </option>
        ))}
      </select>
      <button
        type="button"
        aria-label={t('chat.modelAvailability.refresh')}
        disabled={refreshing}
        onClick={() => void refresh('manual')}
        className="rounded p-0.5 hover:bg-[var(--surface-hover)]"
      >
        <RefreshCw size={12} className={refreshing ? 'animate-spin' : undefined} />
      </button>
      {capabilities.includes('deep-thinking')
        ? toggle(t('chat.feature.deepThinking'), thread.deepThinking, () => onChange({ deepThinking: !thread.deepThinking }), 'agent-deep-thinking')
        : null}
      {capabilities.includes('web-search')
        ? toggle(t('chat.feature.webSearch'), thread.webSearchAllowed, () => onChange({ webSearchAllowed: !thread.webSearchAllowed }), 'agent-web-search')
        : null}
      <button
        type="button"
        data-testid="agent-focus-toggle"
        aria-pressed={focusOn}
        data-tooltip={focusTooltip(focusOn, selectedCount, translate)}
        onClick={() => onFocusChange(!focusOn)}
        className={cx('flex items-center gap-1 rounded px-1.5 py-0.5', focusOn ? 'bg-[var(--accent-soft)]' : 'hover:bg-[var(--surface-hover)]')}
      >
        <Crosshair size={12} />
        {t(`${panelKey}.focusSelection.toggle`)}
      </button>
    </div>
  );
}
