// The terminal record of one provider task of a paid agent action, and what it
// did: irreversible, saved and read back on the canvas or not, refunded or not.
import { isRecord } from './recordChecks';

export type MediaKind = 'image' | 'video' | 'music' | 'tts';

/** A fact an action's execution reports in its receipt, as the runtime reads it. */
export interface ReceiptFact {
  id?: string;
  reference?: string;
  version?: string;
  observedAt?: unknown;
  value?: unknown;
}

export interface ExternalReceiptSettlement {
  actualCost?: number;
  providerDurationSeconds?: number;
  refundedAmount?: number;
  channelGroup?: string;
  refunded?: boolean;
}

export interface ExternalReceipt {
  schemaVersion: 1;
  receiptId: string;
  projectId: string;
  threadId: string;
  actionId: string;
  originTurnId?: string;
  batchIndex?: number;
  targetId: string;
  submissionTargetVersions?: { targetId: string; version: string }[];
  submissionContent?: { mediaKind: MediaKind; modelId: string; text: string };
  providerTaskId: string;
  providerId?: string;
  status: 'succeeded' | 'failed' | 'uncertain';
  mediaKind?: MediaKind;
  media?: { kind: MediaKind; url: string };
  settlement?: ExternalReceiptSettlement;
  issue?: string;
  observedAt: number;
}

/** A running task's last seen state, kept on its node; never a receipt. */
export interface ProviderTaskObservation {
  schemaVersion: 1;
  actionId: string;
  threadId: string;
  providerTaskId: string;
  state: 'queued' | 'running';
  observedAt: number;
}

const nonBlank = (v: unknown) => typeof v === 'string' && v.trim() !== '';

export function is_valid_provider_task_observation(value: unknown): value is ProviderTaskObservation {
  if (!isRecord(value)) return false;
  const o = value;
  return (
    o.schemaVersion === 1 &&
    nonBlank(o.actionId) &&
    nonBlank(o.threadId) &&
    nonBlank(o.providerTaskId) &&
    (o.state === 'queued' || o.state === 'running') &&
    typeof o.observedAt === 'number' &&
    Number.isSafeInteger(o.observedAt) &&
    o.observedAt >= 0
  );
}

/** Whether the observation is news; its time is not compared, so a task that stays running is written once. */
export function providerObservationChanged(stored: unknown, next: ProviderTaskObservation): boolean {
  if (!is_valid_provider_task_observation(stored)) return true;
  return stored.providerTaskId !== next.providerTaskId || stored.state !== next.state || stored.actionId !== next.actionId || stored.threadId !== next.threadId;
}

export interface ExternalEffectOutcome {
  schemaVersion: 1;
  kind: 'external-effect-outcome';
  actionId: string;
  targetId: string;
  providerTaskId: string;
  providerStatus: ExternalReceipt['status'];
  effect: 'irreversible-external';
  zezazeReadback: 'saved-and-read-back' | 'unverified' | 'failure-recorded-and-read-back' | 'not-applicable';
  compensation: 'refund-recorded' | 'no-refund-recorded' | 'not-applicable';
  actualCost?: number;
  refundedAmount?: number;
  observedAt: number;
}

/** The generation status the canvas fact of the receipt's own target reports, if any. */
function readBackStatus(receipt: ExternalReceipt, fact: { reference?: unknown; value?: unknown } | null | undefined): string | undefined {
  if (!fact || fact.reference !== receipt.targetId) return undefined;
  const content = (fact.value as { content?: { generationTask?: { status?: unknown } } } | undefined)?.content;
  const status = content?.generationTask?.status;
  return typeof status === 'string' ? status : undefined;
}

export function externalEffectOutcome(
  receipt: ExternalReceipt,
  fact?: { reference?: unknown; value?: unknown } | null,
): ExternalEffectOutcome {
  const seen = readBackStatus(receipt, fact);
  let zezazeReadback: ExternalEffectOutcome['zezazeReadback'] = 'not-applicable';
  if (receipt.status === 'succeeded') zezazeReadback = seen === 'succeeded' ? 'saved-and-read-back' : 'unverified';
  else if (receipt.status === 'failed' && seen === 'failed') zezazeReadback = 'failure-recorded-and-read-back';
  const settlement = receipt.settlement;
  const refunded = settlement?.refunded === true || (settlement?.refundedAmount ?? 0) > 0;
  const compensation: ExternalEffectOutcome['compensation'] = refunded
    ? 'refund-recorded'
    : receipt.status === 'failed'
      ? 'not-applicable'
      : 'no-refund-recorded';
  const outcome: ExternalEffectOutcome = {
    schemaVersion: 1,
    kind: 'external-effect-outcome',
    actionId: receipt.actionId,
    targetId: receipt.targetId,
    providerTaskId: receipt.providerTaskId,
    providerStatus: receipt.status,
    effect: 'irreversible-external',
    zezazeReadback,
    compensation,
    observedAt: receipt.observedAt,
  };
  if (settlement?.actualCost !== undefined) outcome.actualCost = settlement.actualCost;
  if (settlement?.refundedAmount !== undefined) outcome.refundedAmount = settlement.refundedAmount;
  return outcome;
}

export interface LocalExportEffectOutcome {
  schemaVersion: 1;
  kind: 'local-export-effect-outcome';
  actionId: string;
  targetId: string;
  effect: 'irreversible-local-export';
  zezazeReadback: 'saved-and-read-back';
  compensation: 'not-applicable';
  packageName: string;
  copiedAssetCount: number;
  missingAssetCount: number;
  observedAt: unknown;
}

export function local_export_effect_outcome(input: {
  actionId: string;
  targetId: string;
  packageName: string;
  copiedAssetCount: number;
  missingAssetCount: number;
  observedAt: unknown;
}): LocalExportEffectOutcome {
  return {
    schemaVersion: 1,
    kind: 'local-export-effect-outcome',
    actionId: input.actionId,
    targetId: input.targetId,
    effect: 'irreversible-local-export',
    zezazeReadback: 'saved-and-read-back',
    compensation: 'not-applicable',
    packageName: input.packageName,
    copiedAssetCount: input.copiedAssetCount,
    missingAssetCount: input.missingAssetCount,
    observedAt: input.observedAt,
  };
}
