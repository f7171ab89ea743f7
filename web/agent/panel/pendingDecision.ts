// A user's decision on a pending action (or an automatic authorisation): the
// action is resolved exactly once and, when approved, its price is checked
// again, a grant recorded, the action executed, the usage and a timeline event
// written. A failure after the resolution never resubmits: it is shown.
import type { ActionConclusion, CoordinationExecutor } from '../runtime/coordination/coordinationExecutor';
import type { AuthorizationGrant, AuthorizationPolicy, PolicySettings } from '../runtime/authorization/authorizationPolicy';
import { authorization_policy_from_settings } from '../runtime/authorization/authorizationPolicy';
import type { GenerationAuthorization, GrantSelection, PreflightResult } from '../runtime/authorization/generationAuthorization';
import { execution_risk_facts } from '../runtime/authorization/generationAuthorization';
import { confirmed_action_receipts } from '../runtime/coordination/coordinationExecutor';
import { is_valid_coordination_decision } from '../runtime/coordination/coordinationDecision';
import { isRecord } from '../runtime/records/recordChecks';
import type { VNextPendingAction } from '../runtime/records/recordStores';

export type PendingDecision = 'approved' | 'declined';
export type GrantSource = 'user-confirmed' | 'policy-automatic';

export const handoffExportTool = 'zezaze.project-handoff.export';
export const paidGenerationTools = ['media.image.submit', 'media.storyboard.submit', 'media.video.submit', 'media.music.submit', 'media.tts.submit'];

/** Waits before each resolution attempt (none before the first). */
export const resolveWaitsMs = [0, 150, 350, 750, 1500, 3000];
export const busyWait = { everyMs: 50, atMostMs: 15_000 };

const panelKey = 'zezazeAgent.v2.timeline.vnextPanel';

/** What the decision needs of the agent panel (which owns the busy flag, the awaiting list and the error line). */
export interface DecisionPanel {
  context: () => { projectId: string; threadId: string; threadRevision: number } | null;
  isBusy: () => boolean;
  setBusy: (busy: boolean) => void;
  awaiting: () => readonly VNextPendingAction[];
  removeAwaiting: (actionId: string) => void;
  reloadAwaiting: () => Promise<void>;
  reloadTurnEvents: () => Promise<void>;
  setError: (text: string) => void;
}

export interface DecisionPorts {
  panel: DecisionPanel;
  coordination: Pick<
    CoordinationExecutor,
    | 'resolvePendingAction'
    | 'recordTaskNavigationConfirmation'
    | 'createActionInput'
    | 'executeReliableAction'
    | 'appendTimelineEvent'
    | 'failureDispositionFor'
    | 'failureReasonCodeFor'
    | 'revokeAuthorizationGrant'
  >;
  authorization: Pick<GenerationAuthorization, 'recordConfirmedGenerationAuthorization' | 'evaluateConfirmedGenerationAuthorization' | 'recordExternalSubmissionAuthorizationUsage'>;
  preflight: (pending: VNextPendingAction) => Promise<PreflightResult>;
  chooseDirectory: (title: string) => Promise<string | null>;
  settings: () => PolicySettings;
  graphDataVersion: () => number;
  t: (key: string) => string;
  now: () => number;
  newId: () => string;
  sleep: (ms: number) => Promise<void>;
  log: (message: string, error: unknown) => void;
}

const firstProposal = (pending: VNextPendingAction): Record<string, unknown> | undefined => {
  const result = pending.conclusion?.result;
  const proposal = result?.kind === 'action-proposal' ? result.proposals[0] : undefined;
  return isRecord(proposal) ? proposal : undefined;
};

export const toolIdOf = (pending: VNextPendingAction): string | undefined => {
  const toolIds = firstProposal(pending)?.toolIds;
  return Array.isArray(toolIds) && typeof toolIds[0] === 'string' ? toolIds[0] : undefined;
};

const mediaKindOf = (toolId: string | undefined): string | undefined =>
  ({
    'media.image.submit': 'image',
    'media.storyboard.submit': 'image',
    'media.video.submit': 'video',
    'media.music.submit': 'music',
    'media.tts.submit': 'tts',
  })[toolId ?? ''];

const quoteOf = (pending: VNextPendingAction) =>
  (pending.confirmationSummary as { quote?: { status?: string; amount?: number; maximumAmount?: number } } | undefined)?.quote;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function policyFromSettings(settings: PolicySettings): AuthorizationPolicy {
  return authorization_policy_from_settings(settings);
}

/** The error line after a resolved approval failed: the first rule that matches. */
function followUpFailureKey(ports: DecisionPorts, error: unknown): string {
  const text = messageOf(error);
  if (text === 'generation-price-preflight:changed') return 'confirmedActionPriceChanged';
  if (text === 'generation-price-preflight:unavailable') return 'confirmedActionPriceUnavailable';
  const reason = ports.coordination.failureReasonCodeFor(error);
  const disposition = ports.coordination.failureDispositionFor(error);
  if (reason?.includes('execution-entry-unavailable')) return 'confirmedActionExecutionEntryUnavailable';
  if (disposition === 'needs-user-decision') return 'confirmedActionNeedsFreshDecision';
  if (disposition === 'system-continue') return 'confirmedActionSystemContinuing';
  if (disposition === 'degraded-delivery') return 'confirmedActionDegradedDelivery';
  return 'confirmedActionFollowUpFailed';
}

class NotResolved extends Error {}

export async function decidePendingAction(
  ports: DecisionPorts,
  actionId: string,
  decision: PendingDecision,
  source: GrantSource = 'user-confirmed',
  selection?: GrantSelection,
  reusableGrant?: AuthorizationGrant,
): Promise<boolean> {
  const { panel, coordination } = ports;
  const context = panel.context();
  if (!context) throw new Error('main-brain-pending-action-context-missing');
  const deadline = ports.now() + busyWait.atMostMs;
  while (panel.isBusy()) {
    if (ports.now() >= deadline) throw new Error('main-brain-pending-action-busy');
    await ports.sleep(busyWait.everyMs);
  }
  panel.setBusy(true);
  // A new decision supersedes what the line said about an earlier one.
  panel.setError('');
  const { projectId, threadId } = context;
  let resolved: VNextPendingAction | undefined;
  try {
    let directory: string | undefined;
    try {
      const listed = panel.awaiting().find((a) => a.actionId === actionId);
      if (decision === 'approved' && listed && toolIdOf(listed) === handoffExportTool) {
        if (source !== 'user-confirmed') throw new NotResolved('handoff-export-requires-user-confirmation');
        const chosen = await ports.chooseDirectory(ports.t('node.creativeDocument.export.chooseDirectory'));
        // A cancelled folder choice decides nothing: the action stays awaiting.
        if (!chosen) return false;
        directory = chosen;
      }
      resolved = await resolveOnce(ports, projectId, threadId, actionId, decision);
    } catch (error) {
      const gone = messageOf(error) === 'main-brain-pending-action-no-longer-awaiting';
      panel.setError(ports.t(`${panelKey}.${gone ? 'pendingConfirmationNoLongerAwaiting' : 'pendingConfirmationNotSaved'}`));
      throw error instanceof NotResolved ? new Error(error.message) : error;
    }

    try {
      await coordination.recordTaskNavigationConfirmation({ projectId, threadId, actionId, decision, updatedAt: ports.now() });
    } catch (error) {
      ports.log('[task-navigation] failed to record confirmation event', error);
    }
    panel.removeAwaiting(actionId);
    if (decision === 'approved') {
      try {
        await runApproved(ports, context, resolved, source, selection, reusableGrant, directory);
      } catch (error) {
        ports.log('[agent-pending-action] confirmed action follow-up failed', error);
        await recordExportFailure(ports, resolved, projectId, threadId);
        panel.setError(ports.t(`${panelKey}.${followUpFailureKey(ports, error)}`));
      }
    }
  } finally {
    if (resolved) {
      try {
        await Promise.all([panel.reloadTurnEvents(), panel.reloadAwaiting()]);
      } catch (error) {
        ports.log('[agent-pending-action] post-confirmation refresh failed', error);
        panel.removeAwaiting(actionId);
        panel.setError(ports.t(`${panelKey}.taskOperationFailed`));
      }
    }
    panel.setBusy(false);
  }
  return true;
}

/** Up to six attempts; only a thrown error leads to the next one. */
async function resolveOnce(ports: DecisionPorts, projectId: string, threadId: string, actionId: string, decision: PendingDecision) {
  let lastError: unknown;
  let failed = false;
  for (const wait of resolveWaitsMs) {
    if (wait > 0) await ports.sleep(wait);
    try {
      const answer = await ports.coordination.resolvePendingAction(projectId, threadId, actionId, decision, ports.now());
      const doc = answer as VNextPendingAction | null | undefined;
      if (doc && doc.status === decision && doc.projectId === projectId && doc.threadId === threadId && doc.actionId === actionId) return doc;
      break;
    } catch (error) {
      lastError = error;
      failed = true;
    }
  }
  // An earlier thrown attempt may have been the one that resolved it: that error is the answer.
  if (failed) throw lastError;
  await ports.panel.reloadAwaiting();
  throw new Error('main-brain-pending-action-no-longer-awaiting');
}

async function runApproved(
  ports: DecisionPorts,
  context: { projectId: string; threadId: string; threadRevision: number },
  resolved: VNextPendingAction,
  source: GrantSource,
  selection: GrantSelection | undefined,
  reusableGrant: AuthorizationGrant | undefined,
  directory: string | undefined,
) {
  const { coordination, authorization } = ports;
  const policy = policyFromSettings(ports.settings());
  const toolId = toolIdOf(resolved);
  const isExport = toolId === handoffExportTool;
  let quoteVersion: string | undefined;
  if (!isExport) {
    const preflight = await ports.preflight(resolved);
    if (preflight.status === 'changed' || preflight.status === 'unavailable') throw new Error(`generation-price-preflight:${preflight.status}`);
    if (preflight.status === 'unchanged') quoteVersion = preflight.currentQuoteVersion;
  }
  let grant: AuthorizationGrant | null | undefined;
  if (!isExport) {
    grant =
      reusableGrant ??
      (await authorization.recordConfirmedGenerationAuthorization({ pending: resolved, policy, grantedAt: ports.now(), source, ...(selection ? { selection } : {}) }));
  }
  if (grant) {
    const verdict = await authorization.evaluateConfirmedGenerationAuthorization({ pending: resolved, grant, policy, now: ports.now() });
    if (verdict?.status === 'confirmation-required') {
      await coordination.revokeAuthorizationGrant(context.projectId, context.threadId, grant.grantId, ports.now());
      throw new Error(`generation-authorization-${verdict.reason}`);
    }
  }
  const mediaKind = mediaKindOf(toolId);
  if (isExport && !directory) throw new Error('handoff-export-destination-missing');
  const original = resolved.originalUserMessage;
  const input = await coordination.createActionInput({
    projectId: context.projectId,
    threadId: context.threadId,
    turnId: resolved.turnId,
    taskRevision: context.threadRevision,
    zezazeVersion: ports.graphDataVersion(),
    cause: 'user-confirmation',
    userMessage: {
      id: original?.id ?? ports.newId(),
      fullText: original?.fullText ?? ports.t('zezazeAgent.v2.timeline.vnextConfirmation.approvedMessage'),
    },
    confirmation: { actionId: resolved.actionId, decision: 'approved' },
    ...(directory ? { handoffExportDirectory: directory } : {}),
    factPackets: execution_risk_facts({ pending: resolved, grant, policy, observedAt: ports.now(), ...(quoteVersion ? { executionPreflightQuoteVersion: quoteVersion } : {}) }),
  } as Parameters<typeof coordination.createActionInput>[0]);
  const never = new AbortController().signal;
  const result = await coordination.executeReliableAction(
    input,
    // The stored conclusion holds its one proposal as a plain record; the executor's admission reads it.
    resolved.conclusion as ActionConclusion,
    never,
    resolved.actionBoundary,
    // Checked when the action was stored; the guard names its type.
    is_valid_coordination_decision(resolved.coordinationDecision) ? resolved.coordinationDecision : undefined,
  );
  if (!isExport) {
    const quote = quoteOf(resolved);
    const estimated = quote?.status === 'available' ? (quote.maximumAmount ?? quote.amount) : undefined;
    await authorization.recordExternalSubmissionAuthorizationUsage({
      grant,
      result,
      threadId: context.threadId,
      observedAt: ports.now(),
      ...(estimated !== undefined ? { estimatedTotalCost: estimated } : {}),
    });
  }
  await coordination.appendTimelineEvent({
    eventId: ports.newId(),
    projectId: context.projectId,
    threadId: context.threadId,
    turnId: input.turnId,
    occurredAt: ports.now(),
    kind: 'brain-concluded',
    role: 'action',
    visibleToUser: false,
    receipts: confirmed_action_receipts({ receiptFacts: result.receiptFacts, fallbackActionId: resolved.actionId, ...(mediaKind ? { submittedMediaKind: mediaKind } : {}) }),
  } as Parameters<typeof coordination.appendTimelineEvent>[0]);
}

/** A hand-off export that failed after its approval leaves a failed local-export receipt. */
async function recordExportFailure(ports: DecisionPorts, resolved: VNextPendingAction, projectId: string, threadId: string) {
  if (toolIdOf(resolved) !== handoffExportTool) return;
  const targetIds = firstProposal(resolved)?.targetIds;
  const targetId = Array.isArray(targetIds) && typeof targetIds[0] === 'string' ? targetIds[0] : undefined;
  if (!targetId) return;
  try {
    await ports.coordination.appendTimelineEvent({
      eventId: ports.newId(),
      projectId,
      threadId,
      turnId: resolved.turnId || resolved.actionId,
      occurredAt: ports.now(),
      kind: 'brain-concluded',
      role: 'action',
      visibleToUser: false,
      receipts: confirmed_action_receipts({
        receiptFacts: [{ value: { actionId: resolved.actionId, kind: 'local-export', status: 'failed', targetId, issue: 'local-export-write-failed' } }],
        fallbackActionId: resolved.actionId,
      }),
    } as Parameters<typeof ports.coordination.appendTimelineEvent>[0]);
  } catch (error) {
    ports.log('[agent-pending-action] failed to persist local export failure receipt', error);
  }
}

export interface AutomaticPassPorts extends DecisionPorts {
  reuse: Pick<GenerationAuthorization, 'findReusableGenerationAuthorization' | 'canAutomaticallyAuthorizePendingGeneration'>;
  /** The panel's set of action ids already tried: an action is tried at most once per panel. */
  tried: Set<string>;
}

/** Approves the first awaiting action an earlier user grant or the automatic policy covers. */
export async function runAutomaticAuthorization(ports: AutomaticPassPorts): Promise<void> {
  const { panel } = ports;
  if (!panel.context() || panel.isBusy()) return;
  const policy = policyFromSettings(ports.settings());
  try {
    for (const pending of panel.awaiting()) {
      if (ports.tried.has(pending.actionId)) continue;
      const grant = await ports.reuse.findReusableGenerationAuthorization({ pending, policy, now: ports.now() });
      const source: GrantSource | undefined = grant
        ? 'user-confirmed'
        : (await ports.reuse.canAutomaticallyAuthorizePendingGeneration(pending, policy))
          ? 'policy-automatic'
          : undefined;
      if (!source) continue;
      if (ports.tried.has(pending.actionId)) return;
      ports.tried.add(pending.actionId);
      await decidePendingAction(ports, pending.actionId, 'approved', source, undefined, grant ?? undefined);
      return;
    }
  } catch (error) {
    ports.log('[agent-auto-authorization] confirmation execution failed', error);
    panel.setError(ports.t(`${panelKey}.taskOperationFailed`));
  }
}

/** "Revoke active": every grant of the thread (and of the project) not yet revoked. */
export async function revokeActiveGrants(
  ports: Pick<DecisionPorts, 'panel' | 'now' | 't'> & {
    grants: Pick<CoordinationExecutor, 'listAuthorizationGrants' | 'revokeAuthorizationGrant'>;
    reloadOverview: () => Promise<void>;
  },
): Promise<void> {
  const { panel } = ports;
  const context = panel.context();
  if (!context || panel.isBusy()) return;
  panel.setBusy(true);
  try {
    const grants = await ports.grants.listAuthorizationGrants(context.projectId, context.threadId);
    const now = ports.now();
    await Promise.all(
      grants
        .filter((grant) => grant.revokedAt === undefined || grant.revokedAt === null)
        .map((grant) => ports.grants.revokeAuthorizationGrant(context.projectId, grant.threadId || context.threadId, grant.grantId, now)),
    );
    await ports.reloadOverview();
  } catch {
    panel.setError(ports.t(`${panelKey}.authorizationRevokeFailed`));
  } finally {
    panel.setBusy(false);
  }
}
