// The turn event ledger: time normalisation, the strict event shape, the
// host round trip (bad rows dropped, order), and orphan-turn recovery.
import { describe, expect, it } from 'vitest';

import { installTestHost } from '../../../test/host';
import { normalize_event_time, OrphanTurnRecovery, TurnEventLedger, validate_turn_event, type AgentTurnEvent, type TurnEventTrail } from './turnEvents';

const NOW = 1_760_000_000_000;

const event = (fields: Record<string, unknown> = {}): Record<string, unknown> => ({
  eventId: 'e1',
  projectId: 'p',
  threadId: 't',
  turnId: 'turn',
  kind: 'turn-started',
  occurredAt: NOW,
  visibleToUser: true,
  ...fields,
});
const valid = (fields: Record<string, unknown>) => validate_turn_event(event(fields), 'p', 't', NOW) !== undefined;

const todoPlan = (items: unknown[]) => ({
  schemaVersion: 1,
  planId: 'plan',
  projectId: 'p',
  threadId: 't',
  goal: 'g',
  sourceConclusionId: 'c1',
  revision: 1,
  updatedAt: NOW,
  items,
});
const item = (id: string, status = 'pending', extra: Record<string, unknown> = {}) => ({
  id,
  key: `k${id}`,
  title: 't',
  status,
  completionKind: 'semantic',
  evidenceConclusionIds: [],
  ...extra,
});
const execution = (fields: Record<string, unknown> = {}) => ({
  mode: 'deterministic',
  engine: 'program',
  reasonCode: 'reliable-facts-fully-determine-result',
  reason: 'facts',
  basedOnConclusionIds: [],
  ...fields,
});

describe('normalize_event_time', () => {
  it.each([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000_000, 1_700_000_000_000],
    [1_700_000_000_000_000_000, 1_700_000_000_000],
    [1_700_000_000_000.5, 1_700_000_000_001],
    [1_500_000_000_000, undefined],
    [NOW + 86_400_001, undefined],
    [NOW + 86_400_000, NOW + 86_400_000],
    [-1, undefined],
    [Number.NaN, undefined],
  ])('%d → %s', (value, expected) => {
    expect(normalize_event_time(value, NOW)).toBe(expected);
  });
});

describe('validate_turn_event', () => {
  it('stores the normalised time and refuses another scope or a non-object', () => {
    expect(validate_turn_event(event({ occurredAt: 1_700_000_000 }), 'p', 't', NOW)?.occurredAt).toBe(1_700_000_000_000);
    expect(validate_turn_event(event(), 'p', 'other', NOW)).toBeUndefined();
    expect(validate_turn_event([event()], 'p', 't', NOW)).toBeUndefined();
    expect(valid({ kind: 'turn-exploded' })).toBe(false);
  });

  it.each([
    ['a succeeded receipt with an issue', { receipts: [{ actionId: 'a', targetId: 'n', status: 'succeeded', issue: 'x' }] }, false],
    ['a failed receipt marked created', { receipts: [{ actionId: 'a', status: 'failed', issue: 'x', created: true }] }, false],
    ['a quoted cost on a canvas mutation', { receipts: [{ actionId: 'a', targetId: 'n', status: 'succeeded', kind: 'zezaze-mutation', quotedCost: 1, quotedCostCurrency: 'CNY', costBasis: 'registered-estimate' }] }, false],
    ['a quoted cost on a submission', { receipts: [{ actionId: 'a', targetId: 'n', status: 'succeeded', kind: 'external-submission', quotedCost: 1, quotedCostCurrency: 'CNY', costBasis: 'registered-estimate' }] }, true],
    ['a succeeded receipt without a target', { receipts: [{ actionId: 'a', status: 'succeeded' }] }, false],
    ['a failed local export with an issue', { receipts: [{ actionId: 'a', status: 'failed', kind: 'local-export', issue: 'disk full' }] }, true],
    ['a to-do update without a plan', { kind: 'commander-todo-updated', conclusionId: 'c1' }, false],
    ['a plan on another kind', { todoPlan: todoPlan([item('1')]), conclusionId: 'c1' }, false],
    ['a good plan', { kind: 'commander-todo-updated', conclusionId: 'c1', todoPlan: todoPlan([item('1', 'active'), item('2', 'completed', { evidenceConclusionIds: ['c0'] })]) }, true],
    ['a plan of another conclusion', { kind: 'commander-todo-updated', conclusionId: 'c2', todoPlan: todoPlan([item('1')]) }, false],
    ['two active items', { kind: 'commander-todo-updated', conclusionId: 'c1', todoPlan: todoPlan([item('1', 'active'), item('2', 'active')]) }, false],
    ['thirteen items', { kind: 'commander-todo-updated', conclusionId: 'c1', todoPlan: todoPlan(Array.from({ length: 13 }, (_, i) => item(`${i}`))) }, false],
    ['a blocked item without a reason', { kind: 'commander-todo-updated', conclusionId: 'c1', todoPlan: todoPlan([item('1', 'blocked')]) }, false],
    ['a deterministic commander', { role: 'commander', execution: execution() }, false],
    ['a deterministic perception', { role: 'perception', execution: execution() }, true],
    ['an execution with an extra key', { role: 'perception', execution: execution({ extra: 1 }) }, false],
    ['a model-required program', { role: 'perception', execution: execution({ mode: 'model-required' }) }, false],
    ['a decision without a goal', { kind: 'coordination-decision-recorded', coordinationDecision: { decisionId: 'd', state: 'readback', fullUserGoal: ' ' } }, false],
    ['a choice with one candidate', { kind: 'node-choice-requested', choiceRequest: { schemaVersion: 1, requestId: 'r', projectId: 'p', threadId: 't', turnId: 'turn', sourceConclusionId: 'c', question: 'q', selectionMode: 'single', taskRevision: 0, zezazeVersion: 0, createdAt: 0, candidates: [{ choiceId: 'a', nodeId: 'n', nodeVersion: 'v', nodeType: 'x', displayName: 'd' }] } }, false],
  ])('%s: valid=%s', (_name, fields, expected) => {
    expect(valid(fields)).toBe(expected);
  });
});

describe('TurnEventLedger through the host', () => {
  it('saves the normalised event and lists valid rows of the scope in time order', async () => {
    const host = installTestHost({ insideHost: false });
    const rows: { eventId: string; eventJson: string }[] = [];
    host.on('save_agent_turn_event_vnext', (args) => {
      const payload = args.payload as { projectId: string; eventJson: string };
      rows.push({ eventId: (JSON.parse(payload.eventJson) as { eventId: string }).eventId, eventJson: payload.eventJson });
      return null;
    });
    host.on('list_agent_turn_events_vnext', () => rows);
    const ledger = new TurnEventLedger(() => NOW);
    await ledger.append(event({ eventId: 'late', occurredAt: NOW }) as unknown as AgentTurnEvent);
    await ledger.append(event({ eventId: 'b', occurredAt: 1_700_000_000 }) as unknown as AgentTurnEvent);
    await ledger.append(event({ eventId: 'a', occurredAt: 1_700_000_000_000 }) as unknown as AgentTurnEvent);
    await expect(ledger.append(event({ kind: 'nope' }) as unknown as AgentTurnEvent)).rejects.toThrow('Cannot persist an invalid VNext turn event.');
    rows.push({ eventId: 'x', eventJson: '{not json' });
    rows.push({ eventId: 'renamed', eventJson: JSON.stringify(event({ eventId: 'other' })) });
    rows.push({ eventId: 'foreign', eventJson: JSON.stringify(event({ eventId: 'foreign', threadId: 't2' })) });
    const listed = await ledger.list('p', 't');
    expect(listed.map((e) => [e.eventId, e.occurredAt])).toEqual([
      ['a', 1_700_000_000_000],
      ['b', 1_700_000_000_000],
      ['late', NOW],
    ]);
  });
});

describe('OrphanTurnRecovery', () => {
  class Trail implements TurnEventTrail {
    constructor(public events: AgentTurnEvent[]) {}
    async append(e: AgentTurnEvent) {
      this.events.push(e);
    }
    async list(_p: string, threadId: string) {
      return this.events.filter((e) => e.threadId === threadId);
    }
  }
  const e = (eventId: string, turnId: string, kind: string, threadId = 't') =>
    event({ eventId, turnId, kind, threadId }) as unknown as AgentTurnEvent;

  it('closes started turns without an end, unless active; leaves the rest alone', async () => {
    const trail = new Trail([
      e('1', 'open-a', 'turn-started'),
      e('2', 'open-a', 'brain-dispatched'),
      e('3', 'open-b', 'turn-preparing'),
      e('4', 'dispatch-only', 'brain-dispatched'),
      e('5', 'ended', 'turn-started'),
      e('6', 'ended', 'turn-ended'),
      e('7', 'running', 'turn-started'),
      e('8', 'elsewhere', 'turn-started', 't2'),
    ]);
    let id = 0;
    const recovery = new OrphanTurnRecovery(trail, () => NOW, () => `new-${++id}`);
    const closed = await recovery.markProjectOrphanedTurnsInterrupted('p', ['t', '', 't', 't2'], (thread, turn) => thread === 't' && turn === 'running');
    expect(closed).toEqual([
      { threadId: 't', turnId: 'open-a' },
      { threadId: 't', turnId: 'open-b' },
      { threadId: 't2', turnId: 'elsewhere' },
    ]);
    const added = trail.events.slice(8);
    expect(added.map((x) => [x.eventId, x.kind, x.turnId, x.parentEventId, x.detail])).toEqual([
      ['new-1', 'turn-interrupted', 'open-a', '2', 'application-session-ended'],
      ['new-2', 'turn-interrupted', 'open-b', '3', 'application-session-ended'],
      ['new-3', 'turn-interrupted', 'elsewhere', '8', 'application-session-ended'],
    ]);
  });
});
