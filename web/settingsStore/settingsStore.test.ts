// The settings store through its real persistence: setters' normalisation, the
// saved record, migration of older records, the move of old key texts into the
// credential store and the platform keys read back at start.
import { beforeEach, describe, expect, it } from 'vitest';

import { backgroundPolicyRefused, installTestHost } from '../test/host';
import {
  countConfiguredApiKeys,
  defaultSettingsValues,
  getActivePlatformApiKey,
  getProviderApiKey,
  resolveProviderCredential,
  settingsKeysReady,
  settingsStorageKey,
  unwrapStoredApiKey,
  useSettingsStore,
  type ProviderKeyEntry,
} from './settingsStore';

const bullets = '\u2022'.repeat(8);
const saved = () => JSON.parse(localStorage.getItem(settingsStorageKey) ?? 'null') as { state: Record<string, unknown>; version: number };
const savedKeys = () => saved().state.apiKeys as Record<string, ProviderKeyEntry[]>;
const wrap = (text: string) => `enc:v1:${btoa(encodeURIComponent(text))}`;

async function restore(record: unknown): Promise<void> {
  localStorage.setItem(settingsStorageKey, JSON.stringify(record));
  await useSettingsStore.persist.rehydrate();
  await settingsKeysReady();
}

beforeEach(() => {
  useSettingsStore.setState(defaultSettingsValues());
});

describe('setters', () => {
  it('normalise what they are given', () => {
    const s = useSettingsStore.getState();
    const cases: [() => void, keyof ReturnType<typeof useSettingsStore.getState>, unknown][] = [
      [() => s.setAccentColor('abc'), 'accentColor', '#00BFFF'],
      [() => s.setAccentColor(' a1b2c3 '), 'accentColor', '#A1B2C3'],
      [() => s.setNodeSelectionColor('#12345g'), 'nodeSelectionColor', '#00BFFF'],
      [() => s.setAgentMaxSingleGenerationCost(-1), 'agentMaxSingleGenerationCost', null],
      [() => s.setAgentMaxSingleGenerationCost('3'), 'agentMaxSingleGenerationCost', null],
      [() => s.setAgentMaxSingleGenerationCost(0), 'agentMaxSingleGenerationCost', 0],
      [() => s.setAgentMaxCumulativeGenerationCost(Number.POSITIVE_INFINITY), 'agentMaxCumulativeGenerationCost', null],
      [() => s.setZezazeEdgeRoutingMode('curvy'), 'zezazeEdgeRoutingMode', 'spline'],
      [() => s.setZezazeEdgeRoutingMode('smartOrthogonal'), 'zezazeEdgeRoutingMode', 'smartOrthogonal'],
      [() => s.setGrsaiNanoBananaProModel(' Nano-Banana-Pro-2K '), 'grsaiNanoBananaProModel', 'nano-banana-pro-2k'],
      [() => s.setGrsaiNanoBananaProModel('nano-banana'), 'grsaiNanoBananaProModel', 'nano-banana-pro'],
      [() => s.setLocalStoragePath('  /data/media  '), 'localStoragePath', '/data/media'],
    ];
    for (const [run, field, want] of cases) {
      run();
      expect(useSettingsStore.getState()[field], String(field)).toEqual(want);
    }
    s.setDownloadPresetPaths([' /a ', '/b', '', '/a', '/c', '/d', '/e', '/f', '/g', '/h', '/i']);
    expect(useSettingsStore.getState().downloadPresetPaths).toEqual(['/a', '/b', '/c', '/d', '/e', '/f', '/g', '/h']);
  });

  it('write the record with version 20 and no key text', () => {
    const s = useSettingsStore.getState();
    s.addProviderApiKey('quorin', 'main', '  platform-key-1234  ');
    const entry = useSettingsStore.getState().apiKeys.quorin![0]!;
    expect(entry.key).toBe('platform-key-1234');
    expect(entry.id).toMatch(/^key-\d+$/);
    s.updateProviderApiKeyEntry('quorin', entry.id, { key: ' other ', name: 'renamed' });
    s.updateProviderApiKeyEntry('quorin', 'nobody', { name: 'x' });
    expect(useSettingsStore.getState().apiKeys.quorin).toEqual([{ id: entry.id, name: 'renamed', key: 'other' }]);
    expect(saved().version).toBe(20);
    expect(savedKeys().quorin![0]!.key).toBe('');
    expect(saved().state.isHydrated).toBeUndefined();
    expect(localStorage.getItem(settingsStorageKey)).not.toContain('other');
  });
});

describe('restoring', () => {
  it('starts from the defaults with onboarding not done', async () => {
    await restore({ state: {}, version: 20 });
    const s = useSettingsStore.getState();
    expect(s.isHydrated).toBe(true);
    expect(s.onboardingCompleted).toBe(false);
    expect(s.accentColor).toBe('#8b5cf6');
    expect(s.localStoragePath).toMatch(/Documents[/\\]Vellumora Vurevo$/);
  });

  it('migrates every older version', async () => {
    await restore({
      version: 7,
      state: {
        chatNodeContextEnabled: true,
        apiKeys: { ' nembra ': [{ id: 'key-9', name: 'old', key: '' }], deepseek: '   ', ppio: 'ppio-text-key', zhipu: 42 },
        zezazeEdgeRoutingMode: 'weird',
        agentMaxSingleGenerationCost: -5,
        showNodePrice: null,
        onboardingCompleted: false,
      },
    });
    const s = useSettingsStore.getState();
    expect(s.onboardingCompleted).toBe(true);
    expect(Object.keys(s.apiKeys).sort()).toEqual(['ppio', 'quorin']);
    expect(s.apiKeys.quorin).toEqual([{ id: 'key-9', name: 'old', key: '' }]);
    expect(s.apiKeys.ppio).toEqual([{ id: 'key-1', name: '', key: '' }]); // other providers' texts are dropped
    expect(s.zezazeEdgeRoutingMode).toBe('spline');
    expect(s.agentMaxSingleGenerationCost).toBeNull();
    expect(s.showNodePrice).toBe(true);
    expect('chatNodeContextEnabled' in saved().state).toBe(false);
    expect(savedKeys().ppio![0]!.key).toBe('');

    // Only a text apiKey: one "ppio" entry without key text.
    await restore({ version: 3, state: { apiKey: ' legacy ' } });
    expect(useSettingsStore.getState().apiKeys).toEqual({ ppio: [{ id: 'key-1', name: '', key: '' }] });
    expect('apiKey' in saved().state).toBe(false);
  });

  it('moves old key texts into the credential store once', async () => {
    const host = installTestHost({ refusedUnlessHandled: backgroundPolicyRefused });
    host.on('save_provider_credential', ({ providerId, credentialId, secret }) => {
      const text = String(secret);
      if (text === 'short') throw 'Provider credential has an invalid length';
      if (providerId === 'zhipu') throw 'credential-store-unavailable:no bus';
      return { providerId, credentialId, maskedKey: bullets + text.slice(-4) };
    });
    await restore({
      version: 20,
      state: {
        apiKeys: {
          quorin: [{ id: 'key-1', name: '', key: wrap('平台-key-5678') }],
          deepseek: [{ id: 'key-2', name: '', key: ' sk-deepseek-0001 ' }],
          zhipu: [{ id: 'key-3', name: '', key: 'zhipu-text-9999' }],
          kling: [{ id: 'key-4', name: '', key: 'short' }],
          ppio: [{ id: 'key-5', name: '', key: 'ppio-dropped' }],
          volcengine: [{ id: 'key-6', name: '', key: 'enc:v1:%%%' }],
        },
      },
    });
    const s = useSettingsStore.getState();
    expect(s.apiKeys.quorin![0]).toMatchObject({ key: '平台-key-5678', credentialConfigured: true, maskedKey: `${bullets}5678` });
    expect(s.apiKeys.deepseek![0]).toMatchObject({ key: '', credentialConfigured: true, maskedKey: `${bullets}0001` });
    expect(s.apiKeys.zhipu![0]!.credentialConfigured).toBeUndefined();
    expect(host.calls.filter((c) => c.cmd === 'save_provider_credential').map((c) => c.args.secret)).toEqual([
      '平台-key-5678',
      'sk-deepseek-0001',
      'zhipu-text-9999',
      'short',
    ]);
    // Moved and refused texts leave the record; the one the store could not take waits for the next start.
    const keys = savedKeys();
    expect(Object.entries(keys).map(([p, [e]]) => [p, e!.key])).toEqual([
      ['quorin', ''],
      ['deepseek', ''],
      ['zhipu', 'zhipu-text-9999'],
      ['kling', ''],
      ['ppio', ''],
      ['volcengine', ''],
    ]);
    expect(unwrapStoredApiKey(wrap('abc'))).toBe('abc');
    expect(unwrapStoredApiKey('enc:v1:!!')).toBe('');
  });

  it('reads the platform keys back and forgets ones the store lost', async () => {
    const host = installTestHost({ refusedUnlessHandled: backgroundPolicyRefused });
    host.on('read_provider_credential', ({ credentialId }) => {
      if (credentialId === 'key-1') return 'platform-secret-1';
      if (credentialId === 'key-2') throw 'credential-not-found';
      throw 'credential-store-unavailable:locked';
    });
    const configured = (id: string) => ({ id, name: '', key: '', credentialConfigured: true, maskedKey: `${bullets}0000` });
    await restore({ version: 20, state: { apiKeys: { quorin: [configured('key-1'), configured('key-2'), configured('key-3')] } } });
    const [one, two, three] = useSettingsStore.getState().apiKeys.quorin!;
    expect(one!.key).toBe('platform-secret-1');
    expect(two).toEqual({ id: 'key-2', name: '', key: '' });
    expect(three).toMatchObject({ key: '', credentialConfigured: true });
    expect(savedKeys().quorin!.every((e) => e.key === '')).toBe(true);
  });
});

describe('lookups', () => {
  it('follow the first entry once the active one is deleted', () => {
    useSettingsStore.setState({
      apiKeys: {
        quorin: [
          { id: 'key-1', name: '', key: ' first ' },
          { id: 'key-2', name: '', key: 'second' },
        ],
        deepseek: [
          { id: 'key-1', name: '', key: '', credentialConfigured: true, providerConnectionState: 'connected' },
          { id: 'key-2', name: '', key: '' },
        ],
      },
      activeApiKeyId: { quorin: 'key-2', deepseek: 'key-2' },
    });
    const look = () => useSettingsStore.getState();
    expect(resolveProviderCredential('deepseek', look().apiKeys, look().activeApiKeyId)).toEqual({
      providerId: 'deepseek',
      configured: false,
      settings: undefined,
      agentToolVerifiedModelIds: undefined,
      providerAvailableModelIds: undefined,
      providerConnectionState: undefined,
    });
    expect(getActivePlatformApiKey()).toBe('second');
    look().deleteProviderApiKeyEntry('quorin', 'key-2');
    look().deleteProviderApiKeyEntry('deepseek', 'key-2');
    expect(getProviderApiKey(look().apiKeys, 'quorin', look().activeApiKeyId)).toBe('first');
    expect(getActivePlatformApiKey()).toBe(' first ');
    expect(resolveProviderCredential('deepseek', look().apiKeys, look().activeApiKeyId)).toMatchObject({
      configured: true,
      credentialId: 'key-1',
      providerConnectionState: 'connected',
    });
    expect(resolveProviderCredential('quorin', look().apiKeys, look().activeApiKeyId)).toEqual({
      providerId: 'quorin',
      configured: true,
      apiKey: 'first',
      settings: undefined,
    });
    // An active id that names no entry finds none.
    look().setActiveProviderApiKey('quorin', 'gone');
    expect(getProviderApiKey(look().apiKeys, 'quorin', look().activeApiKeyId)).toBeNull();
    expect(resolveProviderCredential('kling', look().apiKeys, look().activeApiKeyId)).toEqual({ providerId: 'kling', configured: false });
  });

  it('count keys with text or a stored secret', () => {
    const apiKeys = {
      quorin: [{ id: 'a', name: '', key: '  ' }],
      deepseek: [{ id: 'b', name: '', key: '', credentialConfigured: true }],
      zhipu: [{ id: 'c', name: '', key: 'x' }],
    };
    expect(countConfiguredApiKeys(apiKeys)).toBe(2);
    expect(countConfiguredApiKeys(apiKeys, ['quorin'])).toBe(0);
    expect(countConfiguredApiKeys(apiKeys, ['deepseek', 'nobody'])).toBe(1);
  });
});
