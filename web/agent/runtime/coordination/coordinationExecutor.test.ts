// The coordination executor: compiling, freshness against the settings' policy
// and the preflight's quote, the recorded decision stages, receipt facts as
// timeline entries, and receipt delivery into the thread.
import { describe, expect, it } from 'vitest';

import {
  confirmed_action_receipts,
  CoordinationActionExecutionError,
  CoordinationExecutor,
  type ActionConclusion,
  type CoordinationExecutorParts,
  type ReliableHandContract,
} from './coordinationExecutor';
import type { ExternalReceipt } from '../records/externalEffects';
import type { FactPacket, VNextTurnInput } from '../thread/turnInput';
import type { AgentTurnEvent } from '../thread/turnEvents';
import { validate_turn_event } from '../thread/turnEvents';

const T0 = 1_760_000_000_000;

const conclusion = (proposals = 1, fields: Record<string, unknown> = {}): ActionConclusion => ({
  conclusionId: 'c1',
  result: {
    kind: 'action-proposal',
    proposals: Array.from({ length: proposals }, () => ({
      operation: 'delete',
      targetIds: ['n1'],
      targetVersions: [{ targetId: 'n1', version: 'v1' }],
      toolIds: ['zezaze.node.delete'],
      expectedChanges: [],
      forbiddenChanges: [],
      requiresConfirmation: true,
      requiredReceiptKinds: ['zezaze-mutation'],
      ...fields,
    })),
  },
});

const policyFact: FactPacket = { id: 'fact:policy', scopeKind: 'event', reference: 'policy', value: { kind: 'authorization-policy' }, version: 'policy-A', observedAt: T0 };
const quoteFact: FactPacket = { id: 'fact:quote', scopeKind: 'event', reference: 'quote', value: { kind: 'confirmation-quote' }, version: 'quote-1', observedAt: T0 };
const targetFact = (version: string): FactPacket => ({ id: `fact:n1:${version}`, scopeKind: 'zezaze', reference: 'n1', value: {}, version, observedAt: T0 });

const actionInput = (fields: Partial<VNextTurnInput> = {}): VNextTurnInput => ({
  projectId: 'p',
  threadId: 't',
  turnId: 'turn-1',
  cause: 'user-confirmation',
  occurredAt: T0,
  taskRevision: 3,
  zezazeVersion: 7,
  userMessage: { id: 'm1', fullText: 'Delete the old draft', attachmentRefs: [] },
  factPackets: [policyFact, quoteFact, targetFact('v1')],
  ...fields,
});

function fixture(options: { currentVersion?: string; policy?: string; quote?: string; hand?: ReliableHandContract | null; receipts?: ExternalReceipt[]; pendingTurn?: string } = {}) {
  const events: AgentTurnEvent[] = [];
  const delivered: unknown[] = [];
  const marked: string[] = [];
  const executed: VNextTurnInput[] = [];
  const parts: CoordinationExecutorParts = {
    mainBrain: {
      submit: async () => {
        throw new Error('not used');
      },
      hasActiveTurn: () => false,
      cancel: () => undefined,
      deliverExternalReceipt: async (input) => void delivered.push(input),
    },
    perception: {
      readTargets: async () => [targetFact(options.currentVersion ?? 'v1')],
      readCurrentZezaze: async () => [],
    },
    hands: { reliableHandFor: () => (options.hand === null ? undefined : (options.hand ?? { requiredFreshFacts: ['target-versions'], handKind: 'mutation' })) },
    actions: {
      execute: async (input) => {
        executed.push(input);
        return { receiptIds: ['r1'], receiptFacts: [] };
      },
    },
    availability: () => ({ productSupported: true, executionEntry: 'available' }),
    currentAuthorizationPolicyVersion: () => options.policy ?? 'policy-A',
    currentCostFactVersion: async () => options.quote ?? 'quote-1',
    ledger: {
      append: async (event) => {
        if (!validate_turn_event(event, 'p', 't', T0 + 1_000_000)) throw new Error('Cannot persist an invalid VNext turn event.');
        events.push(event);
      },
      list: async () => events,
    },
    navigation: undefined as never,
    pendingActions: { load: async () => (options.pendingTurn ? { turnId: options.pendingTurn } : null) },
    externalReceipts: {
      listUndelivered: async () => options.receipts ?? [],
      markDelivered: async (_p, _t, receiptId) => {
        marked.push(receiptId);
        return true;
      },
    },
    now: () => T0,
    newId: () => 'fresh-turn',
  };
  return { executor: new CoordinationExecutor(parts), events, delivered, marked, executed };
}

const stages = (events: AgentTurnEvent[]) =>
  events.map((e) => [e.eventId, (e.coordinationDecision as { state: string }).state]);

async function failureOf(promise: Promise<unknown>): Promise<CoordinationActionExecutionError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof CoordinationActionExecutionError) return error;
    throw error;
  }
  throw new Error('expected a failure');
}

describe('executeReliableAction', () => {
  it('records prepared, executing and readback around the executor', async () => {
    const f = fixture();
    await f.executor.executeReliableAction(actionInput(), conclusion(), new AbortController().signal);
    expect(stages(f.events)).toEqual([
      ['coordination:c1:prepared', 'preparing'],
      ['coordination:c1:executing', 'executing'],
      ['coordination:c1:readback', 'readback'],
    ]);
    expect(f.events[0]).toMatchObject({ conclusionId: 'c1', sourceMessageId: 'm1', role: 'action', visibleToUser: false });
    expect(f.events[0]!.coordinationDecision).toMatchObject({
      kind: 'execute',
      fullUserGoal: 'Delete the old draft',
      evidenceFactIds: ['fact:policy', 'fact:quote', 'fact:n1:v1'],
      verificationConditions: ['re-read-current-facts-before-action', 'read-back-real-receipts-after-action', 'receipt:zezaze-mutation'],
      invalidationFingerprint: { messageId: 'm1', taskRevision: 3, zezazeVersion: 7, authorizationPolicyVersion: 'policy-A', costFactVersion: 'quote-1' },
    });
  });

  it('fails a conclusion with two proposals before recording anything', async () => {
    const f = fixture();
    const error = await failureOf(f.executor.executeReliableAction(actionInput(), conclusion(2), new AbortController().signal));
    expect(error.message).toBe('coordination-action-proposal-not-singular');
    expect(f.events).toEqual([]);
  });

  it.each([
    ['a target changed since the card', { currentVersion: 'v2' }, 'coordination-decision-invalidated:target-version-changed', 'needs-user-decision'],
    // The input still carries the old policy and quote: the settings and the preflight decide.
    ['the policy changed in the settings', { policy: 'policy-B' }, 'coordination-decision-invalidated:authorization-policy-changed', 'needs-user-decision'],
    ['the price moved', { quote: 'quote-2' }, 'coordination-decision-invalidated:cost-fact-changed', 'needs-user-decision'],
    ['no folder for a hand-off', { hand: { requiredFreshFacts: ['user-selected-destination'], handKind: 'export' } }, 'missing-fresh-fact:user-selected-destination', 'system-continue'],
  ])('%s: fails, records failed-replan and reports its disposition', async (_name, options, message, disposition) => {
    const f = fixture(options);
    const error = await failureOf(f.executor.executeReliableAction(actionInput(), conclusion(), new AbortController().signal));
    expect([error.message, error.disposition, f.executor.failureDispositionFor(error)]).toEqual([message, disposition, disposition]);
    expect(stages(f.events)).toEqual([['coordination:c1:failed', 'failed-replan']]);
    expect((f.events[0]!.coordinationDecision as { unresolved: string[] }).unresolved).toEqual([`execution-failure:${message}`]);
    expect(f.executed).toEqual([]);
  });

  it('names a capability without a hand', async () => {
    const f = fixture({ hand: null });
    const error = await failureOf(f.executor.executeReliableAction(actionInput(), conclusion(), new AbortController().signal));
    expect(error.message).toBe('reliable-hand-not-registered:zezaze.node.delete');
  });
});

describe('confirmed_action_receipts', () => {
  it('verifies a mutation only with a receipt id, a time and versions', () => {
    const value = { kind: 'zezaze-mutation', status: 'succeeded', targetId: 'n1', deleted: true };
    const [verified, unverified] = confirmed_action_receipts({
      receiptFacts: [
        { id: 'rf1', version: 'r1, r2', observedAt: T0, value },
        { id: 'rf2', version: 'r1', value },
      ],
      fallbackActionId: 'act',
    });
    expect(verified).toMatchObject({
      actionId: 'act',
      deleted: true,
      verificationState: 'verified',
      verificationReceipt: { source: 'confirmed-action-receipt', receiptId: 'rf1', affectedTargetIds: ['n1'], affectedRevisionIds: ['r1', 'r2'] },
    });
    expect(unverified).toMatchObject({ verificationState: 'unverified' });
    expect(unverified?.verificationReceipt).toBeUndefined();
  });

  it('drops an incomplete export and numbers submissions by position', () => {
    const entries = confirmed_action_receipts({
      receiptFacts: [
        { value: { kind: 'local-export', status: 'succeeded', targetId: 'n1', packageName: 'pkg', missingAssetCount: 0, exportedAt: T0 } },
        { value: { kind: 'external-submission', status: 'succeeded', submitted: true, targetId: 'a', providerTaskId: 'task-a' } },
        { value: { kind: 'external-submission', status: 'failed', targetId: 'b' } },
        { value: { kind: 'review', decision: 'maybe', targetId: 'n1' } },
      ],
      fallbackActionId: 'act',
      submittedMediaKind: 'image',
    });
    expect(entries).toEqual([
      { actionId: 'act', targetId: 'a', status: 'succeeded', kind: 'external-submission', submitted: true, externalStatus: 'submitted', mediaKind: 'image', batchIndex: 1, providerTaskId: 'task-a' },
      { actionId: 'act', targetId: 'b', status: 'failed', kind: 'external-submission', issue: 'provider-submission-failed', mediaKind: 'image', batchIndex: 2 },
    ]);
  });
});

describe('receipt delivery', () => {
  const receipt = (receiptId: string, fields: Partial<ExternalReceipt> = {}): ExternalReceipt => ({
    schemaVersion: 1,
    receiptId,
    projectId: 'p',
    threadId: 't',
    actionId: 'act',
    targetId: 'img',
    providerTaskId: receiptId,
    status: 'succeeded',
    observedAt: T0,
    ...fields,
  });

  it('binds a receipt to the turn it names, else to its pending action\'s, else opens its own', async () => {
    const named = fixture({ receipts: [receipt('r1', { originTurnId: 'origin' })], pendingTurn: 'pending-turn' });
    expect(await named.executor.deliverExternalReceipts({ projectId: 'p', threadId: 't' })).toBe(1);
    expect(named.delivered).toMatchObject([{ turnId: 'origin', bindToExistingTurn: true }]);

    const viaPending = fixture({ receipts: [receipt('r2')], pendingTurn: 'pending-turn' });
    await viaPending.executor.deliverExternalReceipts({ projectId: 'p', threadId: 't' });
    expect(viaPending.delivered).toMatchObject([{ turnId: 'pending-turn', bindToExistingTurn: true }]);

    const orphan = fixture({ receipts: [receipt('r3')] });
    await orphan.executor.deliverExternalReceipts({ projectId: 'p', threadId: 't' });
    expect(orphan.delivered).toMatchObject([{ turnId: 'fresh-turn', bindToExistingTurn: false }]);
    expect(orphan.marked).toEqual(['r3']);
  });
});
