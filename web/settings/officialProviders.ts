// The official providers the custom tab lists, the page-long check statuses of
// their key entries, and the save, check and delete of one entry: a typed key
// leaves the page only through the credential store's save.
import { create } from 'zustand';

import { useChatModelCatalogStore } from '../generation';
import {
  checkProviderCredential,
  deleteProviderCredential,
  saveProviderCredential,
  type ProviderCredentialCheckResult,
} from '../shell/host';
import { useSettingsStore, type OfficialCredentialProvider, type ProviderKeyEntry } from '../settingsStore';

export type CustomApiTab = 'chat' | 'image' | 'video' | 'audio';
export const customApiTabs: readonly CustomApiTab[] = ['chat', 'image', 'video', 'audio'];

export interface CredentialField {
  id: string;
  labelKey: string;
  placeholderKey: string;
}

export interface SettingField extends CredentialField {
  required: boolean;
  defaultValue?: string;
}

export interface OfficialProviderRow {
  providerId: OfficialCredentialProvider;
  tabs: readonly CustomApiTab[];
  displayName: string;
  descriptionKey: string;
  credentialFields: readonly CredentialField[];
  settingFields: readonly SettingField[];
  consoleUrl: string;
  docsUrl: string;
}

const apiKeyField: CredentialField = { id: 'apiKey', labelKey: 'settings.apiKey', placeholderKey: 'settings.enterApiKey' };
const field = (id: string): CredentialField => ({
  id,
  labelKey: `settings.officialProviderFields.${id}`,
  placeholderKey: `settings.officialProviderFields.${id}Placeholder`,
});

export const officialProviderTable: readonly OfficialProviderRow[] = [
  {
    providerId: 'deepseek',
    tabs: ['chat'],
    displayName: 'DeepSeek',
    descriptionKey: 'settings.officialProviderDescriptions.deepseek',
    credentialFields: [apiKeyField],
    settingFields: [],
    consoleUrl: 'https://platform.deepseek.com/api_keys',
    docsUrl: 'https://api-docs.deepseek.com/',
  },
  {
    providerId: 'zhipu',
    tabs: ['chat'],
    displayName: '智谱 GLM',
    descriptionKey: 'settings.officialProviderDescriptions.zhipu',
    credentialFields: [apiKeyField],
    settingFields: [],
    consoleUrl: 'https://open.bigmodel.cn/usercenter/apikeys',
    docsUrl: 'https://docs.bigmodel.cn/',
  },
  {
    providerId: 'volcengine',
    tabs: ['image', 'video'],
    displayName: '火山方舟',
    descriptionKey: 'settings.officialProviderDescriptions.volcengine',
    credentialFields: [apiKeyField],
    settingFields: [],
    consoleUrl: 'https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey',
    docsUrl: 'https://www.volcengine.com/docs/82379',
  },
  {
    providerId: 'dashscope',
    tabs: ['image', 'video'],
    displayName: '阿里云百炼',
    descriptionKey: 'settings.officialProviderDescriptions.dashscope',
    credentialFields: [apiKeyField],
    settingFields: [
      { ...field('workspaceId'), required: true },
      { ...field('region'), required: true, defaultValue: 'cn-beijing' },
    ],
    consoleUrl: 'https://bailian.console.aliyun.com/?apiKey=1',
    docsUrl: 'https://help.aliyun.com/zh/model-studio/',
  },
  {
    providerId: 'kling',
    tabs: ['video'],
    displayName: '可灵 AI',
    descriptionKey: 'settings.officialProviderDescriptions.kling',
    credentialFields: [field('accessKey'), field('secretKey')],
    settingFields: [],
    consoleUrl: 'https://app.klingai.com/cn/dev/api-key',
    docsUrl: 'https://app.klingai.com/cn/dev/document-api',
  },
];

export const providersOfTab = (tab: CustomApiTab) => officialProviderTable.filter((row) => row.tabs.includes(tab));

// ---- statuses, kept for the life of the page --------------------------------------------------

export const statusKey = (providerId: string, entryId: string) => `${providerId}:${entryId}`;

interface ProviderCredentialStatusState {
  statuses: Record<string, ProviderCredentialCheckResult>;
  checking: Record<string, boolean>;
  setStatus: (key: string, result: ProviderCredentialCheckResult) => void;
  setChecking: (key: string, checking: boolean) => void;
  removeStatus: (key: string) => void;
}

export const useProviderCredentialStatusStore = create<ProviderCredentialStatusState>()((set) => ({
  statuses: {},
  checking: {},
  setStatus: (key, result) => set((s) => ({ statuses: { ...s.statuses, [key]: result } })),
  setChecking: (key, checking) => set((s) => ({ checking: { ...s.checking, [key]: checking } })),
  removeStatus: (key) =>
    set((s) => {
      const statuses = { ...s.statuses };
      const checkingFlags = { ...s.checking };
      delete statuses[key];
      delete checkingFlags[key];
      return { statuses, checking: checkingFlags };
    }),
}));

export type RowStatus = ProviderCredentialCheckResult['state'] | 'checking' | 'untested';

export function rowStatus(entry: ProviderKeyEntry, result: ProviderCredentialCheckResult | undefined, checking: boolean): RowStatus {
  if (checking) return 'checking';
  if (result) return result.state;
  return entry.credentialConfigured ? 'untested' : 'missing';
}

// ---- actions of one entry -----------------------------------------------------------------------

/** What a panel needs to report back to its row. */
export interface EntryFeedback {
  setError: (text: string | null) => void;
  clearTyped: () => void;
}

function applyCheck(row: OfficialProviderRow, entryId: string, result: ProviderCredentialCheckResult): void {
  useProviderCredentialStatusStore.getState().setStatus(statusKey(row.providerId, entryId), result);
  // A check that listed no models leaves no stale list behind (undefined is not saved).
  useSettingsStore.getState().updateProviderApiKeyEntry(row.providerId, entryId, {
    agentToolVerifiedModelIds: result.agentToolProbes.filter((p) => p.state === 'verified').map((p) => p.modelId),
    providerAvailableModelIds: result.modelsChecked ? result.modelIds : undefined,
    providerConnectionState: result.state,
  });
  void useChatModelCatalogStore.getState().refresh('api-key-change');
}

const settingsOf = (entry: ProviderKeyEntry) =>
  entry.settings && Object.keys(entry.settings).length > 0 ? entry.settings : undefined;

/** The settings a check sends: the entry's values, with each field's default where it has none. */
function checkSettings(row: OfficialProviderRow, entry: ProviderKeyEntry): Record<string, string> | undefined {
  if (row.settingFields.length === 0) return settingsOf(entry);
  const settings: Record<string, string> = { ...(entry.settings ?? {}) };
  for (const f of row.settingFields) {
    if (!settings[f.id]?.trim() && f.defaultValue) settings[f.id] = f.defaultValue;
  }
  return settings;
}

async function withChecking(key: string, run: () => Promise<void>): Promise<void> {
  const { setChecking } = useProviderCredentialStatusStore.getState();
  setChecking(key, true);
  try {
    await run();
  } finally {
    useProviderCredentialStatusStore.getState().setChecking(key, false);
  }
}

export async function checkEntry(row: OfficialProviderRow, entry: ProviderKeyEntry, feedback: EntryFeedback): Promise<void> {
  const key = statusKey(row.providerId, entry.id);
  feedback.setError(null);
  await withChecking(key, async () => {
    try {
      applyCheck(row, entry.id, await checkProviderCredential(row.providerId, entry.id, checkSettings(row, entry)));
    } catch {
      feedback.setError('settings.officialProviderCheckFailed');
    }
  });
}

/** The secret of the typed fields: the key itself, or the JSON object of every field in order. */
export function secretOf(row: OfficialProviderRow, typed: Record<string, string>): string {
  const [only] = row.credentialFields;
  if (row.credentialFields.length === 1 && only?.id === 'apiKey') return (typed.apiKey ?? '').trim();
  return JSON.stringify(Object.fromEntries(row.credentialFields.map((f) => [f.id, (typed[f.id] ?? '').trim()])));
}

/** Refuses (with the message key) when a credential field or a required setting is empty. */
export function missingInput(row: OfficialProviderRow, entry: ProviderKeyEntry, typed: Record<string, string>): boolean {
  if (row.credentialFields.some((f) => !(typed[f.id] ?? '').trim())) return true;
  return row.settingFields.some((f) => f.required && !((entry.settings?.[f.id] ?? '').trim() || f.defaultValue?.trim()));
}

/**
 * Saves the typed secret into the credential store, then checks it. `onStored` learns as soon as the save has
 * answered whether the secret is stored (the check may take a while longer).
 */
export async function saveAndCheckEntry(
  row: OfficialProviderRow,
  entry: ProviderKeyEntry,
  typed: Record<string, string>,
  feedback: EntryFeedback,
  onStored: (stored: boolean) => void = () => undefined,
): Promise<void> {
  if (missingInput(row, entry, typed)) {
    feedback.setError('settings.officialProviderKeyRequired');
    onStored(false);
    return;
  }
  const key = statusKey(row.providerId, entry.id);
  feedback.setError(null);
  await withChecking(key, async () => {
    let summary;
    try {
      summary = await saveProviderCredential(row.providerId, entry.id, secretOf(row, typed));
    } catch {
      feedback.setError('settings.officialProviderSaveFailed');
      onStored(false);
      return;
    }
    // Stored now: the entry says so at once, so a later delete removes the secret whatever the check answers.
    useSettingsStore.getState().updateProviderApiKeyEntry(row.providerId, entry.id, {
      key: '',
      credentialConfigured: true,
      maskedKey: summary.maskedKey,
    });
    feedback.clearTyped();
    onStored(true);
    try {
      applyCheck(row, entry.id, await checkProviderCredential(row.providerId, entry.id, checkSettings(row, entry)));
    } catch {
      feedback.setError('settings.officialProviderSaveFailed');
    }
  });
}

/** Save and check, answering once the secret is stored (true) or refused (false). */
export function storeTypedEntry(row: OfficialProviderRow, entry: ProviderKeyEntry, typed: Record<string, string>, feedback: EntryFeedback): Promise<boolean> {
  return new Promise((stored) => void saveAndCheckEntry(row, entry, typed, feedback, stored));
}

/** Whether any credential field of an entry holds typed text. */
export const hasTypedText = (row: OfficialProviderRow, typed: Record<string, string> | undefined) => row.credentialFields.some((f) => (typed?.[f.id] ?? '') !== '');

export async function deleteEntry(row: OfficialProviderRow, entry: ProviderKeyEntry, feedback: EntryFeedback): Promise<void> {
  feedback.setError(null);
  try {
    if (entry.credentialConfigured) await deleteProviderCredential(row.providerId, entry.id);
  } catch {
    feedback.setError('settings.officialProviderDeleteFailed');
    return;
  }
  useSettingsStore.getState().deleteProviderApiKeyEntry(row.providerId, entry.id);
  useProviderCredentialStatusStore.getState().removeStatus(statusKey(row.providerId, entry.id));
  void useChatModelCatalogStore.getState().refresh('api-key-change');
  feedback.clearTyped();
}
