// The user's settings: provider key entries and the active entry of each,
// interface preferences, the agent's cost limits, update and onboarding flags.
// Persisted under "settings-storage" (version 20) with every `key` written as "":
// provider secrets live in the system credential store, platform keys only in memory.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { readProviderCredential, saveProviderCredential, type ProviderConnectionState } from '../shell/host';
import { persistedStorage } from '../shell/storage/localStore';

export interface ProviderKeyEntry {
  id: string;
  name: string;
  /** Key text, in memory only; always empty for the official providers. */
  key: string;
  /** A secret is stored in the credential store for this entry. */
  credentialConfigured?: boolean;
  maskedKey?: string;
  settings?: Record<string, string>;
  agentToolVerifiedModelIds?: string[];
  /** Absent when the last check did not list models. */
  providerAvailableModelIds?: string[];
  providerConnectionState?: ProviderConnectionState;
}

export type UiRadiusPreset = 'none' | 'default' | 'large';
export type EdgeRoutingMode = 'straight' | 'orthogonal' | 'smartOrthogonal' | 'spline';

export const platformProviderId = 'quorin';
export const officialCredentialProviders = ['deepseek', 'zhipu', 'volcengine', 'dashscope', 'kling'] as const;
export type OfficialCredentialProvider = (typeof officialCredentialProviders)[number];

export function isOfficialCredentialProvider(providerId: string): providerId is OfficialCredentialProvider {
  return (officialCredentialProviders as readonly string[]).includes(providerId);
}

export const settingsStorageKey = 'settings-storage';
export const settingsVersion = 20;
/** A node's download menu offers at most this many folders. */
export const maxDownloadPresetPaths = 8;
const defaultNanoBananaProModel = 'nano-banana-pro';
const fallbackColor = '#00BFFF';
const edgeRoutingModes: readonly EdgeRoutingMode[] = ['straight', 'orthogonal', 'smartOrthogonal', 'spline'];
const radiusPresets: readonly UiRadiusPreset[] = ['none', 'default', 'large'];

export interface SettingsValues {
  isHydrated: boolean;
  apiKeys: Record<string, ProviderKeyEntry[]>;
  activeApiKeyId: Record<string, string | undefined>;
  grsaiNanoBananaProModel: string;
  hideProviderGuidePopover: boolean;
  downloadPresetPaths: string[];
  localStoragePath: string;
  useUploadFilenameAsNodeTitle: boolean;
  storyboardGenKeepStyleConsistent: boolean;
  storyboardGenDisableTextInImage: boolean;
  storyboardGenAutoInferEmptyFrame: boolean;
  ignoreAtTagWhenCopyingAndGenerating: boolean;
  showNodePrice: boolean;
  showConsumptionOverlay: boolean;
  snapNodesToGridOnDragEnd: boolean;
  showExperimentalAgentLibraries: boolean;
  agentAutoApprovePaidGeneration: boolean;
  /** CNY; null is no limit. */
  agentMaxSingleGenerationCost: number | null;
  agentMaxCumulativeGenerationCost: number | null;
  uiRadiusPreset: UiRadiusPreset;
  themeTonePreset: string;
  accentColor: string;
  nodeSelectionColor: string;
  /** Read by the canvas: "straight", "orthogonal", "smartOrthogonal" or "spline". */
  zezazeEdgeRoutingMode: EdgeRoutingMode;
  autoCheckAppUpdateOnLaunch: boolean;
  enableUpdateDialog: boolean;
  onboardingCompleted: boolean;
}

type Setters = {
  [K in Exclude<keyof SettingsValues, 'isHydrated' | 'apiKeys' | 'activeApiKeyId'> as `set${Capitalize<K>}`]: (
    value: SettingsValues[K] | unknown,
  ) => void;
};

export interface SettingsState extends SettingsValues, Setters {
  addProviderApiKey: (providerId: string, name?: string, key?: string) => void;
  updateProviderApiKeyEntry: (providerId: string, entryId: string, changes: Partial<ProviderKeyEntry>) => void;
  deleteProviderApiKeyEntry: (providerId: string, entryId: string) => void;
  setActiveProviderApiKey: (providerId: string, entryId: string) => void;
  reorderProviderApiKeys: (providerId: string, entries: ProviderKeyEntry[]) => void;
}

// ---- normalisation ----------------------------------------------------------------

export function normalizeColor(value: unknown): string {
  const text = typeof value === 'string' ? value.trim() : '';
  const match = /^#?([0-9a-fA-F]{6})$/.exec(text);
  return match ? `#${match[1]!.toUpperCase()}` : fallbackColor;
}

export function normalizeDownloadPresetPaths(value: unknown): string[] {
  const paths: string[] = [];
  for (const item of Array.isArray(value) ? value : []) {
    const path = typeof item === 'string' ? item.trim() : '';
    if (path && !paths.includes(path)) paths.push(path);
    if (paths.length === maxDownloadPresetPaths) break;
  }
  return paths;
}

export function normalizeCostLimit(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;
}

export function normalizeNanoBananaProModel(value: unknown): string {
  const text = typeof value === 'string' ? value.trim().toLowerCase() : '';
  return text === defaultNanoBananaProModel || text.startsWith(`${defaultNanoBananaProModel}-`) ? text : defaultNanoBananaProModel;
}

export function normalizeEdgeRoutingMode(value: unknown): EdgeRoutingMode {
  return edgeRoutingModes.includes(value as EdgeRoutingMode) ? (value as EdgeRoutingMode) : 'spline';
}

function normalizeRadius(value: unknown): UiRadiusPreset {
  return radiusPresets.includes(value as UiRadiusPreset) ? (value as UiRadiusPreset) : 'default';
}

const asBoolean = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);
const asText = (value: unknown) => (typeof value === 'string' ? value : '');

/** Where media go until the host reports its storage root, by the web view's platform. */
export function defaultLocalStoragePath(platform: string | undefined = readPlatform()): string {
  if (platform === undefined) return '/Documents/Vellumora Vurevo';
  const lower = platform.toLowerCase();
  if (lower.includes('win')) return 'C:\\Users\\Default\\Documents\\Vellumora Vurevo';
  if (lower.includes('mac')) return '/Users/default/Documents/Vellumora Vurevo';
  return '/home/default/Documents/Vellumora Vurevo';
}

function readPlatform(): string | undefined {
  try {
    return typeof navigator !== 'undefined' && typeof navigator.platform === 'string' ? navigator.platform : undefined;
  } catch {
    // the browser hides its platform
    return undefined;
  }
}

export function defaultSettingsValues(): SettingsValues {
  return {
    isHydrated: false,
    apiKeys: {},
    activeApiKeyId: {},
    grsaiNanoBananaProModel: defaultNanoBananaProModel,
    hideProviderGuidePopover: false,
    downloadPresetPaths: [],
    localStoragePath: defaultLocalStoragePath(),
    useUploadFilenameAsNodeTitle: true,
    storyboardGenKeepStyleConsistent: true,
    storyboardGenDisableTextInImage: true,
    storyboardGenAutoInferEmptyFrame: true,
    ignoreAtTagWhenCopyingAndGenerating: true,
    showNodePrice: true,
    showConsumptionOverlay: true,
    snapNodesToGridOnDragEnd: true,
    showExperimentalAgentLibraries: false,
    agentAutoApprovePaidGeneration: false,
    agentMaxSingleGenerationCost: null,
    agentMaxCumulativeGenerationCost: null,
    uiRadiusPreset: 'default',
    themeTonePreset: 'neutral',
    accentColor: '#8b5cf6',
    nodeSelectionColor: '#3b82f6',
    zezazeEdgeRoutingMode: 'spline',
    autoCheckAppUpdateOnLaunch: true,
    enableUpdateDialog: true,
    onboardingCompleted: false,
  };
}

/** How each setter turns what it is given into the stored value. */
const normalizers: { [K in keyof Setters as K extends `set${infer F}` ? Uncapitalize<F> : never]: (value: unknown) => unknown } = {
  grsaiNanoBananaProModel: normalizeNanoBananaProModel,
  hideProviderGuidePopover: (v) => asBoolean(v, false),
  downloadPresetPaths: normalizeDownloadPresetPaths,
  localStoragePath: (v) => asText(v).trim(),
  useUploadFilenameAsNodeTitle: (v) => asBoolean(v, true),
  storyboardGenKeepStyleConsistent: (v) => asBoolean(v, true),
  storyboardGenDisableTextInImage: (v) => asBoolean(v, true),
  storyboardGenAutoInferEmptyFrame: (v) => asBoolean(v, true),
  ignoreAtTagWhenCopyingAndGenerating: (v) => asBoolean(v, true),
  showNodePrice: (v) => asBoolean(v, true),
  showConsumptionOverlay: (v) => asBoolean(v, true),
  snapNodesToGridOnDragEnd: (v) => asBoolean(v, true),
  showExperimentalAgentLibraries: (v) => asBoolean(v, false),
  agentAutoApprovePaidGeneration: (v) => asBoolean(v, false),
  agentMaxSingleGenerationCost: normalizeCostLimit,
  agentMaxCumulativeGenerationCost: normalizeCostLimit,
  uiRadiusPreset: normalizeRadius,
  themeTonePreset: (v) => asText(v) || 'neutral',
  accentColor: normalizeColor,
  nodeSelectionColor: normalizeColor,
  zezazeEdgeRoutingMode: normalizeEdgeRoutingMode,
  autoCheckAppUpdateOnLaunch: (v) => asBoolean(v, true),
  enableUpdateDialog: (v) => asBoolean(v, true),
  onboardingCompleted: (v) => asBoolean(v, false),
};

// ---- old key texts ------------------------------------------------------------------

const wrappedKeyPrefix = 'enc:v1:';

/** A saved key text as written: plain, or "enc:v1:" + Base64 of the percent-escaped UTF-8 text; "" when it cannot be read. */
export function unwrapStoredApiKey(value: string): string {
  if (!value.startsWith(wrappedKeyPrefix)) return value;
  try {
    return decodeURIComponent(atob(value.slice(wrappedKeyPrefix.length)));
  } catch {
    // a corrupt wrapped key reads as no key
    return '';
  }
}

/** Saved key texts still waiting to move to the credential store, by provider and entry id; written back unchanged. */
const pendingKeyTexts = new Map<string, string>();
const pendingId = (providerId: string, entryId: string) => `${providerId}\u0000${entryId}`;

/** Store answers that mean the text can never be stored; anything else is tried again at the next start. */
const refusedForGood = [
  'Provider credential has an invalid length',
  'Provider is not enabled for custom credentials',
  'is invalid',
  'contains unsupported characters',
];
const isPermanentRefusal = (error: unknown) => refusedForGood.some((text) => String(error).includes(text));

// ---- migration of older records -------------------------------------------------------

const legacyPlatformId = 'nembra';

function legacyEntry(text: string): ProviderKeyEntry {
  return { id: 'key-1', name: '', key: text };
}

export function normalizeLegacyApiKeys(value: unknown): Record<string, ProviderKeyEntry[]> {
  const out: Record<string, ProviderKeyEntry[]> = {};
  if (!value || typeof value !== 'object' || Array.isArray(value)) return out;
  const stored: [string, unknown][] = Object.entries(value);
  for (const [rawId, item] of stored) {
    let providerId = rawId.trim();
    if (!providerId) continue;
    if (providerId === legacyPlatformId) providerId = platformProviderId;
    if (typeof item === 'string') {
      const text = item.trim();
      if (text) out[providerId] = [legacyEntry(text)];
      else delete out[providerId];
    } else if (Array.isArray(item)) {
      out[providerId] = item;
    }
  }
  return out;
}

/** One path from every older version to this one. */
export function migrateSettings(persisted: unknown): Record<string, unknown> {
  const old: Record<string, unknown> = persisted && typeof persisted === 'object' ? { ...persisted } : {};
  delete old.chatNodeContextEnabled;
  const apiKeys = normalizeLegacyApiKeys(old.apiKeys);
  if (Object.keys(apiKeys).length > 0) {
    old.apiKeys = apiKeys;
  } else {
    old.apiKeys = typeof old.apiKey === 'string' ? { ppio: [legacyEntry(old.apiKey.trim())] } : {};
  }
  delete old.apiKey;
  const defaultsWhenMissing: Record<string, boolean> = {
    ignoreAtTagWhenCopyingAndGenerating: true,
    hideProviderGuidePopover: false,
    autoCheckAppUpdateOnLaunch: true,
    enableUpdateDialog: true,
    storyboardGenAutoInferEmptyFrame: true,
    showNodePrice: true,
    showConsumptionOverlay: true,
    showExperimentalAgentLibraries: false,
    agentAutoApprovePaidGeneration: false,
  };
  for (const [field, fallback] of Object.entries(defaultsWhenMissing)) {
    if (old[field] === undefined || old[field] === null) old[field] = fallback;
  }
  old.grsaiNanoBananaProModel = normalizeNanoBananaProModel(old.grsaiNanoBananaProModel);
  old.zezazeEdgeRoutingMode = normalizeEdgeRoutingMode(old.zezazeEdgeRoutingMode);
  old.agentMaxSingleGenerationCost = normalizeCostLimit(old.agentMaxSingleGenerationCost);
  old.agentMaxCumulativeGenerationCost = normalizeCostLimit(old.agentMaxCumulativeGenerationCost);
  // A user coming from an older version has seen the application before.
  old.onboardingCompleted = true;
  old.isHydrated = true;
  return old;
}

// ---- the store ------------------------------------------------------------------------------

const newEntryId = () => `key-${Date.now()}`;
const trimmedKey = (entry: ProviderKeyEntry): ProviderKeyEntry => ({ ...entry, key: (entry.key ?? '').trim() });

function capitalize(field: string): string {
  return field.charAt(0).toUpperCase() + field.slice(1);
}

/** The saved form: every `key` empty, except old texts still waiting to move. */
function savedApiKeys(apiKeys: Record<string, ProviderKeyEntry[]>): Record<string, ProviderKeyEntry[]> {
  const out: Record<string, ProviderKeyEntry[]> = {};
  for (const [providerId, entries] of Object.entries(apiKeys)) {
    out[providerId] = (Array.isArray(entries) ? entries : []).map((entry) => ({
      ...entry,
      key: pendingKeyTexts.get(pendingId(providerId, entry.id)) ?? '',
    }));
  }
  return out;
}

/** Restored entries keep no key text in memory; a saved text waits to be moved. */
function restoredApiKeys(value: unknown): Record<string, ProviderKeyEntry[]> {
  const out: Record<string, ProviderKeyEntry[]> = {};
  pendingKeyTexts.clear();
  if (!value || typeof value !== 'object') return out;
  const stored: [string, unknown][] = Object.entries(value);
  for (const [providerId, entries] of stored) {
    if (!Array.isArray(entries)) continue;
    out[providerId] = entries
      .filter((e): e is ProviderKeyEntry => !!e && typeof e === 'object' && typeof (e as ProviderKeyEntry).id === 'string')
      .map((entry) => {
        const raw = typeof entry.key === 'string' ? entry.key : '';
        if (raw) pendingKeyTexts.set(pendingId(providerId, entry.id), raw);
        return { ...entry, name: typeof entry.name === 'string' ? entry.name : '', key: '' };
      });
  }
  return out;
}

export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => {
      // Object.fromEntries cannot name the keys it makes: the normalizers' table lists every field of Setters.
      const setters = Object.fromEntries(
        Object.entries(normalizers).map(([field, normalize]) => [
          `set${capitalize(field)}`,
          (value: unknown) => set({ [field]: normalize(value) } as Partial<SettingsState>),
        ]),
      ) as Setters;
      const updateEntries = (providerId: string, change: (entries: ProviderKeyEntry[]) => ProviderKeyEntry[]) =>
        set((s) => ({ apiKeys: { ...s.apiKeys, [providerId]: change(s.apiKeys[providerId] ?? []) } }));
      return {
        ...defaultSettingsValues(),
        ...setters,
        addProviderApiKey: (providerId, name = '', key = '') =>
          updateEntries(providerId, (entries) => [...entries, { id: newEntryId(), name, key: key.trim() }]),
        updateProviderApiKeyEntry: (providerId, entryId, changes) =>
          updateEntries(providerId, (entries) =>
            entries.map((entry) => {
              if (entry.id !== entryId) return entry;
              const next = { ...entry, ...changes };
              if (typeof changes.key === 'string') next.key = changes.key.trim();
              return next;
            }),
          ),
        deleteProviderApiKeyEntry: (providerId, entryId) => {
          pendingKeyTexts.delete(pendingId(providerId, entryId));
          set((s) => {
            const apiKeys = { ...s.apiKeys, [providerId]: (s.apiKeys[providerId] ?? []).filter((e) => e.id !== entryId) };
            // The radio button shows the first entry once the active one is gone; the lookups follow it.
            if (s.activeApiKeyId[providerId] !== entryId) return { apiKeys };
            const activeApiKeyId = { ...s.activeApiKeyId };
            delete activeApiKeyId[providerId];
            return { apiKeys, activeApiKeyId };
          });
        },
        setActiveProviderApiKey: (providerId, entryId) =>
          set((s) => ({ activeApiKeyId: { ...s.activeApiKeyId, [providerId]: entryId } })),
        reorderProviderApiKeys: (providerId, entries) => updateEntries(providerId, () => entries.map(trimmedKey)),
      };
    },
    {
      name: settingsStorageKey,
      version: settingsVersion,
      storage: persistedStorage,
      partialize: (s) => {
        const saved: Record<string, unknown> = {};
        for (const [field, value] of Object.entries(s)) {
          if (typeof value !== 'function' && field !== 'isHydrated') saved[field] = value;
        }
        saved.apiKeys = savedApiKeys(s.apiKeys);
        return saved as Partial<SettingsState>;
      },
      // A stored record of an older version, made whole field by field: `merge` reads it as the current form.
      migrate: (persisted) => migrateSettings(persisted) as Partial<SettingsState>,
      merge: (persisted, current) => {
        const restored = (persisted && typeof persisted === 'object' ? persisted : {}) as Partial<SettingsState>;
        const merged = { ...current, ...restored } as SettingsState;
        merged.apiKeys = restoredApiKeys(restored.apiKeys ?? {});
        merged.activeApiKeyId = restored.activeApiKeyId && typeof restored.activeApiKeyId === 'object' ? restored.activeApiKeyId : {};
        return merged;
      },
    },
  ),
);

// ---- after restoring: move old texts, then load the platform's keys -------------------------------

function patchEntry(providerId: string, entryId: string, change: (entry: ProviderKeyEntry) => ProviderKeyEntry): void {
  const { apiKeys } = useSettingsStore.getState();
  const entries = apiKeys[providerId];
  // An entry deleted in the meantime stays deleted.
  if (!entries?.some((e) => e.id === entryId)) return;
  useSettingsStore.setState({ apiKeys: { ...apiKeys, [providerId]: entries.map((e) => (e.id === entryId ? change(e) : e)) } });
}

async function moveOldKeyTexts(): Promise<void> {
  const moves: Promise<void>[] = [];
  for (const [id, raw] of [...pendingKeyTexts]) {
    const [providerId, entryId] = id.split('\u0000') as [string, string];
    const text = unwrapStoredApiKey(raw).trim();
    if (!text || (providerId !== platformProviderId && !isOfficialCredentialProvider(providerId))) {
      pendingKeyTexts.delete(id);
      continue;
    }
    moves.push(
      saveProviderCredential(providerId, entryId, text).then(
        (summary) => {
          pendingKeyTexts.delete(id);
          patchEntry(providerId, entryId, (entry) => ({
            ...entry,
            credentialConfigured: true,
            maskedKey: summary.maskedKey,
            key: providerId === platformProviderId ? text : '',
          }));
        },
        (error: unknown) => {
          if (isPermanentRefusal(error)) pendingKeyTexts.delete(id);
        },
      ),
    );
  }
  await Promise.all(moves);
  // Write the record again: moved texts leave it, refused ones too.
  useSettingsStore.setState({});
}

async function loadPlatformKeys(): Promise<void> {
  const entries = useSettingsStore.getState().apiKeys[platformProviderId] ?? [];
  await Promise.all(
    entries
      .filter((entry) => entry.credentialConfigured && !entry.key)
      .map((entry) =>
        readProviderCredential(platformProviderId, entry.id).then(
          (key) => patchEntry(platformProviderId, entry.id, (e) => ({ ...e, key })),
          (error: unknown) => {
            if (String(error) !== 'credential-not-found') return;
            patchEntry(platformProviderId, entry.id, (e) => {
              const { credentialConfigured: _c, maskedKey: _m, ...rest } = e;
              return rest;
            });
          },
        ),
      ),
  );
}

let keysReady: Promise<void> = Promise.resolve();

/** Settles once old key texts have moved and the platform's keys are loaded. */
export function settingsKeysReady(): Promise<void> {
  return keysReady;
}

function afterHydration(): void {
  useSettingsStore.setState({ isHydrated: true });
  keysReady = moveOldKeyTexts().then(loadPlatformKeys);
}

if (useSettingsStore.persist.hasHydrated()) afterHydration();
useSettingsStore.persist.onFinishHydration(afterHydration);

// ---- lookups used by other features ------------------------------------------------------------

export type ResolvedProviderCredential =
  | { providerId: string; configured: false }
  | {
      providerId: string;
      configured: boolean;
      credentialId?: string;
      settings?: Record<string, string>;
      agentToolVerifiedModelIds?: string[];
      providerAvailableModelIds?: string[];
      providerConnectionState?: ProviderConnectionState;
    }
  | { providerId: string; configured: boolean; apiKey?: string; settings?: Record<string, string> };

type ApiKeyMap = Record<string, ProviderKeyEntry[] | undefined>;

/** The active entry, or the first when the provider has none; an active id that names no entry finds none. */
export function selectedEntry(
  providerId: string,
  apiKeys: ApiKeyMap,
  activeApiKeyId: Record<string, string | undefined>,
): ProviderKeyEntry | undefined {
  const entries = apiKeys[providerId];
  if (!Array.isArray(entries) || entries.length === 0) return undefined;
  const active = activeApiKeyId[providerId];
  return active === undefined ? entries[0] : entries.find((e) => e.id === active);
}

export function resolveProviderCredential(
  providerId: string,
  apiKeys: ApiKeyMap,
  activeApiKeyId: Record<string, string | undefined>,
): ResolvedProviderCredential {
  const entry = selectedEntry(providerId, apiKeys, activeApiKeyId);
  if (!entry) return { providerId, configured: false };
  if (isOfficialCredentialProvider(providerId)) {
    const configured = entry.credentialConfigured === true;
    return {
      providerId,
      configured,
      ...(configured ? { credentialId: entry.id } : {}),
      settings: entry.settings,
      agentToolVerifiedModelIds: entry.agentToolVerifiedModelIds,
      providerAvailableModelIds: entry.providerAvailableModelIds,
      providerConnectionState: entry.providerConnectionState,
    };
  }
  const apiKey = (entry.key ?? '').trim();
  return { providerId, configured: apiKey !== '', ...(apiKey ? { apiKey } : {}), settings: entry.settings };
}

export function getProviderApiKey(apiKeys: ApiKeyMap, providerId: string, activeApiKeyId: Record<string, string | undefined>): string | null {
  const entry = selectedEntry(providerId, apiKeys, activeApiKeyId);
  return entry ? (entry.key ?? '').trim() : null;
}

/** Key entries of the given providers (all when none) that hold a key or are stored in the credential store. */
export function countConfiguredApiKeys(apiKeys: ApiKeyMap, providerIds?: readonly string[]): number {
  const ids = providerIds?.length ? providerIds : Object.keys(apiKeys);
  let count = 0;
  for (const id of ids) {
    const entries = apiKeys[id];
    for (const entry of Array.isArray(entries) ? entries : []) {
      if ('key' in entry && ((entry.key ?? '').trim() || entry.credentialConfigured === true)) count += 1;
    }
  }
  return count;
}

/** The active platform key for the platform's own commands; "" when there is none. */
export function getActivePlatformApiKey(): string {
  const { apiKeys, activeApiKeyId } = useSettingsStore.getState();
  const stored = apiKeys[platformProviderId] as unknown;
  if (typeof stored === 'string') return stored;
  const entries = Array.isArray(stored) ? (stored as ProviderKeyEntry[]) : [];
  const active = entries.find((e) => e.id === activeApiKeyId[platformProviderId]);
  if (active && typeof active.key === 'string') return active.key;
  return entries[0]?.key ?? '';
}
