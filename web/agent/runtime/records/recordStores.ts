// The stores of pending actions, authorisation grants and usages, and external
// receipts: each checks its documents on the way into the host, parses the
// stored views on the way out (one bad row fails the read) and keeps only
// documents of the asked scope.
import { agentRecordCommands } from '../../../shell/host/agentRecords';
import {
  is_valid_authorization_grant,
  is_valid_authorization_usage,
  type AuthorizationGrant,
  type AuthorizationUsage,
} from '../authorization/authorizationPolicy';
import { is_valid_coordination_decision } from '../coordination/coordinationDecision';
import type { ExternalReceipt } from './externalEffects';
import { isRecord, isText, isTime, parse_stored_document } from './recordChecks';

export const pendingActionOperations = ['create', 'derive', 'update', 'delete', 'connect', 'submit', 'export', 'review', 'approve', 'undo', 'redo'];
const parameterKeys = new Set([
  'target',
  'model',
  'size',
  'aspectRatio',
  'duration',
  'mode',
  'source',
  'rows',
  'mapping',
  'quantity',
  'style',
  'voice',
  'scope',
  'overwriteWarning',
]);
const pendingStatuses = new Set(['awaiting-confirmation', 'approved', 'declined', 'expired']);

export type PendingActionStatus = 'awaiting-confirmation' | 'approved' | 'declined' | 'expired';

export interface VNextPendingAction {
  schemaVersion: 1;
  actionId: string;
  projectId: string;
  threadId: string;
  turnId: string;
  status: PendingActionStatus;
  createdAt: number;
  resolvedAt?: number;
  conclusion: { conclusionId: string; brainRole: 'action'; result: { kind: 'action-proposal'; proposals: unknown[] } } & Record<string, unknown>;
  actionBoundary?: Record<string, unknown>;
  originalUserMessage?: { id: string; fullText: string };
  confirmationSummary?: Record<string, unknown>;
  coordinationDecision?: unknown;
  [field: string]: unknown;
}

const isFinitePositive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0;

function isValidQuote(value: unknown): boolean {
  if (!isRecord(value)) return false;
  if (value.status === 'unavailable' || value.status === 'not-applicable') return true;
  if (value.status !== 'available' || !isFinitePositive(value.amount) || !isText(value.currency)) return false;
  if (value.maximumAmount !== undefined && !(isFinitePositive(value.maximumAmount) && value.maximumAmount >= value.amount)) return false;
  return value.source === 'registered-estimate' || value.source === 'current-platform-active-range';
}

function isValidSummary(value: unknown): boolean {
  if (!isRecord(value) || !isText(value.toolId) || !pendingActionOperations.includes(value.operation as string)) return false;
  if (value.targetId !== undefined && !isText(value.targetId)) return false;
  const parameters = value.parameters;
  if (!Array.isArray(parameters)) return false;
  if (!parameters.every((p) => isRecord(p) && parameterKeys.has(p.key as string) && isText(p.value))) return false;
  return isValidQuote(value.quote);
}

function isValidBoundary(value: unknown): boolean {
  if (!isRecord(value)) return false;
  const operations = (list: unknown) => Array.isArray(list) && list.every((op) => pendingActionOperations.includes(op as string));
  if (!operations(value.allowedOperations) || !operations(value.forbiddenOperations)) return false;
  const min = value.minExistingTargets;
  const max = value.maxExistingTargets;
  if (!Number.isInteger(min) || (min as number) < 0 || !Number.isInteger(max) || (max as number) < (min as number)) return false;
  return Array.isArray(value.constraints) && value.constraints.every(isText);
}

export function is_valid_pending_action(value: unknown): value is VNextPendingAction {
  if (!isRecord(value) || value.schemaVersion !== 1) return false;
  if (!['actionId', 'projectId', 'threadId', 'turnId'].every((key) => isText(value[key]))) return false;
  if (!pendingStatuses.has(value.status as string) || !isTime(value.createdAt)) return false;
  if (value.resolvedAt !== undefined && !isTime(value.resolvedAt)) return false;
  const conclusion = value.conclusion;
  if (!isRecord(conclusion) || conclusion.brainRole !== 'action' || !isText(conclusion.conclusionId)) return false;
  const result = conclusion.result;
  if (!isRecord(result) || result.kind !== 'action-proposal' || !Array.isArray(result.proposals) || result.proposals.length !== 1) return false;
  if (value.actionId !== `${conclusion.conclusionId}:0`) return false;
  if (value.actionBoundary !== undefined && !isValidBoundary(value.actionBoundary)) return false;
  const original = value.originalUserMessage;
  if (original !== undefined && !(isRecord(original) && isText(original.id) && isText(original.fullText))) return false;
  if (value.confirmationSummary !== undefined && !isValidSummary(value.confirmationSummary)) return false;
  return value.coordinationDecision === undefined || is_valid_coordination_decision(value.coordinationDecision);
}

const mediaKinds = new Set(['image', 'video', 'music', 'tts']);
const isNonNegativeOrAbsent = (value: unknown) => value === undefined || isFinitePositive(value);

export function is_valid_external_receipt(value: unknown): value is ExternalReceipt {
  if (!isRecord(value) || value.schemaVersion !== 1) return false;
  if (!['receiptId', 'projectId', 'threadId', 'actionId', 'targetId', 'providerTaskId'].every((key) => isText(value[key]))) return false;
  if (value.originTurnId !== undefined && !isText(value.originTurnId)) return false;
  if (value.providerId !== undefined && !isText(value.providerId)) return false;
  if (value.batchIndex !== undefined && !isTime(value.batchIndex)) return false;
  const versions = value.submissionTargetVersions;
  if (versions !== undefined && !(Array.isArray(versions) && versions.length > 0 && versions.every((v) => isRecord(v) && isText(v.targetId) && isText(v.version)))) {
    return false;
  }
  const content = value.submissionContent;
  if (content !== undefined && !(isRecord(content) && mediaKinds.has(content.mediaKind as string) && isText(content.modelId) && typeof content.text === 'string')) {
    return false;
  }
  const succeeded = value.status === 'succeeded';
  if (!succeeded && value.status !== 'failed' && value.status !== 'uncertain') return false;
  if (value.mediaKind !== undefined && !mediaKinds.has(value.mediaKind as string)) return false;
  const media = value.media;
  if (media !== undefined && !(succeeded && isRecord(media) && mediaKinds.has(media.kind as string) && isText(media.url))) return false;
  const settlement = value.settlement;
  if (settlement !== undefined) {
    if (!isRecord(settlement)) return false;
    if (![settlement.actualCost, settlement.providerDurationSeconds, settlement.refundedAmount].every(isNonNegativeOrAbsent)) return false;
    if (settlement.channelGroup !== undefined && !isText(settlement.channelGroup)) return false;
    if (settlement.refunded !== undefined && typeof settlement.refunded !== 'boolean') return false;
  }
  if (value.issue !== undefined && (succeeded || !isText(value.issue))) return false;
  return isTime(value.observedAt);
}


const kInvalidStoredAction = 'The persisted VNext pending action is invalid.';

export class PendingActionStore {
  async save(action: VNextPendingAction): Promise<void> {
    if (!is_valid_pending_action(action) || action.status !== 'awaiting-confirmation') throw new Error('Cannot save an invalid VNext pending action.');
    await agentRecordCommands.savePendingAction(action.projectId, JSON.stringify(action));
  }

  async load(projectId: string, threadId: string, actionId: string): Promise<VNextPendingAction | null> {
    const view = await agentRecordCommands.loadPendingAction(projectId, threadId, actionId);
    if (!view) return null;
    const action = parse_stored_document(view.actionJson, is_valid_pending_action, kInvalidStoredAction);
    return action.projectId === projectId && action.threadId === threadId && action.actionId === actionId ? action : null;
  }

  async listAwaiting(projectId: string, threadId: string): Promise<VNextPendingAction[]> {
    const views = await agentRecordCommands.listPendingActions(projectId, threadId);
    return views
      .map((view) => parse_stored_document(view.actionJson, is_valid_pending_action, kInvalidStoredAction))
      .filter((a) => a.status === 'awaiting-confirmation' && a.projectId === projectId && a.threadId === threadId);
  }

  async resolve(projectId: string, threadId: string, actionId: string, status: PendingActionStatus, resolvedAt: number): Promise<VNextPendingAction | null> {
    if (!isTime(resolvedAt)) throw new Error('A pending action resolution needs a valid timestamp.');
    const view = await agentRecordCommands.resolvePendingAction({ projectId, threadId, actionId, status, resolvedAt });
    if (!view) return null;
    const action = parse_stored_document(view.actionJson, is_valid_pending_action, kInvalidStoredAction);
    const matches = action.status === status && action.projectId === projectId && action.threadId === threadId && action.actionId === actionId;
    return matches ? action : null;
  }
}

const kInvalidStoredGrant = 'The persisted authorization grant is invalid.';

export class AuthorizationGrantStore {
  async save(grant: AuthorizationGrant): Promise<void> {
    if (!is_valid_authorization_grant(grant)) throw new Error('Cannot save an invalid authorization grant.');
    await agentRecordCommands.saveAuthorizationGrant(grant.projectId, JSON.stringify(grant));
  }

  async list(projectId: string, threadId: string): Promise<AuthorizationGrant[]> {
    if (!isText(projectId) || !isText(threadId)) throw new Error('Authorization grant scope is required.');
    const views = await agentRecordCommands.listAuthorizationGrants(projectId, threadId);
    return views
      .map((view) => parse_stored_document(view.grantJson, is_valid_authorization_grant, kInvalidStoredGrant))
      .filter((g) => g.projectId === projectId && (g.scope === 'project' || g.threadId === threadId));
  }

  /** Every thread's grants of the project. */
  async listProject(projectId: string): Promise<AuthorizationGrant[]> {
    if (!isText(projectId)) throw new Error('Authorization grant project scope is required.');
    const views = await agentRecordCommands.listProjectAuthorizationGrants(projectId);
    return views
      .map((view) => parse_stored_document(view.grantJson, is_valid_authorization_grant, kInvalidStoredGrant))
      .filter((g) => g.projectId === projectId);
  }

  async revoke(projectId: string, threadId: string, grantId: string, revokedAt: number): Promise<AuthorizationGrant | null> {
    if (!isText(projectId) || !isText(threadId) || !isText(grantId) || !isTime(revokedAt)) {
      throw new Error('Authorization grant revocation needs an exact scope and timestamp.');
    }
    const view = await agentRecordCommands.revokeAuthorizationGrant({ projectId, threadId, grantId, revokedAt });
    if (!view) return null;
    return parse_stored_document(view.grantJson, is_valid_authorization_grant, kInvalidStoredGrant);
  }
}

const kInvalidStoredUsage = 'The persisted authorization usage is invalid.';

export class AuthorizationUsageStore {
  async save(usage: AuthorizationUsage): Promise<void> {
    if (!is_valid_authorization_usage(usage) || usage.state === 'prepared') {
      throw new Error('Only a real provider submission or settlement can be persisted as authorization usage.');
    }
    await agentRecordCommands.saveAuthorizationUsage(usage.projectId, JSON.stringify(usage));
  }

  async list(projectId: string, threadId: string): Promise<AuthorizationUsage[]> {
    if (!isText(projectId) || !isText(threadId)) throw new Error('Authorization usage scope is required.');
    const views = await agentRecordCommands.listAuthorizationUsages(projectId, threadId);
    return views.map((view) => parse_stored_document(view.usageJson, is_valid_authorization_usage, kInvalidStoredUsage));
  }

  async listProject(projectId: string): Promise<AuthorizationUsage[]> {
    if (!isText(projectId)) throw new Error('Authorization usage project scope is required.');
    const views = await agentRecordCommands.listProjectAuthorizationUsages(projectId);
    return views.map((view) => parse_stored_document(view.usageJson, is_valid_authorization_usage, kInvalidStoredUsage));
  }
}

const kInvalidStoredReceipt = 'The persisted VNext external receipt is invalid.';

/** The host's receipt commands, parsing each stored row; one bad row fails the list. */
export class ExternalReceiptGateway {
  save(receipt: ExternalReceipt): Promise<void> {
    return agentRecordCommands.saveExternalReceipt(receipt.projectId, JSON.stringify(receipt)).then(() => undefined);
  }

  async listUndelivered(projectId: string, threadId: string): Promise<ExternalReceipt[]> {
    const views = await agentRecordCommands.listExternalReceipts(projectId, threadId);
    return views.map((view) => parse_stored_document(view.receiptJson, is_valid_external_receipt, kInvalidStoredReceipt));
  }

  async listDelivered(projectId: string, threadId: string): Promise<ExternalReceipt[]> {
    const views = await agentRecordCommands.listDeliveredExternalReceipts(projectId, threadId);
    return views.map((view) => parse_stored_document(view.receiptJson, is_valid_external_receipt, kInvalidStoredReceipt));
  }

  markDelivered(projectId: string, threadId: string, receiptId: string, deliveredAt: number): Promise<boolean> {
    return agentRecordCommands.markExternalReceiptDelivered({ projectId, threadId, receiptId, deliveredAt });
  }
}

export type ExternalReceiptPort = Pick<ExternalReceiptGateway, 'save' | 'listUndelivered' | 'listDelivered' | 'markDelivered'>;

/** Checks receipts on the way in and keeps only those of the asked scope on the way out. */
export class ExternalReceiptStore {
  constructor(private readonly gateway: ExternalReceiptPort = new ExternalReceiptGateway()) {}

  async save(receipt: ExternalReceipt): Promise<void> {
    if (!is_valid_external_receipt(receipt)) throw new Error('Cannot save an invalid VNext external receipt.');
    await this.gateway.save(receipt);
  }

  async listUndelivered(projectId: string, threadId: string): Promise<ExternalReceipt[]> {
    return (await this.gateway.listUndelivered(projectId, threadId)).filter((r) => is_valid_external_receipt(r) && r.projectId === projectId && r.threadId === threadId);
  }

  async listDelivered(projectId: string, threadId: string): Promise<ExternalReceipt[]> {
    return (await this.gateway.listDelivered(projectId, threadId)).filter((r) => is_valid_external_receipt(r) && r.projectId === projectId && r.threadId === threadId);
  }

  async markDelivered(projectId: string, threadId: string, receiptId: string, deliveredAt: number): Promise<boolean> {
    if (![projectId, threadId, receiptId].every(isText) || !isTime(deliveredAt)) {
      throw new Error('An external receipt delivery needs an exact scope and timestamp.');
    }
    return this.gateway.markDelivered(projectId, threadId, receiptId, deliveredAt);
  }
}

/** The page's one instance of each store. */
export const pendingActionStore = new PendingActionStore();
export const authorizationGrantStore = new AuthorizationGrantStore();
export const authorizationUsageStore = new AuthorizationUsageStore();
export const externalReceiptStore = new ExternalReceiptStore();
