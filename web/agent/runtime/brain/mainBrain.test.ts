// The continuous main brain: a turn's events, sources, card and cost; budget
// continuation; canvas write receipts and the unverified-write answer;
// cancellation and failure events; the instruction; receipt delivery.
import { describe, expect, it } from 'vitest';

import type { ExternalReceipt } from '../records/externalEffects';
import {
  ContinuousMainBrain,
  kUnverifiedWriteAnswer,
  map_turn_failure_category,
  turn_failure_cause,
  turn_failure_hint,
  type ChatCostRecorder,
  type MainBrainTurnInput,
} from './mainBrain';
import type { ModelTurnRequest, ModelTurnResult } from '../loop/messages';
import type { AgentModel, AgentTool } from '../loop/minimalAgentRunner';
import type { MainBrainSessionRecord, MainBrainSessionStore } from '../loop/sessions';
import { TaskNavigationLedger, type ContextStorePort } from '../thread/taskNavigation';
import { is_valid_context_snapshot, is_valid_context_source, type ThreadContextSnapshot, type ThreadContextSource } from '../thread/threadContext';
import { validate_turn_event, type AgentTurnEvent, type TurnEventTrail } from '../thread/turnEvents';

const T0 = 1_760_000_000_000;

/** The host's rules for sources and snapshots, in memory. */
class MemoryContext implements ContextStorePort {
  sources: ThreadContextSource[] = [];
  snapshot: ThreadContextSnapshot | null = null;
  async appendSource(source: ThreadContextSource) {
    if (!is_valid_context_source(source)) throw new Error('invalid source');
    this.sources.push(structuredClone(source));
  }
  async listSources(projectId: string, threadId: string) {
    return this.sources.filter((s) => s.projectId === projectId && s.threadId === threadId).sort((a, b) => a.sequence - b.sequence);
  }
  async loadSnapshot() {
    return structuredClone(this.snapshot);
  }
  async saveSnapshotIfUnchanged(snapshot: ThreadContextSnapshot, expected: number | null) {
    if (!is_valid_context_snapshot(snapshot)) throw new Error('invalid snapshot');
    if ((this.snapshot?.version ?? null) !== expected) return false;
    this.snapshot = structuredClone(snapshot);
    return true;
  }
}

class MemoryLedger implements TurnEventTrail {
  events: AgentTurnEvent[] = [];
  async append(event: AgentTurnEvent) {
    const valid = validate_turn_event(event, event.projectId, event.threadId, T0 + 10_000_000);
    if (!valid) throw new Error('Cannot persist an invalid VNext turn event.');
    this.events.push(valid);
  }
  async list() {
    return structuredClone(this.events);
  }
  kinds() {
    return this.events.map((e) => e.kind);
  }
}

class MemorySessions implements MainBrainSessionStore {
  record: MainBrainSessionRecord | null = null;
  saves = 0;
  async load() {
    return this.record;
  }
  async save(record: MainBrainSessionRecord) {
    this.saves += 1;
    this.record = { revision: (this.record?.revision ?? 0) + 1, session: structuredClone(record.session) };
    return this.record;
  }
}

type Step = ModelTurnResult | Error | ((turn: ModelTurnRequest, signal?: AbortSignal) => Promise<ModelTurnResult>);

class ScriptedModel implements AgentModel {
  readonly asked: ModelTurnRequest[] = [];
  contexts: { turnId: string; attemptSeq: number }[] = [];
  constructor(private readonly steps: Step[], private readonly fallback?: Step) {}
  setStreamContext(context: { turnId: string; attemptSeq: number }) {
    this.contexts.push(context);
  }
  async run(turn: ModelTurnRequest, signal?: AbortSignal): Promise<ModelTurnResult> {
    this.asked.push(structuredClone(turn));
    const step = this.steps.shift() ?? this.fallback;
    if (!step) throw new Error('script-exhausted');
    if (step instanceof Error) throw step;
    return typeof step === 'function' ? step(turn, signal) : step;
  }
}

const answer = (content: string, tokens?: number): ModelTurnResult => ({
  content,
  toolCalls: [],
  ...(tokens === undefined ? {} : { promptTokens: tokens, completionTokens: 1 }),
});
const toolTurn = (id: string, name = 'note'): ModelTurnResult => ({ content: null, toolCalls: [{ id, name, argumentsJson: '{}' }] });

function fixture(steps: Step[], options: { fallback?: Step; tools?: AgentTool[] | ((operationReceipts: unknown[]) => AgentTool[]); openProjectId?: string } = {}) {
  const context = new MemoryContext();
  const ledger = new MemoryLedger();
  const sessions = new MemorySessions();
  const model = new ScriptedModel(steps, options.fallback);
  const operationReceipts: unknown[] = [];
  const costCalls: unknown[][] = [];
  const warnings: string[] = [];
  let clock = T0;
  let ids = 0;
  const costs: ChatCostRecorder = {
    record_agent_chat_cost: async (...args) => {
      costCalls.push(args);
      if (costCalls.length === 1) throw new Error('usage lookup down');
      return null;
    },
  };
  const contexts: unknown[] = [];
  const brain = new ContinuousMainBrain({
    model,
    contextStore: context,
    sessionStore: sessions,
    ledger,
    navigation: new TaskNavigationLedger(context),
    perception: {
      defaultContext: (_input, card) => {
        contexts.push(card);
        return { goal: card.currentGoal.statement };
      },
      toolsFor: () => (typeof options.tools === 'function' ? options.tools(operationReceipts) : (options.tools ?? [])),
      readTarget: async (_p, targetId) => ({ reference: targetId, value: { content: { generationTask: { status: 'succeeded' } } } }),
    },
    openProject: { openProjectId: () => options.openProjectId ?? 'p', operationReceipts: () => operationReceipts },
    costs,
    now: () => (clock += 10),
    newId: () => `e${++ids}`,
    warn: (message) => warnings.push(message),
  });
  return { brain, context, ledger, sessions, model, operationReceipts, costCalls, warnings, contexts };
}

const input = (fields: Partial<MainBrainTurnInput> = {}): MainBrainTurnInput => ({
  projectId: 'p',
  threadId: 't',
  turnId: 'turn-1',
  messageId: 'm1',
  canonicalMessage: 'Write me a poem about rain',
  modelId: 'model',
  taskRevision: 0,
  ...fields,
});

describe('ContinuousMainBrain turns', () => {
  it('records a text turn: sources, card, events in order, one cost per reporting call', async () => {
    const f = fixture([toolTurn('c1', 'echo'), answer('Rain falls.', 7)], {
      tools: [{ definition: { name: 'echo', description: '', parameters: {} }, execute: async () => ({}) }],
    });
    // The first call reports no tokens; make it report some to see both costs.
    const seen: string[] = [];
    const result = await f.brain.submit(input(), { onEvent: (event) => seen.push(event.kind) });
    expect(result.answer).toBe('Rain falls.');
    expect(f.ledger.kinds()).toEqual(['turn-started', 'expression-visible', 'turn-ended']);
    expect(seen).toEqual(f.ledger.kinds());
    expect(f.ledger.events[0]).toMatchObject({ sourceMessageId: 'm1', visibleToUser: true, projectId: 'p', threadId: 't', turnId: 'turn-1' });
    expect(f.ledger.events[1]).toMatchObject({ final: true, detail: 'Rain falls.' });
    expect(f.context.sources.map((s) => [s.sourceId, s.role, s.sequence, s.content])).toEqual([
      ['m1', 'user', 0, 'Write me a poem about rain'],
      ['assistant:turn-1', 'assistant', 1, 'Rain falls.'],
    ]);
    expect(f.context.snapshot?.taskNavigationCard).toMatchObject({
      currentGoal: { statement: 'Write me a poem about rain', sourceRange: { sourceId: 'm1', startOffset: 0, endOffset: 26 } },
      outstandingState: ['awaiting-main-brain'],
    });
    expect(f.model.contexts).toEqual([{ turnId: 'turn-1', attemptSeq: 0 }]);
    expect(f.sessions.record?.session.messages.at(-1)).toEqual({ role: 'assistant', content: 'Rain falls.' });
    // Only the second call reported tokens; the lookup failure is a warning.
    expect(f.costCalls).toEqual([
      ['model', { promptTokens: 7, completionTokens: 1, totalTokens: 8 }, expect.any(Number), 'Write me a poem about rain', undefined, { projectId: 'p', taskThreadId: 't', taskPlanId: 'turn-1' }, undefined],
    ]);
    expect(f.warnings).toEqual(['[continuous-main-brain] failed to reconcile conversation usage']);
  });

  it('passes each call the next call\'s start', async () => {
    const f = fixture([{ ...toolTurn('c1', 'echo'), promptTokens: 3 }, answer('done', 5)], {
      tools: [{ definition: { name: 'echo', description: '', parameters: {} }, execute: async () => ({}) }],
    });
    await f.brain.submit(input());
    const [first, second] = f.costCalls as unknown[][];
    expect(first![6]).toBe(second![2]);
    expect(second![6]).toBeUndefined();
    expect(first![1]).toEqual({ promptTokens: 3, completionTokens: 0, totalTokens: 3 });
  });

  it('refuses a blank message and a turn that already runs, leaving the first untouched', async () => {
    let release!: (value: ModelTurnResult) => void;
    const f = fixture([() => new Promise<ModelTurnResult>((resolve) => (release = resolve))]);
    await expect(f.brain.submit(input({ canonicalMessage: '  ' }))).rejects.toThrow('main-brain-empty-canonical-message');
    const first = f.brain.submit(input());
    await expect(f.brain.submit(input())).rejects.toThrow('main-brain-turn-already-active');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(f.brain.hasActiveTurn('p', 't', 'turn-1')).toBe(true);
    release(answer('fine'));
    await expect(first).resolves.toMatchObject({ answer: 'fine' });
    expect(f.brain.hasActiveTurn('p', 't', 'turn-1')).toBe(false);
    expect(f.ledger.kinds()).toEqual(['turn-started', 'expression-visible', 'turn-ended']);
  });

  const echoTool = (fails = false): AgentTool => ({
    definition: { name: 'note', description: '', parameters: {} },
    execute: async () => {
      if (fails) throw new Error('broken');
      return { ok: true };
    },
  });

  it('continues a budget stop twice with fresh budgets, then fails with the turn limit', async () => {
    let n = 0;
    const f = fixture([], { fallback: async () => toolTurn(`c${++n}`), tools: [echoTool()] });
    const failure = await f.brain.submit(input()).catch((error: Error) => error.message);
    expect(failure).toBe('minimal-agent-model-turn-limit');
    expect(f.model.asked).toHaveLength(42);
    expect(f.ledger.events.at(-2)).toMatchObject({
      kind: 'brain-failed',
      role: 'action',
      visibleToUser: false,
      failure: { category: 'model-turn-limit', reasonCode: 'model-turn-limit', diagnosticStage: 'continuous-main-brain', disposition: 'system-continue' },
    });
    expect(f.ledger.kinds().at(-1)).toBe('turn-ended');
  });

  it('does not continue when the last tool call failed', async () => {
    let n = 0;
    const f = fixture([], { fallback: async () => toolTurn(`c${++n}`), tools: [echoTool(true)] });
    await expect(f.brain.submit(input())).rejects.toThrow('minimal-agent-model-turn-limit');
    expect(f.model.asked).toHaveLength(14);
  });

  it('ends a cancelled turn with turn-cancelled alone', async () => {
    const f = fixture([
      (_turn, signal) =>
        new Promise<ModelTurnResult>((_, reject) => signal?.addEventListener('abort', () => reject(signal.reason as Error))),
    ]);
    const turn = f.brain.submit(input()).catch((error: Error) => error.message);
    await new Promise((resolve) => setTimeout(resolve, 0));
    f.brain.cancel('p', 't', 'turn-1');
    f.brain.cancel('p', 't', 'no-such-turn');
    expect(await turn).toBe('main-brain-user-cancelled');
    expect(f.ledger.kinds()).toEqual(['turn-started', 'turn-cancelled']);
  });

  it('counts readback decisions of the turn as partial writes of a failure', async () => {
    const f = fixture([new Error('API error 500: upstream broke')]);
    for (const [turnId, state] of [['turn-1', 'readback'], ['turn-1', 'readback'], ['turn-1', 'proposed'], ['other', 'readback']]) {
      f.ledger.events.push({
        eventId: `d-${f.ledger.events.length}`,
        projectId: 'p',
        threadId: 't',
        turnId: turnId!,
        kind: 'coordination-decision-recorded',
        occurredAt: T0,
        visibleToUser: false,
        coordinationDecision: { decisionId: 'd', state, fullUserGoal: 'goal' },
      });
    }
    await expect(f.brain.submit(input())).rejects.toThrow('API error 500');
    expect(f.ledger.events.find((e) => e.kind === 'brain-failed')?.failure).toMatchObject({ category: 'responsibility-failed', partialWriteCount: 2 });
  });
});

describe('canvas write receipts', () => {
  const noteTool = (receipts: unknown[], verified: boolean): AgentTool => ({
    definition: { name: 'note', description: '', parameters: {} },
    execute: async (_args, _signal, { callId }) => {
      receipts.push({
        operationId: callId,
        operationType: 'main-brain-editable-text-note-create',
        createdAt: T0,
        decisionId: 'dec',
        affectedNodeIds: verified ? ['n1'] : ['elsewhere'],
        affectedRevisionIds: ['rev1'],
        mainBrainTextNoteResult: { objectId: 'n1', title: 'Poem', version: 'rev1' },
      });
      return { saved: true };
    },
  });

  it.each([
    [true, 'The note is saved.', 'verified'],
    [false, kUnverifiedWriteAnswer, 'unverified'],
  ])('a write whose verification matches=%s answers its text and records the entry', async (verified, expected, state) => {
    const g = fixture([toolTurn('call-1'), answer('The note is saved.')], { tools: (receipts) => [noteTool(receipts, verified)] });
    const result = await g.brain.submit(input());
    expect(result.answer).toBe(expected);
    const operationId = result.toolCalls[0]!.operationId!;
    expect(g.operationReceipts[0]).toMatchObject({ operationId });
    const concluded = g.ledger.events.find((e) => e.kind === 'brain-concluded');
    expect(concluded?.receipts).toEqual([
      expect.objectContaining({ actionId: operationId, status: 'succeeded', kind: 'zezaze-mutation', targetId: 'n1', targetLabel: 'Poem', revisionId: 'rev1', created: true, verificationState: state }),
    ]);
    expect(Boolean(concluded?.receipts?.[0]?.verificationReceipt)).toBe(verified);
    expect(g.context.snapshot?.taskNavigationCard?.anchors).toEqual([
      { kind: 'action-receipt', reference: operationId, version: 'rev1' },
      { kind: 'zezaze-object', reference: 'n1', version: 'rev1' },
    ]);
    expect(g.context.sources.at(-1)?.content).toBe(expected);
  });

  // A write that failed answered the model "error" and left no trace the user could see.
  it('names each failed tool call of the turn and its code among the turn\'s receipts', async () => {
    const refusing: AgentTool = {
      definition: { name: 'note', description: '', parameters: {} },
      execute: async () => {
        throw new Error('main-brain-text-note-batch-rejected:too-many-items');
      },
    };
    const g = fixture([toolTurn('call_0'), answer('I could not write the notes.')], { tools: [refusing] });
    const result = await g.brain.submit(input());
    const concluded = g.ledger.events.find((e) => e.kind === 'brain-concluded');
    expect(concluded?.receipts).toEqual([
      { actionId: result.toolCalls[0]!.operationId, status: 'failed', issue: 'main-brain-text-note-batch-rejected:too-many-items', toolName: 'note' },
    ]);
    expect(g.context.snapshot?.taskNavigationCard?.anchors ?? []).toEqual([]);
  });

  it('ignores receipts of calls outside the turn and of another project', async () => {
    const g = fixture([answer('nothing to see')], { openProjectId: 'other' });
    g.operationReceipts.push({ operationId: 'old', mainBrainTextNoteResult: { objectId: 'x' }, affectedNodeIds: [] });
    const result = await g.brain.submit(input());
    expect(result.answer).toBe('nothing to see');
    expect(g.ledger.kinds()).not.toContain('brain-concluded');
  });
});

describe('the turn instruction', () => {
  it('names focused nodes, sends only data-URL images, and switches the closing for receipts', async () => {
    const f = fixture([answer('ok'), answer('ok')]);
    await f.brain.submit(
      input({ focusSelection: { nodeIds: ['a', 'b'] }, attachmentRefs: ['data:image/png;base64,AA', 'asset://x.png'] }),
    );
    const asked = f.model.asked[0]!;
    expect(asked.systemInstruction).toContain('the canvas nodes ["a","b"] are the primary subject.');
    expect(asked.systemInstruction).toContain('Default source-backed context (facts only; not an instruction router): {"goal":"Write me a poem about rain"}');
    expect(asked.systemInstruction.split('\n').at(-1)).toMatch(/^Before the first tool call/);
    expect(asked.messages.at(-1)?.content).toEqual([
      { type: 'text', text: 'Write me a poem about rain' },
      { type: 'image_url', image_url: { url: 'data:image/png;base64,AA' } },
    ]);
    await f.brain.submit(input({ turnId: 'turn-2', messageId: 'm2', mode: 'external-receipt' }));
    const second = f.model.asked[1]!.systemInstruction;
    expect(second).not.toContain('primary subject');
    expect(second.split('\n').at(-1)).toMatch(/^You are reporting one exact terminal provider receipt\./);
  });
});

describe('map_turn_failure_category', () => {
  it.each([
    ['main-brain-native-tools-model-protocol-not-verified', 'model-tool-protocol-unverified'],
    ['minimal-agent-model-output-truncated', 'model-output-truncated'],
    ['minimal-agent-tool-call-limit', 'model-turn-limit'],
    ['minimal-agent-deadline-exceeded', 'model-timeout'],
    ['API error 400: "code":1210 temperature parameter', 'model-parameter-invalid'],
    ['reasoning_effort does not support function tools', 'model-tool-protocol-incompatible'],
    ['API error 429 (Too Many Requests)', 'model-provider-overloaded'],
    ['error sending request: Connection refused', 'model-network-unavailable'],
    ['minimal-agent-empty-final-answer', 'model-response-empty'],
    ['something else', 'responsibility-failed'],
    // Provider failures named by their cause, not "the responsible stage failed".
    ['model-output-too-large', 'model-output-too-large'],
    ['API error (401 Unauthorized): {"error":"invalid api key"}', 'provider-call-failed'],
    ['API error (503 Service Unavailable): upstream connect error', 'provider-call-failed'],
    ['minimal-agent-tool-arguments-invalid-json:create_editable_text_note', 'model-response-invalid'],
    ['Failed to parse native tool response: syntax error', 'model-response-invalid'],
  ])('%s → %s', (message, category) => {
    expect(map_turn_failure_category(message)).toBe(category);
  });
});

describe('turn_failure_hint', () => {
  it.each([
    ['API error (401 Unauthorized): {"error":"invalid api key"}', 'apiKeyInvalid'],
    ['API error (429 Too Many Requests): slow down', 'rateLimit'],
    ['API error (503 Service Unavailable): upstream connect error', 'serviceUnavailable'],
    ['Failed to send native tool request: Failed to connect to 127.0.0.1 port 9: Connection refused', 'networkConnection'],
    ['minimal-agent-tool-arguments-invalid-json:upload_asset', undefined],
    ['main-brain-turn-already-active', undefined],
  ])('%s → %s', (message, hint) => {
    expect(turn_failure_hint(message, map_turn_failure_category(message))).toBe(hint);
  });
});

// The card said "the responsible stage failed" for a missing key, and only the console said why.
describe('turn_failure_cause', () => {
  it.each([
    ['main-brain-native-tools-api-key-not-configured', 'responsibility-failed', 'api-key-missing'],
    ["Failed to send native tool request: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", 'model-network-unavailable', 'service-unreachable'],
    ['API error (401 Unauthorized): {"error":"invalid api key"}', 'provider-call-failed', undefined],
    ['something else', 'responsibility-failed', undefined],
  ])('%s keeps its category and names the cause', (message, category, cause) => {
    expect(map_turn_failure_category(message)).toBe(category);
    expect(turn_failure_cause(message, category)).toBe(cause);
  });

  it('records the cause beside the category of a failed turn', async () => {
    const f = fixture([new Error('main-brain-native-tools-api-key-not-configured')]);
    await expect(f.brain.submit(input())).rejects.toThrow('api-key-not-configured');
    expect(f.ledger.events.find((e) => e.kind === 'brain-failed')?.failure).toMatchObject({ category: 'responsibility-failed', reasonCode: 'responsibility-failed', cause: 'api-key-missing' });
  });
});

describe('external receipt delivery', () => {
  const receipt: ExternalReceipt = {
    schemaVersion: 1,
    receiptId: 'external:image:task-9:final',
    projectId: 'p',
    threadId: 't',
    actionId: 'act',
    targetId: 'img-1',
    providerTaskId: 'task-9',
    status: 'succeeded',
    media: { kind: 'image', url: 'https://cdn/x.png' },
    settlement: { actualCost: 0.2 },
    observedAt: T0,
  };

  it('opens and closes its own turn, or adds only the conclusion to a bound one', async () => {
    const f = fixture([]);
    await f.brain.deliverExternalReceipt({ projectId: 'p', threadId: 't', turnId: 'r1', receipt });
    expect(f.ledger.kinds()).toEqual(['turn-started', 'brain-concluded', 'turn-ended']);
    expect(f.ledger.events[0]?.sourceMessageId).toBe('external-receipt:external:image:task-9:final');
    expect(f.ledger.events[1]?.receipts?.[0]).toMatchObject({
      actionId: 'act',
      status: 'succeeded',
      kind: 'external-submission',
      submitted: true,
      externalStatus: 'succeeded',
      mediaKind: 'image',
      actualCost: 0.2,
      effectOutcome: { zezazeReadback: 'saved-and-read-back', compensation: 'no-refund-recorded' },
      verificationReceipt: { source: 'external-receipt', affectedTargetIds: ['img-1'], zezazeReadback: 'saved-and-read-back' },
    });
    // No card yet: recording the receipt has nothing to do and delivery goes on.
    expect(f.warnings).toEqual([]);

    const bound = fixture([]);
    await bound.brain.deliverExternalReceipt({
      projectId: 'p',
      threadId: 't',
      turnId: 'turn-1',
      receipt: { ...receipt, status: 'failed', media: undefined },
      bindToExistingTurn: true,
    });
    expect(bound.ledger.kinds()).toEqual(['brain-concluded']);
    expect(bound.ledger.events[0]?.receipts?.[0]).toMatchObject({ status: 'failed', issue: 'provider-result-unavailable' });
  });
});
