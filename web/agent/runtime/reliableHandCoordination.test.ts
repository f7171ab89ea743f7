// The reliable hand's decision lifecycle: what stops prepare before anything is
// recorded, how readback reports a partial result, and the context and
// consultation checks.
import { describe, expect, it } from 'vitest';

import { is_valid_coordination_decision, type CoordinationDecision } from './coordinationDecision';
import { build_coordination_context, ReliableHandCoordination, type ReliableHandCoordinationContext } from './reliableHandCoordination';
import { update_task_navigation_card } from './threadContext';
import type { FactPacket } from './turnInput';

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
