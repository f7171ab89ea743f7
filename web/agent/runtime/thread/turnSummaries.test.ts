// Turn summaries: life of a turn, failures, verified artifacts, media task
// items by batch and provider task, open node choices, receipt turns rejoined,
// the live merge and generations in flight.
import { describe, expect, it } from 'vitest';

import type { ThreadContextSource } from './threadContext';
import type { AgentTurnEvent, TurnEventReceipt } from './turnEvents';
import {
  count_agent_generations_in_flight,
  external_effect_impact,
  merge_live_turn_summaries,
  rejoin_external_receipt_turns,
  summarize_turn,
  type TurnUserMessage,
} from './turnSummaries';

let seq = 0;
const ev = (turnId: string, kind: string, fields: Partial<AgentTurnEvent> = {}): AgentTurnEvent =>
  ({ eventId: `e${String(++seq).padStart(3, '0')}`, projectId: 'p', threadId: 't', turnId, kind, occurredAt: 1_000 + seq, visibleToUser: true, ...fields }) as AgentTurnEvent;
const message: TurnUserMessage = { id: 'm', text: 'hi', createdAt: 1 };
const summary = (events: AgentTurnEvent[], turnId = 'a') => summarize_turn({ turnId, userMessage: message, events });

describe('summarize_turn', () => {
  it('is active until its end and collapsed after; an interrupt marks the restart', () => {
    const started = ev('a', 'turn-started');
    expect(summary([started])).toMatchObject({ active: true, processCollapsed: false, interrupted: false });
    const cut = summary([started, ev('a', 'turn-interrupted')]);
    expect(cut).toMatchObject({ active: false, interrupted: true, interruptedByRestart: true, processCollapsed: true, elapsedMs: 1 });
  });

  it('reports the connection unavailable after two failed expressions without an answer', () => {
    const failure = { role: 'expression', failure: { category: 'model-network-unavailable' }, runtime: { errorCode: 'E1', modelId: 'm' } } as Partial<AgentTurnEvent>;
    const twice = summary([ev('a', 'turn-started'), ev('a', 'brain-failed', failure), ev('a', 'brain-failed', failure), ev('a', 'turn-ended')]);
    expect(twice.connectionUnavailable).toBe(true);
    expect(twice.failureDiagnostics[0]).toMatchObject({ role: 'expression', category: 'model-network-unavailable', code: 'E1', modelId: 'm' });
    expect(summary([ev('a', 'turn-started'), ev('a', 'brain-failed', failure), ev('a', 'turn-ended')]).connectionUnavailable).toBe(false);
  });

  it('lists only verified successes as artifacts and executions, and takes the final answer out of the process', () => {
    const receipt = (fields: Partial<TurnEventReceipt>): TurnEventReceipt => ({ actionId: 'x', targetId: 'n1', status: 'succeeded', kind: 'zezaze-mutation', ...fields });
    const result = summary([
      ev('a', 'turn-started'),
      ev('a', 'brain-dispatched', { assignmentId: 'as1', role: 'expression' }),
      ev('a', 'brain-concluded', { receipts: [receipt({ verificationState: 'unverified' }), receipt({ created: true, relatedTargetIds: ['n2'] })] }),
      ev('a', 'expression-visible', { final: true, detail: ' Done. ', assignmentId: 'as1', role: 'expression' }),
      ev('a', 'turn-ended'),
    ]);
    expect(result.artifacts.map((a) => a.id)).toEqual([`e${String(seq - 2).padStart(3, '0')}:1`]);
    expect(result.executions).toEqual([{ id: expect.stringMatching(/:1$/), occurredAt: expect.any(Number), kind: 'created', targetIds: ['n1', 'n2'] }]);
    expect(result.final).toMatchObject({ text: 'Done.', role: 'expression', state: 'visible' });
    expect(result.process).toEqual([]);
  });

  it('keys batch items by index and lets a later receipt of the provider task update its item', () => {
    const sub = (fields: Partial<TurnEventReceipt>): TurnEventReceipt => ({ actionId: 'gen', targetId: 'img', status: 'succeeded', kind: 'external-submission', externalStatus: 'submitted', ...fields });
    const result = summary([
      ev('a', 'brain-concluded', { receipts: [sub({ batchIndex: 0, providerTaskId: 'task-0' }), sub({ batchIndex: 1, providerTaskId: 'task-1', targetId: 'img2' })] }),
      ev('a', 'brain-concluded', { receipts: [sub({ providerTaskId: 'task-1', externalStatus: 'succeeded', actualCost: 0.3, effectOutcome: { kind: 'external-effect-outcome', zezazeReadback: 'saved-and-read-back' } })] }),
    ]);
    expect(result.mediaTasks).toHaveLength(1);
    expect(result.mediaTasks[0]!.items.map((i) => [i.providerTaskId, i.state, i.impact.state, i.actualCost])).toEqual([
      ['batch:0', 'generating', 'provider-processing', undefined],
      ['batch:1', 'succeeded', 'result-saved', 0.3],
    ]);
  });

  it('closes a node choice that a later turn resolved', () => {
    const request = { requestId: 'r1' } as Record<string, unknown>;
    const asked = ev('a', 'node-choice-requested', { choiceRequest: request });
    expect(summary([asked]).nodeChoiceRequest).toEqual(request);
    expect(summary([asked, ev('b', 'node-choice-resolved', { choiceResolution: { requestId: 'r1' } })]).nodeChoiceRequest).toBeUndefined();
  });

  it.each([
    [{ status: 'uncertain' }, 'provider-result-uncertain'],
    [{ status: 'failed', effectOutcome: { zezazeReadback: 'failure-recorded-and-read-back' } }, 'failure-saved'],
    [{ status: 'failed' }, 'failure-readback-pending'],
    [{ status: 'succeeded', externalStatus: 'submitted' }, 'provider-processing'],
    [{ status: 'succeeded', externalStatus: 'succeeded' }, 'result-readback-pending'],
  ])('impact of %o is %s', (input, state) => {
    expect(external_effect_impact(input).state).toBe(state);
  });
});

describe('rejoining receipt turns', () => {
  const source = (sourceId: string, role: ThreadContextSource['role'], content = 'make two posters'): ThreadContextSource => ({
    schemaVersion: 1,
    sourceId,
    projectId: 'p',
    threadId: 't',
    sequence: 0,
    role,
    content,
    attachmentRefs: [],
    createdAt: 5,
  });

  it('shows a receipt turn\'s results under the turn that submitted them', () => {
    const submission: TurnEventReceipt = { actionId: 'gen', targetId: 'img', status: 'succeeded', kind: 'external-submission', providerTaskId: 'task-9', externalStatus: 'submitted' };
    const events = [
      ev('owner', 'turn-started', { sourceMessageId: 'm1' }),
      ev('owner', 'brain-concluded', { receipts: [submission] }),
      ev('owner', 'turn-ended'),
      ev('receipt', 'turn-started', { sourceMessageId: 'external-receipt:r9' }),
      ev('receipt', 'brain-concluded', { receipts: [{ ...submission, externalStatus: undefined }] }),
      ev('receipt', 'turn-ended'),
      ev('lonely', 'turn-started', { sourceMessageId: 'external-receipt:r10' }),
      ev('lonely', 'turn-ended'),
    ];
    const summaries = rejoin_external_receipt_turns([source('m1', 'user'), source('assistant:receipt', 'assistant'), source('assistant:lonely', 'assistant')], events);
    expect(summaries.map((s) => s.turnId)).toEqual(['owner', 'lonely']);
    expect(summaries[0]!.mediaTasks[0]!.items).toMatchObject([{ providerTaskId: 'task-9', state: 'succeeded' }]);
    expect(summaries[1]!.userMessage).toEqual({ id: 'external-receipt:r10', text: '', createdAt: expect.any(Number) });
  });
});

describe('live merge and generations in flight', () => {
  it('appends a turn submitted here and sorts by message time', () => {
    const stored = [summarize_turn({ turnId: 'old', userMessage: { id: 'm0', text: 'a', createdAt: 10 }, events: [] })];
    const live = new Map([['new', [ev('new', 'turn-started')]], ['elsewhere', [ev('elsewhere', 'turn-started', { threadId: 'other' })]]]);
    const merged = merge_live_turn_summaries(stored, live, new Map([['new', { id: 'm1', text: 'b', createdAt: 5 }]]), 't');
    expect(merged.map((s) => [s.turnId, s.active])).toEqual([
      ['new', true],
      ['old', false],
    ]);
  });

  it('counts running agent generations of the thread', () => {
    const node = (type: string, data: Record<string, unknown>) => ({ type, data });
    const running = { isGenerating: true, generationExternalTaskId: 'x', agentVNextGeneration: { threadId: 't', providerTaskId: 'task' } };
    expect(
      count_agent_generations_in_flight(
        [node('imageNode', running), node('videoGenNode', { ...running, agentVNextGeneration: { threadId: 'u', providerTaskId: 'task' } }), node('textNode', running), node('musicGenNode', { ...running, generationExternalTaskId: ' ' })],
        't',
      ),
    ).toBe(1);
  });
});
