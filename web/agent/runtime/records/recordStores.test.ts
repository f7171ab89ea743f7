// The record stores and the turn input: what each refuses before a command is
// sent, what each keeps of the host's answer, and the entry facts of a turn.
import { describe, expect, it } from 'vitest';

import type { AuthorizationGrant, AuthorizationUsage } from '../authorization/authorizationPolicy';
import {
  AuthorizationGrantStore,
  AuthorizationUsageStore,
  ExternalReceiptStore,
  is_valid_external_receipt,
  is_valid_pending_action,
  PendingActionStore,
  type VNextPendingAction,
} from './recordStores';
import { providerObservationChanged } from './externalEffects';
import { installTestHost } from '../../../test/host';
import { build_action_input, build_turn_input, type RawTurnInput } from '../thread/turnInput';

const pending = (fields: Record<string, unknown> = {}): VNextPendingAction =>
  ({
    schemaVersion: 1,
    actionId: 'c1:0',
    projectId: 'p',
    threadId: 't',
    turnId: 'turn',
    status: 'awaiting-confirmation',
    createdAt: 1,
    conclusion: { conclusionId: 'c1', brainRole: 'action', result: { kind: 'action-proposal', proposals: [{}] } },
    confirmationSummary: {
      toolId: 'zezaze.image.generate',
      operation: 'submit',
      parameters: [{ key: 'model', value: 'm' }],
      quote: { status: 'available', amount: 0.5, currency: 'CNY', source: 'registered-estimate' },
    },
    ...fields,
  }) as VNextPendingAction;

const grant = (fields: Partial<AuthorizationGrant>): AuthorizationGrant => ({
  schemaVersion: 1,
  grantId: 'g',
  projectId: 'p',
  threadId: 't',
  source: 'user-confirmed',
  scope: 'single',
  policyFingerprint: 'conservative|CNY|none|none|1',
  currency: 'CNY',
  maxSingleEstimatedCost: 1,
  maxCumulativeEstimatedCost: 1,
  maxRetries: 0,
  alwaysConfirmToolIds: [],
  actionIds: ['a'],
  targetVersions: [],
  issuedAt: 1,
  ...fields,
});

describe('pending actions', () => {
  it.each([
    ['a well-formed action', {}, true],
    ['an action id that is not the conclusion\'s single one', { actionId: 'c1:1' }, false],
    ['a parameter keyed "price"', { confirmationSummary: { toolId: 'x', operation: 'submit', parameters: [{ key: 'price', value: '1' }], quote: { status: 'unavailable' } } }, false],
    ['a maximum below the amount', { confirmationSummary: { toolId: 'x', operation: 'submit', parameters: [], quote: { status: 'available', amount: 2, maximumAmount: 1, currency: 'CNY', source: 'registered-estimate' } } }, false],
    ['two proposals', { conclusion: { conclusionId: 'c1', brainRole: 'action', result: { kind: 'action-proposal', proposals: [{}, {}] } } }, false],
  ])('%s: valid=%s', (_name, fields, expected) => {
    expect(is_valid_pending_action(pending(fields))).toBe(expected);
  });

  it('saves only awaiting actions and keeps listed ones of the scope', async () => {
    const host = installTestHost({ insideHost: false });
    const store = new PendingActionStore();
    await expect(store.save(pending({ status: 'approved' }))).rejects.toThrow('Cannot save an invalid VNext pending action.');
    expect(host.callsOf('save_agent_pending_action_vnext')).toHaveLength(0);
    host.on('list_agent_pending_actions_vnext', () => [
      { actionJson: JSON.stringify(pending()) },
      { actionJson: JSON.stringify(pending({ threadId: 'other' })) },
      { actionJson: JSON.stringify(pending({ actionId: 'c2:0', conclusion: { conclusionId: 'c2', brainRole: 'action', result: { kind: 'action-proposal', proposals: [{}] } }, status: 'expired' })) },
    ]);
    expect((await store.listAwaiting('p', 't')).map((a) => a.actionId)).toEqual(['c1:0']);
    await expect(store.resolve('p', 't', 'c1:0', 'approved', -1)).rejects.toThrow('A pending action resolution needs a valid timestamp.');
  });
});

describe('grants and usages', () => {
  it('lists a project grant written under another thread for every thread', async () => {
    const host = installTestHost({ insideHost: false });
    host.on('list_authorization_grants_v1', () =>
      [grant({ grantId: 'mine' }), grant({ grantId: 'project-wide', threadId: 'other', scope: 'project', actionIds: undefined }), grant({ grantId: 'theirs', threadId: 'other' })].map((g) => ({
        grantJson: JSON.stringify(g),
      })),
    );
    const store = new AuthorizationGrantStore();
    expect((await store.list('p', 't')).map((g) => g.grantId)).toEqual(['mine', 'project-wide']);
    await expect(store.list('p', ' ')).rejects.toThrow('Authorization grant scope is required.');
  });

  it('refuses a prepared usage before any command', async () => {
    const host = installTestHost({ insideHost: false });
    const usage: AuthorizationUsage = {
      schemaVersion: 1,
      usageId: 'u',
      projectId: 'p',
      threadId: 't',
      grantId: 'g',
      actionId: 'a',
      providerTaskId: 'task',
      retryAttempt: 0,
      state: 'prepared',
      estimatedCost: 1,
      recordedAt: 1,
    };
    await expect(new AuthorizationUsageStore().save(usage)).rejects.toThrow(
      'Only a real provider submission or settlement can be persisted as authorization usage.',
    );
    expect(host.callsOf('save_authorization_usage_v1')).toHaveLength(0);
  });
});

describe('external receipts', () => {
  const receipt = { schemaVersion: 1, receiptId: 'r', projectId: 'p', threadId: 't', actionId: 'a', targetId: 'n', providerTaskId: 'task', status: 'succeeded', observedAt: 1 };
  it.each([
    ['a succeeded receipt', {}, true],
    ['a failed receipt with media', { status: 'failed', media: { kind: 'image', url: 'u' } }, false],
    ['a succeeded receipt with an issue', { issue: 'x' }, false],
    ['a null settlement', { settlement: null }, false],
  ])('%s: valid=%s', (_name, fields, expected) => {
    expect(is_valid_external_receipt({ ...receipt, ...fields })).toBe(expected);
  });

  it('refuses bad receipts and deliveries before the host, and drops listed receipts of another thread', async () => {
    const host = installTestHost({ insideHost: false });
    const store = new ExternalReceiptStore();
    await expect(store.save({ ...receipt, batchIndex: -1 } as never)).rejects.toThrow('Cannot save an invalid VNext external receipt.');
    await expect(store.markDelivered('p', 't', 'r', 1.5)).rejects.toThrow('An external receipt delivery needs an exact scope and timestamp.');
    expect(host.callsOf('save_agent_external_receipt_vnext')).toHaveLength(0);
    host.on('list_agent_external_receipts_vnext', () => [{ receiptJson: JSON.stringify(receipt) }, { receiptJson: JSON.stringify({ ...receipt, receiptId: 'o', threadId: 'other' }) }]);
    expect((await store.listUndelivered('p', 't')).map((r) => r.receiptId)).toEqual(['r']);
    host.on('list_delivered_agent_external_receipts_vnext', () => [{ receiptJson: JSON.stringify({ ...receipt, status: 'bogus' }) }]);
    await expect(store.listDelivered('p', 't')).rejects.toThrow('The persisted VNext external receipt is invalid.');
  });

  it('counts an observation as changed by its state or task, never by its time alone', () => {
    const seen = { schemaVersion: 1 as const, actionId: 'a', threadId: 't', providerTaskId: 'k', state: 'running' as const, observedAt: 1 };
    expect(providerObservationChanged(seen, { ...seen, observedAt: 99 })).toBe(false);
    expect(providerObservationChanged({ ...seen, state: 'queued' }, seen)).toBe(true);
    expect(providerObservationChanged(null, seen)).toBe(true);
  });

  it('batchIndex 0 is valid, 1.5 is not', () => {
    expect([is_valid_external_receipt({ ...receipt, batchIndex: 0 }), is_valid_external_receipt({ ...receipt, batchIndex: 1.5 })]).toEqual([true, false]);
  });
});

describe('build_turn_input', () => {
  const raw = (fields: Partial<RawTurnInput> = {}): RawTurnInput => ({
    projectId: 'p',
    threadId: 't',
    taskRevision: 1,
    zezazeVersion: 2,
    userMessage: { id: 'm', fullText: '' },
    ...fields,
  });
  const options = { now: () => 50, turnIdFactory: () => 'new-turn' };

  it('accepts a blank message only with an attachment or an entry fact', () => {
    expect(() => build_turn_input(raw(), options)).toThrow('VNext turn input requires a user message or attachment, unless a real entry fact is present.');
    const attached = build_turn_input(raw({ userMessage: { id: 'm', fullText: '', attachments: [{ source: 'data:image/png;base64,AA' }, { source: '' }] } }), options);
    expect(attached).toMatchObject({ turnId: 'new-turn', occurredAt: 50, userMessage: { attachmentRefs: ['data:image/png;base64,AA'] } });
    expect(attached.factPackets).toBeUndefined();
    expect(() => build_turn_input(raw({ threadId: ' ', userMessage: { id: 'm', fullText: 'hi' } }), options)).toThrow('VNext turn input requires threadId.');
  });

  it('adds the entry facts in order and lets current canvas facts replace given ones', async () => {
    const input = await build_action_input(
      raw({
        turnId: ' t1 ',
        cause: 'user-confirmation',
        factPackets: [{ id: 'old', scopeKind: 'zezaze', reference: 'n1', value: {}, version: 'v1', observedAt: 1 }],
        selectedNode: { id: 'n2', versionId: 'v9', displayName: 'Poster' },
        confirmation: { actionId: 'a', decision: 'approved' },
        externalReceipt: { receiptId: 'r', actionId: 'a' },
      }),
      { readCurrentZezaze: async () => [{ id: 'fresh', scopeKind: 'zezaze', reference: 'n1', value: {}, version: 'v2', observedAt: 2 }] },
      options,
    );
    expect(input.turnId).toBe('t1');
    expect(input.factPackets?.map((p) => [p.id, p.version])).toEqual([
      ['fresh', 'v2'],
      ['fact:selection:n2', 'v9'],
      ['fact:confirmation:a', undefined],
      ['fact:receipt:r', undefined],
    ]);
    expect(input.nodeShortcut).toEqual({ sourceNodeId: 'n2', sourceVersionId: 'v9', displayName: 'Poster' });
  });
});
