// The reliable hand's decision lifecycle: what stops prepare before anything is
// recorded, how readback reports a partial result, and the context and
// consultation checks.
import { describe, expect, it } from 'vitest';

import { is_valid_coordination_decision, type CoordinationDecision } from '../coordination/coordinationDecision';
import type { VNextPendingAction } from '../records/recordStores';
import {
  attach_pending_coordination,
  build_coordination_context,
  ReliableHandCoordination,
  turn_coordination_context,
  type ReliableHandCoordinationContext,
  type TurnCoordinationSources,
} from './writeLifecycle';
import { validate_turn_event, type AgentTurnEvent } from '../thread/turnEvents';
import { update_task_navigation_card } from '../thread/threadContext';
import type { FactPacket } from '../thread/turnInput';

const card = update_task_navigation_card(null, { projectId: 'p', threadId: 't' }, {
  kind: 'user-instruction',
  statement: 'Rename the poster note',
  sourceRange: { sourceId: 'm1', startOffset: 0, endOffset: 22 },
  updatedAt: 5,
});
const fact = (reference: string, version = 'v1'): FactPacket => ({ id: `fact:${reference}`, scopeKind: 'zezaze', reference, value: {}, version, observedAt: 1 });

function fixture(options: { statement?: string; refreshed?: string[]; current?: string; readFails?: boolean; readbackFacts?: FactPacket[] } = {}) {
  const recorded: [string, CoordinationDecision][] = [];
  let reads = 0;
  const context: ReliableHandCoordinationContext = {
    projectId: 'p',
    threadId: 't',
    turnId: 'turn',
    sourceMessageId: 'm1',
    canonicalMessage: options.statement ?? 'Rename the poster note',
    taskRevision: 0,
    taskNavigationCard: card,
    readCurrentTargetVersion: async () => options.current ?? 'v1',
    readFreshActionFacts: async () => {
      reads += 1;
      if (reads > 1 && options.readFails) throw new Error('readback-unavailable');
      return { facts: reads > 1 ? (options.readbackFacts ?? [fact('n1', 'v2')]) : [fact('n1')], refreshed: options.refreshed ?? ['target-versions'] };
    },
    readCurrentAuthorizationPolicyVersion: () => 'conservative|CNY|none|none|1',
    append: async (decision, phase) => void recorded.push([phase, decision]),
  };
  const hand = new ReliableHandCoordination(context, {
    reliableHandFor: (id) =>
      id === 'zezaze.nodes.layout'
        ? { requiredFreshFacts: ['target-versions', 'structure'], handKind: 'structural-maintenance' }
        : id === 'zezaze.note.title.patch' || id === 'zezaze.node.delete'
          ? { requiredFreshFacts: ['target-versions'], handKind: 'mutation' }
          : undefined,
    availability: () => ({ productSupported: true, executionEntry: 'available' }),
  });
  return { hand, recorded };
}

const prepareInput = (fields: Record<string, unknown> = {}) => ({
  capabilityId: 'zezaze.note.title.patch',
  operation: 'update',
  operationId: 'call-7',
  targetIds: ['n1'],
  targetVersions: [{ targetId: 'n1', version: 'v1' }],
  zezazeVersion: 3,
  expectedChanges: [],
  forbiddenChanges: [],
  verificationConditions: ['title-changed'],
  ...fields,
});

describe('ReliableHandCoordination', () => {
  it('prepares, executes and reads back a write as three records', async () => {
    const { hand, recorded } = fixture();
    const decision = await hand.prepare(prepareInput());
    await hand.executing(decision);
    await hand.readback(decision);
    expect(recorded.map(([phase, d]) => [phase, d.state])).toEqual([
      ['prepared', 'preparing'],
      ['executing', 'executing'],
      ['readback', 'readback'],
    ]);
    expect(decision).toMatchObject({
      decisionId: 'coordination:main-brain:call-7',
      evidenceFactIds: ['task-navigation-card:t@5', 'zezaze-object:n1@v1', 'fact:n1'],
      verificationConditions: ['re-read-current-facts-before-action', 'read-back-real-receipts-after-action', 'fresh-fact:target-versions', 'title-changed'],
      invalidationFingerprint: { authorizationPolicyVersion: 'conservative|CNY|none|none|1' },
    });
    expect(recorded.every(([, d]) => is_valid_coordination_decision(d))).toBe(true);
  });

  it.each([
    ['a goal that is not the message', { statement: 'Something else' }, {}, 'main-brain-reliable-hand-coordination-navigation-fact-mismatch'],
    ['structure not refreshed', { refreshed: ['target-versions'] }, { capabilityId: 'zezaze.nodes.layout' }, 'main-brain-reliable-hand-missing-fresh-fact:structure'],
    ['a moved target', { current: 'v2' }, {}, 'main-brain-reliable-hand-stale-target-version:n1'],
    ['an unknown capability', {}, { capabilityId: 'zezaze.unknown' }, 'main-brain-reliable-hand-contract-missing:zezaze.unknown'],
  ])('stops prepare on %s, recording nothing', async (_name, options, input, message) => {
    const { hand, recorded } = fixture(options);
    await expect(hand.prepare(prepareInput(input))).rejects.toThrow(message);
    expect(recorded).toEqual([]);
  });

  it('reads back a partial result instead of failing, and a gone delete target as done', async () => {
    const failing = fixture({ readFails: true });
    const decision = await failing.hand.prepare(prepareInput());
    await failing.hand.readback(decision);
    expect(failing.recorded.at(-1)?.[1]).toMatchObject({ state: 'partially-complete', unresolved: ['post-action-readback-failure:system-continue'] });

    const gone = fixture({ readbackFacts: [] });
    const removal = await gone.hand.prepare(prepareInput({ capabilityId: 'zezaze.node.delete', operation: 'delete' }));
    await gone.hand.readback(removal);
    expect(gone.recorded.at(-1)?.[1].state).toBe('readback');

    const missing = fixture({ readbackFacts: [] });
    await missing.hand.readback(await missing.hand.prepare(prepareInput()));
    expect(missing.recorded.at(-1)?.[1]).toMatchObject({ state: 'partially-complete', verificationConditions: expect.arrayContaining(['post-action-target-readback-incomplete']) });
  });
});

describe('build_coordination_context', () => {
  const context = (fields: Record<string, unknown> = {}) => ({
    schemaVersion: 1,
    projectId: 'p',
    threadId: 't',
    turnId: 'turn',
    fullUserGoal: 'goal',
    taskNavigation: card,
    readFacts: [{ kind: 'zezaze-object', reference: 'n1', version: 'v1' }],
    authorizationAndCostFacts: [],
    riskPolicyFacts: [],
    professionalConsultations: [],
    ...fields,
  });
  const consultation = (freshness: string, stale: unknown[]) => ({
    consultationId: 'c',
    freshness,
    staleObjectVersionReferences: stale,
    result: {
      schemaVersion: 1,
      skillPin: { skillId: 's', version: '1', contentHash: 'h' },
      facts: [],
      advice: [],
      assumptions: [],
      acceptanceCriteria: [],
      sourceReferences: [],
      objectVersionReferences: [],
      executionAuthority: 'none',
    },
  });

  it('refuses repeated facts and a reference-only consultation without stale references', () => {
    expect(build_coordination_context(context())).toMatchObject({ fullUserGoal: 'goal' });
    const fact = { kind: 'zezaze-object', reference: 'n1', version: 'v1' };
    expect(() => build_coordination_context(context({ readFacts: [fact, { ...fact }] }))).toThrow('coordination-context-invalid');
    expect(() => build_coordination_context(context({ professionalConsultations: [consultation('reference-only', [])] }))).toThrow('coordination-context-invalid');
    expect(build_coordination_context(context({ professionalConsultations: [consultation('reference-only', [{ objectId: 'n1', version: 'v0' }])] }))).toBeDefined();
  });
});

const sources = (fields: Partial<TurnCoordinationSources> = {}): TurnCoordinationSources & { events: AgentTurnEvent[] } => {
  const events: AgentTurnEvent[] = [];
  return {
    input: { projectId: 'p', threadId: 't', turnId: 'turn', messageId: 'm1', canonicalMessage: 'Rename the poster note', taskRevision: 0 },
    card,
    currentVersionOf: () => undefined,
    readTargets: async (_p, ids) => ids.filter((id) => id !== 'gone').map((id) => (id === 'bare' ? { ...fact(id), version: undefined } : fact(id))),
    readCurrentZezaze: async () => [fact('n1', 'v9'), fact('other')],
    policyVersion: () => 'conservative|CNY|none|none|1',
    ledger: { append: async (event) => void events.push(event) },
    now: () => 1_765_000_000_000,
    events,
    ...fields,
  };
};

describe('a turn\'s coordination context', () => {
  it.each<[string, Partial<TurnCoordinationSources>]>([
    ['no task revision yet', { input: { ...sources().input, taskRevision: -1 } }],
    ['a fractional revision', { input: { ...sources().input, taskRevision: 0.5 } }],
    ['a blank message', { input: { ...sources().input, canonicalMessage: '  ' } }],
    ['no navigation card', { card: null }],
  ])('is absent with %s', (_name, fields) => {
    expect(turn_coordination_context(sources(fields))).toBeUndefined();
  });

  it.each<[string, string[], string[], string[]]>([
    ['versioned targets', ['n1'], ['target-versions', 'locks'], ['target-versions', 'locks']],
    ['a target without a version', ['n1', 'bare'], ['target-versions', 'source-media'], []],
    ['a target that is gone', ['gone'], ['target-versions'], []],
    ['the structure, the canvas fact winning', ['n1'], ['structure'], ['structure']],
  ])('refreshes %s', async (_name, ids, kinds, refreshed) => {
    const read = await turn_coordination_context(sources())!.readFreshActionFacts!(ids, kinds);
    expect(read.refreshed).toEqual(refreshed);
    if (kinds.includes('structure')) expect(read.facts.map((f) => [f.reference, f.version])).toEqual([['n1', 'v9'], ['other', 'v1']]);
  });

  it('records each stage as an event the ledger accepts, and reads the current target version', async () => {
    const given = sources();
    const context = turn_coordination_context(given)!;
    const hand = new ReliableHandCoordination(context, {
      reliableHandFor: () => ({ requiredFreshFacts: ['target-versions'], handKind: 'mutation' }),
      availability: () => ({ productSupported: true, executionEntry: 'available' }),
    });
    const decision = await hand.prepare(prepareInput());
    await hand.readback(decision);
    expect(given.events.map((e) => e.eventId)).toEqual(['coordination:main-brain:call-7:prepared', 'coordination:main-brain:call-7:readback']);
    for (const event of given.events) expect(validate_turn_event(event, 'p', 't', 1_765_000_000_000)).toMatchObject({ conclusionId: 'main-brain:call-7', sourceMessageId: 'm1', role: 'action' });
    expect(decision.invalidationFingerprint.authorizationPolicyVersion).toBe('conservative|CNY|none|none|1');
    await expect(hand.prepare(prepareInput({ targetVersions: [{ targetId: 'n1', version: 'v0' }] }))).rejects.toThrow('main-brain-reliable-hand-stale-target-version:n1');
  });
});

describe('pending action coordination', () => {
  const context = turn_coordination_context(sources())!;
  const proposal = {
    operation: 'delete',
    targetIds: ['n1'],
    targetVersions: [{ targetId: 'n1', version: 'v1' }],
    toolIds: ['zezaze.node.delete'],
    input: {},
    changeScope: [{ targetId: 'n1', fields: ['node'] }],
    expectedChanges: ['gone'],
    forbiddenChanges: ['nothing else'],
    requiresConfirmation: true,
    requiredReceiptKinds: ['zezaze-mutation'],
  };
  const pending = (fields: Record<string, unknown> = {}, proposals: unknown[] = [proposal]): VNextPendingAction =>
    ({
      schemaVersion: 1,
      actionId: 'delete:call-1:0',
      projectId: 'p',
      threadId: 't',
      turnId: 'turn',
      status: 'awaiting-confirmation',
      createdAt: 1,
      conclusion: { conclusionId: 'delete:call-1', brainRole: 'action', result: { kind: 'action-proposal', proposals } },
      actionBoundary: { allowedOperations: ['delete'], forbiddenOperations: [], minExistingTargets: 1, maxExistingTargets: 1, constraints: [] },
      originalUserMessage: { id: 'm1', fullText: 'Rename the poster note' },
      confirmationSummary: { operation: 'delete', toolId: 'zezaze.node.delete', parameters: [], quote: { status: 'not-applicable' } },
      ...fields,
    }) as VNextPendingAction;
  const attach = (action: VNextPendingAction, given: ReliableHandCoordinationContext | null = context) =>
    attach_pending_coordination({ pending: action, context: given ?? undefined, zezazeVersion: 4, availability: () => ({ productSupported: true, executionEntry: 'available' }) });

  it('stores the action as prepared without a context', () => {
    expect(attach(pending(), null)).not.toHaveProperty('coordinationDecision');
  });

  it.each<[string, VNextPendingAction, ReliableHandCoordinationContext?]>([
    ['two proposals', pending({}, [proposal, proposal])],
    ['two tool ids', pending({}, [{ ...proposal, toolIds: ['zezaze.node.delete', 'zezaze.nodes.delete'] }])],
    ['a proposal without confirmation', pending({}, [{ ...proposal, requiresConfirmation: false }])],
    ['another source message', pending({ originalUserMessage: { id: 'm2', fullText: 'Rename the poster note' } })],
    ['another message text', pending({ originalUserMessage: { id: 'm1', fullText: 'Rename it' } })],
    ['no source message', pending({ originalUserMessage: undefined })],
    ['a card of another goal', pending(), { ...context, canonicalMessage: 'Delete the poster' }],
    ['a card of another thread', pending(), { ...context, threadId: 't2' }],
  ])('refuses %s', (_name, action, given) => {
    expect(() => attach(action, given)).toThrow('main-brain-pending-action-coordination-context-mismatch');
  });

  it.each<[string, unknown, string[]]>([
    ['a free action', { status: 'not-applicable' }, ['task-navigation-card:t@5', 'zezaze-object:n1@v1', 'pending-action:delete:call-1:0']],
    ['a quoted one', { status: 'available', amount: 2, currency: 'CNY', source: 'registered-estimate' }, ['task-navigation-card:t@5', 'zezaze-object:n1@v1', 'pending-action:delete:call-1:0', 'pending-price-quote:delete:call-1:0']],
  ])('gives %s a decision awaiting authorisation', (_name, quote, evidence) => {
    const decision = attach(pending({ confirmationSummary: { quote } })).coordinationDecision as CoordinationDecision;
    expect(is_valid_coordination_decision(decision)).toBe(true);
    expect(decision).toMatchObject({ decisionId: 'coordination:delete:call-1', kind: 'awaiting-authorization', state: 'waiting-authorization', evidenceFactIds: evidence });
    expect(decision.verificationConditions).toEqual(['preserve-exact-pending-action-before-confirmation', 're-read-current-facts-before-action', 'read-back-real-receipts-after-action', 'receipt:zezaze-mutation']);
    expect(decision.invalidationFingerprint).toEqual({ messageId: 'm1', taskRevision: 0, zezazeVersion: 4, targetVersions: [{ targetId: 'n1', version: 'v1' }] });
    expect(decision.hardBoundary).toMatchObject({ allowedOperations: ['delete'] });
  });
});
