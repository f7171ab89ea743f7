// The providers category as drawn: a platform key typed and left fetches the
// balance with it (and says why it failed), and the footer's Save keeps a chat
// key typed into its row.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { useBalanceStore } from '../library';
import { backgroundPolicyRefused, installTestHost } from '../test/host';
import { useProviderCredentialStatusStore } from './officialProviders';
import { ProvidersCategory } from './ProvidersCategory';
import { defaultSettingsValues, useSettingsStore } from '../settingsStore';

const initialBalance = useBalanceStore.getState();

beforeEach(() => {
  useSettingsStore.setState({ ...defaultSettingsValues(), isHydrated: true, apiKeys: {}, activeApiKeyId: {} });
  useBalanceStore.setState({ ...initialBalance, balance: null, error: null, loading: false, fetchedAt: null });
  useProviderCredentialStatusStore.setState({ statuses: {}, checking: {} });
});

const masked = (secret: unknown) => `••••••••${String(secret).slice(-4)}`;

describe('the platform key', () => {
  it('is handed to the host and fetches the balance when saved; a refused key says so until a good one replaces it', async () => {
    const host = installTestHost({ refusedUnlessHandled: backgroundPolicyRefused })
      .on('save_provider_credential', ({ credentialId, secret }) => ({ providerId: 'quorin', credentialId, maskedKey: masked(secret) }))
      .on('set_api_key', () => null)
      .on('fetch_account_balance', ({ apiKey }) => {
        if (apiKey !== 'sk-right-key') throw 'Balance API error (401 Unauthorized): {"msg":"invalid key"}';
        return JSON.stringify({ balance: 42.5, unit: '算力' });
      });
    render(<ProvidersCategory onSave={() => undefined} saved={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'Add API Key' }));
    const input = await screen.findByTestId('platform-key-input');

    fireEvent.change(input, { target: { value: 'sk-wrong-key' } });
    fireEvent.blur(input);
    const block = screen.getByTestId('settings-balance');
    await within(block).findByText('Balance could not be loaded');
    expect(screen.getByTestId('settings-balance-error').textContent).toBe('The platform refused this key (401 Unauthorized). Check the key.');

    fireEvent.change(input, { target: { value: 'sk-right-key' } });
    fireEvent.blur(input);
    await within(block).findByText('42.5000 算力');
    expect(screen.queryByTestId('settings-balance-error')).toBeNull();
    expect(useBalanceStore.getState().error).toBeNull();
    expect(host.callsOf('set_api_key')).toEqual([
      { provider: 'quorin', apiKey: 'sk-wrong-key' },
      { provider: 'quorin', apiKey: 'sk-right-key' },
    ]);
    expect(host.callsOf('fetch_account_balance').map((c) => c.apiKey)).toEqual(['sk-wrong-key', 'sk-right-key']);
  });

  it('names the missing connection when the platform cannot be reached', async () => {
    useSettingsStore.setState({ apiKeys: { quorin: [{ id: 'k1', name: '', key: 'sk-offline' }] }, activeApiKeyId: { quorin: 'k1' } });
    installTestHost({ refusedUnlessHandled: backgroundPolicyRefused }).on('fetch_account_balance', () => {
      throw 'Failed to fetch balance: Could not connect to server';
    });
    render(<ProvidersCategory onSave={() => undefined} saved={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(screen.getByTestId('settings-balance-error').textContent).toBe('Could not reach the platform: Could not connect to server'));
  });
});

describe("the footer's Save", () => {
  async function typeChatKey(text: string) {
    fireEvent.click(screen.getByTestId('providers-tab-custom'));
    const panel = screen.getByTestId('official-provider-deepseek');
    fireEvent.click(within(panel).getByRole('button', { name: 'Add API Key' }));
    fireEvent.change(await within(panel).findByTestId('official-key-apiKey'), { target: { value: text } });
    return panel;
  }

  it('stores and checks a chat key typed into its row, as Save & Check does', async () => {
    let saves = 0;
    const host = installTestHost({ refusedUnlessHandled: backgroundPolicyRefused })
      .on('save_provider_credential', ({ credentialId, secret }) => ({ providerId: 'deepseek', credentialId, maskedKey: masked(secret) }))
      .on('check_provider_credential', ({ credentialId }) => ({
        providerId: 'deepseek',
        credentialId,
        state: 'connected',
        isAvailable: true,
        balanceInfos: [],
        balanceChecked: true,
        modelIds: [],
        modelsChecked: false,
        agentToolProbes: [],
        checkedAt: '2026-08-26T09:30:00+00:00',
      }));
    render(<ProvidersCategory onSave={() => (saves += 1)} saved={false} />);
    const panel = await typeChatKey('  sk-chat-typed-5566 ');
    fireEvent.click(screen.getByTestId('settings-save'));
    await within(panel).findByText('Connected');
    const [entry] = useSettingsStore.getState().apiKeys.deepseek!;
    expect(host.callsOf('save_provider_credential')).toEqual([{ providerId: 'deepseek', credentialId: entry!.id, secret: 'sk-chat-typed-5566' }]);
    expect(entry).toMatchObject({ credentialConfigured: true, maskedKey: '••••••••5566', key: '' });
    expect(saves).toBe(1);
    expect(screen.queryByTestId('settings-save-problem')).toBeNull();
  });

  it('says plainly when a typed key could not be stored', async () => {
    let saves = 0;
    installTestHost({ refusedUnlessHandled: backgroundPolicyRefused }).on('save_provider_credential', () => {
      throw 'Unable to save the provider credential: locked';
    });
    render(<ProvidersCategory onSave={() => (saves += 1)} saved={false} />);
    const panel = await typeChatKey('sk-chat-refused-1');
    fireEvent.click(screen.getByTestId('settings-save'));
    expect((await screen.findByTestId('settings-save-problem')).textContent).toBe('A typed key was not saved: see the message on its row.');
    expect(within(panel).getByTestId('official-provider-error').textContent).toBe('The key could not be saved or checked. Please try again.');
    // The preferences of the dialog are written all the same.
    expect(saves).toBe(1);
    expect(useSettingsStore.getState().apiKeys.deepseek![0]!.credentialConfigured).not.toBe(true);
  });
});
