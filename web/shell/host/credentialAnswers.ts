// What the credentials commands answer: provider keys and their checks.
import * as v from 'valibot';

import { text } from './answerParts';

/** A stored provider key, masked: eight bullets and its last four characters. */
export const providerCredentialSummary = v.object({ providerId: text, credentialId: text, maskedKey: text });

const connectionState = v.picklist(['connected', 'invalid-key', 'insufficient-balance', 'invalid-configuration', 'temporarily-unavailable', 'missing']);

/** One provider check: its state, DeepSeek's balances, the listed models and the tool-protocol probes. */
export const providerCredentialCheckResult = v.object({
  providerId: text,
  credentialId: text,
  state: connectionState,
  isAvailable: v.nullable(v.boolean()),
  balanceInfos: v.array(v.object({ currency: text, total_balance: text, granted_balance: text, topped_up_balance: text })),
  balanceChecked: v.boolean(),
  modelIds: v.array(text),
  modelsChecked: v.boolean(),
  agentToolProbes: v.array(v.object({ modelId: text, state: v.picklist(['verified', 'failed']), reason: v.optional(text) })),
  checkedAt: text,
});

export const credentialAnswers = {
  save_provider_credential: providerCredentialSummary,
  delete_provider_credential: v.unknown(),
  read_provider_credential: text,
  check_provider_credential: providerCredentialCheckResult,
} as const;
