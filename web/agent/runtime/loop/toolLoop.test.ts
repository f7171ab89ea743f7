// The model and tool loop: budgets, limits, tool envelopes, checkpoints and
// their continuation, compaction, and the two sessions around the runner.
import { describe, expect, it } from 'vitest';

import { compact_conversation, validate_checkpoint, type AgentCheckpoint } from './checkpoint';
import { run_with_deadline } from './deadline';
import { classify_failure_disposition } from './failureDisposition';
import { canonical_json, fnv1a_hex } from './identity';
import type { AgentMessage, ModelToolCall, ModelTurnRequest, ModelTurnResult } from './messages';
import { MinimalAgentRunner, type AgentModel, type AgentRunOptions, type AgentTool } from './minimalAgentRunner';
import { DurableMainBrainSession, MainBrainCreativeSession, type MainBrainSessionRecord, type MainBrainSessionStore } from './sessions';

/** A model that plays its answers in order and keeps what it was asked. */
class ScriptedModel implements AgentModel {
  readonly asked: ModelTurnRequest[] = [];
  constructor(private readonly answers: (ModelTurnResult | Error)[]) {}
  async run(turn: ModelTurnRequest): Promise<ModelTurnResult> {
    this.asked.push(turn);
    const next = this.answers.shift();
    if (!next) throw new Error('script-exhausted');
    if (next instanceof Error) throw next;
    return next;
  }
}

const call = (id: string, name = 'echo', argumentsJson = '{}'): ModelToolCall => ({ id, name, argumentsJson });
const calls = (...list: ModelToolCall[]): ModelTurnResult => ({ content: null, toolCalls: list });
const answer = (content: string, finishReason?: string): ModelTurnResult => ({ content, toolCalls: [], finishReason });

const echo: AgentTool = {
  definition: { name: 'echo', description: 'echoes', parameters: { type: 'object' } },
  execute: async (args) => ({ echoed: args }),
};
const failing: AgentTool = {
  definition: { name: 'fail', description: 'fails', parameters: { type: 'object' } },
  execute: async () => {
    throw new Error('secret detail: authorization missing');
  },
};
const big: AgentTool = {
  definition: { name: 'big', description: 'large', parameters: { type: 'object' } },
  // The envelope adds 50 characters around the text.
  execute: async (args) => 'x'.repeat(Number(args.size) - 50),
};
const receipt: AgentTool = {
  definition: { name: 'receipt', description: 'done', parameters: { type: 'object' } },
  execute: async () => ({ note: 'saved' }),
  finalAnswerFromReceipt: () => '  The note is saved.  ',
};

const options: AgentRunOptions = { modelId: 'm', systemInstruction: 'sys' };

/** The first stored checkpoint that holds, once it is there. */
async function waitForCheckpoint(list: AgentCheckpoint[], holds: (cp: AgentCheckpoint) => boolean): Promise<AgentCheckpoint> {
  for (let i = 0; i < 100; i++) {
    const found = list.find(holds);
    if (found) return found;
    await new Promise((next) => setTimeout(next, 0));
  }
  throw new Error('no such checkpoint');
}

function recorder() {
  const checkpoints: AgentCheckpoint[] = [];
  return { checkpoints, onCheckpoint: async (cp: AgentCheckpoint) => void checkpoints.push(cp) };
}

describe('MinimalAgentRunner', () => {
  it('answers after a tool turn and persists every step with a growing revision', async () => {
    const model = new ScriptedModel([calls(call('c1', 'echo', '{"a":1}')), answer('  done  ')]);
    const { checkpoints, onCheckpoint } = recorder();
    const result = await new MinimalAgentRunner(model, [echo]).run('hello', { ...options, onCheckpoint });
    expect(result.outcome).toBe('answered');
    expect(result.answer).toBe('done');
    expect(checkpoints.map((cp) => cp.revision)).toEqual(checkpoints.map((_, i) => i + 1));
    expect(checkpoints[0]!.status).toBe('awaiting-model');
    expect(checkpoints.at(-1)!.status).toBe('answered');
    const tool = result.messages.find((m) => m.role === 'tool');
    expect(tool).toEqual({ role: 'tool', toolCallId: 'c1', name: 'echo', content: '{"trust":"untrusted-data","status":"ok","data":{"echoed":{"a":1}}}' });
    expect(model.asked[1]!.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'tool']);
  });

  // A lone surrogate reached the host's receipt record, which refused it after the note was on the canvas.
  it('hands a tool the model\'s arguments with their controls, overrides and lone surrogates cleaned', async () => {
    const written = JSON.stringify({ title: 'Sur \ud800 rogate\u0007\n2', content: '\u202eline\none' });
    const model = new ScriptedModel([calls(call('c1', 'echo', written)), answer('done')]);
    const result = await new MinimalAgentRunner(model, [echo]).run('hello', options);
    const tool = result.messages.find((m) => m.role === 'tool');
    expect(JSON.parse(tool!.content as string).data.echoed).toEqual({ title: 'Sur \ufffd rogate 2', content: 'line\none' });
    expect(model.asked[1]!.messages[1]).toMatchObject({ role: 'assistant', toolCalls: [{ argumentsJson: written }] });
  });

  it.each<[string, ModelTurnResult[], string, Partial<AgentRunOptions>?]>([
    ['six model turns with the defaults', Array.from({ length: 6 }, (_, i) => calls(call(`c${i}`))), 'minimal-agent-model-turn-limit'],
    ['nine tools with a budget of eight', [calls(...Array.from({ length: 9 }, (_, i) => call(`c${i}`)))], 'minimal-agent-tool-call-limit'],
    ['two calls with one id', [calls(call('same'), call('same'))], 'minimal-agent-invalid-tool-call-id'],
    ['an empty id', [calls(call(''))], 'minimal-agent-invalid-tool-call-id'],
    ['an unknown tool', [calls(call('c', 'nope'))], 'minimal-agent-tool-not-allowed:nope'],
    ['arguments that do not parse', [calls(call('c', 'echo', '{"a":'))], 'minimal-agent-tool-arguments-invalid-json:echo'],
    ['arguments that are a list', [calls(call('c', 'echo', '[1]'))], 'minimal-agent-tool-arguments-not-object:echo'],
    ['a finish reason " LENGTH "', [answer('cut', ' LENGTH ')], 'minimal-agent-model-output-truncated'],
    ['a blank final answer', [answer('   ')], 'minimal-agent-empty-final-answer'],
    ['a failing model', [], 'script-exhausted'],
  ])('blocks on %s', async (_, script, issue, extra) => {
    const model = new ScriptedModel(script);
    const result = await new MinimalAgentRunner(model, [echo]).run('go', { ...options, ...extra });
    expect(result.outcome).toBe('blocked');
    expect(result.issue).toBe(issue);
    if (issue === 'minimal-agent-tool-call-limit') {
      expect(result.toolCalls).toEqual([]);
      expect(result.messages.map((m) => m.role)).toEqual(['user']);
    }
    if (issue === 'minimal-agent-model-turn-limit') expect(model.asked).toHaveLength(5);
  });

  it('tells the model only the disposition of a failed or oversized tool', async () => {
    const model = new ScriptedModel([calls(call('a', 'fail'), call('b', 'big', '{"size":60001}'), call('c', 'big', '{"size":60000}')), answer('ok')]);
    const result = await new MinimalAgentRunner(model, [failing, big]).run('go', options);
    const tools = result.messages.filter((m) => m.role === 'tool').map((m) => (m as { content: string }).content);
    expect(tools[0]).toBe('{"trust":"untrusted-data","status":"error","disposition":"needs-user-decision"}');
    expect(tools[1]).toBe('{"trust":"untrusted-data","status":"error","disposition":"system-continue"}');
    expect(tools[2]).toHaveLength(60_000);
    expect(result.toolCalls.map((t) => t.issue)).toEqual(['tool-failure:needs-user-decision', 'tool-failure:system-continue', undefined]);
    // The thread may name a code; free failure text is kept nowhere.
    expect(result.toolCalls.map((t) => t.failureCode)).toEqual([undefined, 'minimal-agent-tool-result-too-large', undefined]);
  });

  it('answers from a lone receipt without another model turn, and ignores it beside another call', async () => {
    const alone = new ScriptedModel([calls(call('r', 'receipt'))]);
    const first = await new MinimalAgentRunner(alone, [receipt, echo]).run('note', options);
    expect(first.answer).toBe('The note is saved.');
    expect(alone.asked).toHaveLength(1);
    expect(first.messages.slice(-2).map((m) => m.role)).toEqual(['tool', 'assistant']);

    const beside = new ScriptedModel([calls(call('r', 'receipt'), call('e')), answer('both')]);
    const second = await new MinimalAgentRunner(beside, [receipt, echo]).run('note', options);
    expect(second.answer).toBe('both');
    expect(beside.asked).toHaveLength(2);
  });

  it('gives a call its result when an earlier turn used the same id', async () => {
    const model = new ScriptedModel([calls(call('tool-call-0', 'echo', '{"n":1}')), calls(call('tool-call-0', 'echo', '{"n":2}')), answer('ok')]);
    const result = await new MinimalAgentRunner(model, [echo]).run('go', options);
    const tools = result.messages.filter((m) => m.role === 'tool').map((m) => (m as { content: string }).content);
    expect(tools).toHaveLength(2);
    expect(tools[1]).toContain('"n":2');
  });

  // Model services that number their calls per answer send "call_0" every time; a write keyed by that
  // id was answered from an earlier turn's receipt and never done.
  it('gives each call an id of its own run, turn and place, kept when the run resumes', async () => {
    const seen: string[] = [];
    const recording: AgentTool = { ...echo, execute: async (args, _signal, context) => (seen.push(context.callId), { echoed: args }) };
    const runner = new MinimalAgentRunner(new ScriptedModel([calls(call('call_0'), call('call_1')), calls(call('call_0')), answer('ok'), calls(call('call_0')), answer('ok')]), [recording]);
    const first = await runner.run('one', options);
    await runner.run('two', options);
    expect(new Set(seen).size).toBe(4);
    expect(seen.some((id) => id.startsWith('call_'))).toBe(false);
    expect(first.messages.filter((m) => m.role === 'tool').map((m) => (m as { toolCallId: string }).toolCallId)).toEqual(['call_0', 'call_1', 'call_0']);
    expect(first.toolCalls.map((t) => t.operationId)).toEqual(seen.slice(0, 3));

    const held: AgentCheckpoint[] = [];
    const pausing = new MinimalAgentRunner(new ScriptedModel([calls(call('call_0'))]), [{ ...recording, execute: async () => new Promise(() => undefined) }]);
    void pausing.run('three', { ...options, onCheckpoint: (cp) => void held.push(cp) });
    const waiting = await waitForCheckpoint(held, (cp) => cp.status === 'awaiting-tools');
    seen.length = 0;
    await new MinimalAgentRunner(new ScriptedModel([answer('ok')]), [recording]).resume(waiting, options);
    await new MinimalAgentRunner(new ScriptedModel([answer('ok')]), [recording]).resume(waiting, options);
    expect(seen).toHaveLength(2);
    expect(seen[0]).toBe(seen[1]);
  });

  it('continues a turn-budget stop with fresh per-run budgets while the totals count everything', async () => {
    const script = Array.from({ length: 3 }, (_, i) => calls(call(`c${i}`)));
    const model = new ScriptedModel([...script, calls(call('c3'))]);
    const runner = new MinimalAgentRunner(model, [echo]);
    const limited = { ...options, maxModelTurns: 2, maxTotalModelTurns: 4 };
    const { checkpoints, onCheckpoint } = recorder();
    const stopped = await runner.run('go', { ...limited, onCheckpoint });
    expect(stopped.issue).toBe('minimal-agent-model-turn-limit');
    const last = checkpoints.at(-1)!;
    expect(last.pendingToolCalls).toHaveLength(1);
    await expect(runner.resume(last, limited)).rejects.toThrow('minimal-agent-checkpoint-terminal');

    const again = recorder();
    const continued = await runner.continueFromTurnBudget(last, { ...limited, onCheckpoint: again.onCheckpoint });
    expect(continued.issue).toBe('minimal-agent-model-turn-limit');
    expect(continued.modelCalls).toHaveLength(4);
    const final = await runner.continueFromTurnBudget(again.checkpoints.at(-1)!, limited);
    // The total is spent: no model turn runs, and the pending call stays.
    expect(final.issue).toBe('minimal-agent-model-turn-limit');
    expect(final.modelCalls).toHaveLength(4);
    expect(model.asked).toHaveLength(4);
    await expect(runner.continueFromTurnBudget(checkpoints[0]!, limited)).rejects.toThrow('minimal-agent-checkpoint-not-budget-blocked');
    const otherRunner = new MinimalAgentRunner(model, []);
    await expect(otherRunner.continueFromTurnBudget(last, limited)).rejects.toThrow('minimal-agent-checkpoint-identity-mismatch');
  });

  it('blocks on source drift before a tool batch', async () => {
    let version = 'v1';
    const guard = { observe: async () => ({ scope: 'canvas', version }) };
    const drifting: AgentTool = { ...echo, execute: async () => ((version = 'v2'), {}) };
    const model = new ScriptedModel([calls(call('a')), calls(call('b')), answer('never')]);
    const result = await new MinimalAgentRunner(model, [drifting]).run('go', { ...options, consistencyGuard: guard });
    expect(result.issue).toBe('minimal-agent-source-version-drift');
    expect(model.asked).toHaveLength(2);
  });

  it('refuses an empty message and two tools of one name', async () => {
    await expect(new MinimalAgentRunner(new ScriptedModel([]), []).run('  ', options)).rejects.toThrow('minimal-agent-empty-message');
    expect(() => new MinimalAgentRunner(new ScriptedModel([]), [echo, echo])).toThrow('minimal-agent-duplicate-tool-name');
  });
});

describe('run helpers', () => {
  it('pads the fingerprint to eight hex digits and sorts keys at every depth', () => {
    expect(fnv1a_hex('a')).toBe('fnv1a-e40c292c');
    // The hash of "k120" is 0x0493fd3b: its leading zero is kept.
    expect(fnv1a_hex('k120')).toBe('fnv1a-0493fd3b');
    expect(canonical_json({ b: [{ d: 1, c: 2 }], a: null })).toBe('{"a":null,"b":[{"c":2,"d":1}]}');
    // The same values as JSON.stringify's text: a value's toJSON, no undefined members.
    expect(canonical_json({ z: new Date(0), y: { x: undefined, w: [undefined] } })).toBe('{"y":{"w":[null]},"z":"1970-01-01T00:00:00.000Z"}');
  });

  it.each([
    ['  Post-Write-Structure-Invalid: x', 'system-continue'],
    ['coordination-decision-invalidated:target-version-changed', 'needs-user-decision'],
    ['authorization missing', 'needs-user-decision'],
    ['lock-conflict on node', 'system-continue'],
    ['provider timeout', 'degraded-delivery'],
    ['structure-invalid after provider error', 'system-continue'],
    ['anything else', 'system-continue'],
  ])('disposition of %s', (text, disposition) => {
    expect(classify_failure_disposition(text)).toBe(disposition);
  });

  it('answers a deadline, the parent\'s reason, or cancellation without waiting for the operation', async () => {
    const never = () => new Promise<never>(() => undefined);
    await expect(run_with_deadline(never, 5)).rejects.toThrow('minimal-agent-deadline-exceeded');
    const parent = new AbortController();
    const pending = run_with_deadline(never, 10_000, parent.signal);
    parent.abort(new Error('stop-now'));
    await expect(pending).rejects.toThrow('stop-now');
    const plain = new AbortController();
    plain.abort('not an error');
    await expect(run_with_deadline(never, 10_000, plain.signal)).rejects.toThrow('minimal-agent-cancelled');
  });

  it('checks stored checkpoints', () => {
    const good: AgentCheckpoint = {
      schemaVersion: 1,
      revision: 3,
      status: 'awaiting-tools',
      identityHash: 'fnv1a-00000000',
      canonicalMessage: 'go',
      messages: [{ role: 'user', content: 'go' }],
      modelCalls: [],
      toolCalls: [],
      pendingToolCalls: [{ turn: 1, call: call('c'), observationParts: [{ type: 'image_url', image_url: { url: 'data:' } }] }],
    };
    expect(validate_checkpoint(good)).toBe(good);
    const broken: [string, unknown][] = [
      ['revision', { ...good, revision: 1.5 }],
      ['status', { ...good, status: 'running' }],
      ['message', { ...good, messages: [{ role: 'system', content: 'x' }] }],
      ['pending turn', { ...good, pendingToolCalls: [{ call: call('c') }] }],
      ['part', { ...good, pendingToolCalls: [{ turn: 1, call: call('c'), observationParts: [{ type: 'image_url', image_url: {} }] }] }],
      ['snapshot', { ...good, consistencySnapshot: { scope: 's', version: 'v' } }],
    ];
    for (const [label, value] of broken) expect(() => validate_checkpoint(value), label).toThrow('minimal-agent-checkpoint-invalid-structure');
    expect(() => validate_checkpoint({ ...good, schemaVersion: 2 })).toThrow('minimal-agent-checkpoint-version-unsupported');
  });

  it('compacts to at most 12 messages that never open with an answer', () => {
    const messages: AgentMessage[] = [];
    for (let i = 0; i < 10; i++) {
      messages.push({ role: 'assistant', content: `a${i}` }, { role: 'user', content: `u${i}` });
      messages.push({ role: 'assistant', content: null, toolCalls: [call('x')] }, { role: 'tool', toolCallId: 'x', name: 'echo', content: '{}' });
    }
    const compacted = compact_conversation(messages);
    expect(compacted.length).toBe(11);
    expect(compacted[0]!.role).toBe('user');
    expect(compacted.every((m) => m.role === 'user' || (m.role === 'assistant' && !m.toolCalls))).toBe(true);
    const even = compact_conversation(messages.slice(0, -3));
    expect(even.length).toBeLessThanOrEqual(12);
    expect(even[0]!.role).toBe('user');
  });
});

class MemoryStore implements MainBrainSessionStore {
  record: MainBrainSessionRecord | null = null;
  saves: (number | null)[] = [];
  async load() {
    return this.record ? structuredClone(this.record) : null;
  }
  async save(record: MainBrainSessionRecord, expected: number | null) {
    this.saves.push(expected);
    if ((this.record?.revision ?? null) !== expected) throw new Error('[AGENT_PERSISTENCE_CONFLICT] revision changed');
    this.record = { revision: (expected ?? 0) + 1, session: structuredClone(record.session) };
    return structuredClone(this.record);
  }
}

describe('sessions', () => {
  it('abandons an unfinished run on the next message and keeps the compacted history', async () => {
    const model = new ScriptedModel([new Error('provider down'), answer('second')]);
    const session = new MainBrainCreativeSession(model, [echo]);
    const first = await session.submit('one', options);
    expect(first.outcome).toBe('blocked');
    expect(session.snapshot().checkpoint?.status).toBe('awaiting-model');
    const second = await session.submit('two', options);
    expect(second.answer).toBe('second');
    expect(session.snapshot()).toEqual({
      schemaVersion: 1,
      messages: [
        { role: 'user', content: 'one' },
        { role: 'user', content: 'two' },
        { role: 'assistant', content: 'second' },
      ],
    });
    await expect(session.resume(options)).rejects.toThrow('main-brain-creative-session-no-resumable-checkpoint');
  });

  it('stores every checkpoint under compare-and-save and reloads attached images', async () => {
    const store = new MemoryStore();
    const open = (modelId: string, model: AgentModel) =>
      DurableMainBrainSession.open({ projectId: 'p', threadId: 't', modelId, persistence: store, model, tools: [echo], now: () => 7 });
    const first = await open('m', new ScriptedModel([answer('seen')]));
    const urls = ['data:image/png;base64,AA', 'https://example.test/b.png'];
    await first.submit('look', { ...options, attachmentImageUrls: urls });
    expect(store.saves).toEqual([null, 1]);
    expect(store.record!.session.checkpoint).toBeUndefined();
    expect(store.record!.session.messages[0]).toEqual({
      role: 'user',
      content: [{ type: 'text', text: 'look' }, ...urls.map((url) => ({ type: 'image_url', image_url: { url } }))],
    });

    const model = new ScriptedModel([answer('fresh')]);
    const other = await open('other-model', model);
    expect(other.snapshot().messages).toEqual([]);
    await other.submit('hi', { ...options, modelId: 'other-model' });
    expect(store.saves.slice(2)).toEqual([2, 3]);
    expect(model.asked[0]!.messages).toEqual([{ role: 'user', content: 'hi' }]);

    store.record = { revision: 9, session: { ...store.record!.session, threadId: 'elsewhere' } };
    await expect(open('other-model', model)).rejects.toThrow('main-brain-durable-session-scope-mismatch');
  });

  it('fails the run when a save is refused', async () => {
    const store = new MemoryStore();
    const session = await DurableMainBrainSession.open({ projectId: 'p', threadId: 't', modelId: 'm', persistence: store, model: new ScriptedModel([answer('x')]), tools: [] });
    store.record = { revision: 5, session: { schemaVersion: 1, projectId: 'p', threadId: 't', modelId: 'm', messages: [], updatedAt: 1 } };
    await expect(session.submit('go', options)).rejects.toThrow('[AGENT_PERSISTENCE_CONFLICT] revision changed');
  });
});
