// Save, check and delete of an official provider's entry through the real
// settings store and bridge, and the dialog's typed colours and cost limits.
import { beforeEach, describe, expect, it } from 'vitest';

import { typedColor, typedCostLimit } from './settingsControls';
import { checkEntry, deleteEntry, officialProviderTable, saveAndCheckEntry, secretOf, statusKey, useProviderCredentialStatusStore } from './officialProviders';
import { defaultSettingsValues, useSettingsStore } from '../settingsStore';
import { backgroundPolicyRefused, installTestHost } from '../test/host';

const row = (id: string) => officialProviderTable.find((r) => r.providerId === id)!;
const entry = (provider: string) => useSettingsStore.getState().apiKeys[provider]![0]!;
const connected = {
  providerId: 'deepseek',
  credentialId: 'key-1',
  state: 'connected',
  isAvailable: true,
  balanceInfos: [],
  balanceChecked: true,
  modelIds: ['deepseek-v4-flash'],
  modelsChecked: true,
  agentToolProbes: [{ modelId: 'deepseek-v4-flash', state: 'verified' }],
  checkedAt: '2026-08-26T09:30:00+00:00',
};

function feedback() {
  const log = { error: null as string | null, cleared: false };
  return { log, setError: (text: string | null) => (log.error = text), clearTyped: () => (log.cleared = true) };
}

beforeEach(() => {
  useSettingsStore.setState({ ...defaultSettingsValues(), apiKeys: { deepseek: [{ id: 'key-1', name: '', key: '' }], dashscope: [{ id: 'key-1', name: '', key: '' }] } });
  useProviderCredentialStatusStore.setState({ statuses: {}, checking: {} });
});

describe('official provider entries', () => {
  it('marks a saved key configured even when its check fails, so a delete removes it', async () => {
    const host = installTestHost({ refusedUnlessHandled: backgroundPolicyRefused })
      .on('save_provider_credential', ({ secret }) => ({ providerId: 'deepseek', credentialId: 'key-1', maskedKey: `••••••••${String(secret).slice(-4)}` }))
      .on('check_provider_credential', () => {
        throw 'Unable to prepare the provider request: no client';
      })
      .on('delete_provider_credential', () => null);
    const f = feedback();
    await saveAndCheckEntry(row('deepseek'), entry('deepseek'), { apiKey: '  sk-typed-1234 ' }, f);
    expect(f.log.error).toBe('settings.officialProviderSaveFailed');
    expect(entry('deepseek')).toMatchObject({ key: '', credentialConfigured: true, maskedKey: '••••••••1234' });
    expect(host.calls.find((c) => c.cmd === 'save_provider_credential')?.args.secret).toBe('sk-typed-1234');
    expect(useProviderCredentialStatusStore.getState().checking[statusKey('deepseek', 'key-1')]).toBe(false);

    await deleteEntry(row('deepseek'), entry('deepseek'), feedback());
    expect(host.calls.at(-1)).toEqual({ cmd: 'delete_provider_credential', args: { providerId: 'deepseek', credentialId: 'key-1' } });
    expect(useSettingsStore.getState().apiKeys.deepseek).toEqual([]);
  });

  it('keeps the check results on the entry and drops a stale model list', async () => {
    let answer: Record<string, unknown> = connected;
    installTestHost({ refusedUnlessHandled: backgroundPolicyRefused }).on('check_provider_credential', () => answer);
    useSettingsStore.getState().updateProviderApiKeyEntry('deepseek', 'key-1', { credentialConfigured: true });
    await checkEntry(row('deepseek'), entry('deepseek'), feedback());
    expect(entry('deepseek')).toMatchObject({
      agentToolVerifiedModelIds: ['deepseek-v4-flash'],
      providerAvailableModelIds: ['deepseek-v4-flash'],
      providerConnectionState: 'connected',
    });
    answer = { ...connected, state: 'temporarily-unavailable', isAvailable: null, modelIds: [], modelsChecked: false, agentToolProbes: [] };
    await checkEntry(row('deepseek'), entry('deepseek'), feedback());
    expect(entry('deepseek').providerAvailableModelIds).toBeUndefined();
    expect(entry('deepseek').providerConnectionState).toBe('temporarily-unavailable');
  });

  it('refuses empty input before anything is sent and builds the Kling pair', async () => {
    const host = installTestHost({ refusedUnlessHandled: backgroundPolicyRefused });
    const f = feedback();
    await saveAndCheckEntry(row('dashscope'), entry('dashscope'), { apiKey: 'sk-dash-1234' }, f);
    expect(f.log.error).toBe('settings.officialProviderKeyRequired');
    await saveAndCheckEntry(row('deepseek'), entry('deepseek'), { apiKey: '   ' }, f);
    expect(host.calls).toEqual([]);
    expect(secretOf(row('kling'), { accessKey: ' ak ', secretKey: 'sk ' })).toBe('{"accessKey":"ak","secretKey":"sk"}');
    // A never-saved entry is deleted without a command.
    await deleteEntry(row('deepseek'), entry('deepseek'), feedback());
    expect(host.calls).toEqual([]);
  });
});

describe('typed values', () => {
  it('colours fill up to six digits; cost limits clear to null and ignore the rest', () => {
    expect([typedColor('abc'), typedColor('#12345'), typedColor(' #a1B2c3 '), typedColor('red'), typedColor('#1234567')]).toEqual([
      '#ABC000',
      '#123450',
      '#A1B2C3',
      null,
      null,
    ]);
    expect([typedCostLimit(''), typedCostLimit(' 2.5 '), typedCostLimit('0'), typedCostLimit('-1'), typedCostLimit('x')]).toEqual([
      null,
      2.5,
      0,
      undefined,
      undefined,
    ]);
  });
});
