// Typed wrappers of the provider credential commands. Outside the desktop host
// each fails at once, before anything is sent: a key never goes anywhere else.
import type { InferOutput } from 'valibot';

import type { providerCredentialCheckResult, providerCredentialSummary } from './credentialAnswers';
import { invoke, isInsideHost } from './channel';

export type ProviderCredentialSummary = InferOutput<typeof providerCredentialSummary>;
export type ProviderCredentialCheckResult = InferOutput<typeof providerCredentialCheckResult>;
export type ProviderConnectionState = ProviderCredentialCheckResult['state'];

const notInHost = 'The page is not running inside the desktop host';

function requireHost(): void {
  if (!isInsideHost()) throw new Error(notInHost);
}

export async function saveProviderCredential(providerId: string, credentialId: string, secret: string): Promise<ProviderCredentialSummary> {
  requireHost();
  return invoke('save_provider_credential', { providerId, credentialId, secret });
}

export async function deleteProviderCredential(providerId: string, credentialId: string): Promise<void> {
  requireHost();
  await invoke('delete_provider_credential', { providerId, credentialId });
}

/** The platform's own keys only; the host refuses every other provider. */
export async function readProviderCredential(providerId: string, credentialId: string): Promise<string> {
  requireHost();
  return invoke('read_provider_credential', { providerId, credentialId });
}

export async function checkProviderCredential(
  providerId: string,
  credentialId: string,
  providerSettings?: Record<string, string>,
): Promise<ProviderCredentialCheckResult> {
  requireHost();
  return invoke('check_provider_credential', { providerId, credentialId, ...(providerSettings ? { providerSettings } : {}) });
}
