// The model client: assembly of streamed fragments, the streamed turn's
// settlement and fallbacks, provider error classes and the one-shot retry.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AgentStreamChunk, NativeToolChatCompletionRequest, NativeToolChatResult } from '../../../shell/host/chat';
import { hostErrorOf } from '../../../shell/host/hostError';
import { agentStreamChunk } from '../../../test/agentStreamChunk';
import type { LiveModelDelta } from './liveDeltas';
import { LiveDeltaBus } from './liveDeltas';
import { MainBrainModelClient, type AgentModelDirectory } from './modelClient';
import { MinimalAgentRunner } from '../loop/minimalAgentRunner';
import { ModelTurnStreamer } from './modelTurnStreamer';
import { classify_provider_error } from './providerErrors';
import { AgentStreamAssembler, exceeds_output_caps, summarize_tool_arguments } from './streamAssembler';
import type { StreamTransport } from './streamTransport';

const chunk = agentStreamChunk;

describe('AgentStreamAssembler', () => {
  it('joins the fragments of one index and lets a later id replace the first', () => {
    const assembler = new AgentStreamAssembler();
    assembler.push(chunk({ content: 'Hel', tool_call_delta: [{ index: 0, id: 'a', name: 'read', arguments: '{"x":' }] }));
    assembler.push(chunk({ content: 'lo', tool_call_delta: [{ index: 0, id: null, name: null, arguments: '1}' }] }));
    assembler.push(chunk({ tool_call_delta: [{ index: 0, id: 'b', name: null, arguments: '' }] }));
    assembler.push(chunk({ done: true, finish_reason: 'length', usage: { prompt_tokens: 3, completion_tokens: 4, total_tokens: 7 } }));
    const outcome = assembler.finish();
    expect(outcome).toEqual({
      kind: 'complete',
      assembly: {
        text: 'Hello',
        reasoning: '',
        toolCalls: [{ id: 'b', name: 'read', argumentsJson: '{"x":1}' }],
        discardedIncomplete: [],
        finishReason: 'length',
        usage: { prompt_tokens: 3, completion_tokens: 4, total_tokens: 7 },
      },
    });
  });

  it('discards unbalanced arguments, keeps empty ones, and orders calls by first real fragment', () => {
    const assembler = new AgentStreamAssembler();
    // Index 1 opens with an empty fragment: it joins when its name arrives, after index 0.
    assembler.push(chunk({ tool_call_delta: [{ index: 1, id: null, name: null, arguments: '' }] }));
    assembler.push(chunk({ tool_call_delta: [{ index: 0, id: null, name: 'broken', arguments: '{"a":' }] }));
    assembler.push(chunk({ tool_call_delta: [{ index: 1, id: null, name: 'empty', arguments: '' }] }));
    assembler.push(chunk({ done: true }));
    const outcome = assembler.finish();
    if (outcome.kind === 'error') throw new Error('unexpected error');
    expect(outcome.assembly.toolCalls).toEqual([{ id: 'tool-call-1', name: 'empty', argumentsJson: '' }]);
    expect(outcome.assembly.discardedIncomplete).toEqual([{ index: 0, name: 'broken' }]);
  });

  it('reports an interrupted stream, an error, and a second finish', () => {
    const interrupted = new AgentStreamAssembler();
    interrupted.push(chunk({ finish_reason: 'stop', tool_call_delta: [{ index: 0, id: 'a', name: 'n', arguments: '{}' }] }));
    const outcome = interrupted.finish();
    expect(outcome.kind).toBe('interrupted');
    if (outcome.kind !== 'error') expect(outcome.assembly.discardedIncomplete).toEqual([{ index: 0, name: 'n' }]);
    expect(() => interrupted.finish()).toThrow('assembler-finish-already-invoked');

    const failed = new AgentStreamAssembler();
    failed.push(chunk({ error: 'boom', content: 'ignored' }));
    expect(failed.finish()).toEqual({ kind: 'error', message: 'boom' });
  });

  const caps = { answerChars: 10, toolArgumentChars: 6 };
  it.each([
    ['answer text', [{ content: '12345' }, { content: '678901' }]],
    ['answer text and reasoning together', [{ content: '12345' }, { reasoning: '678901' }]],
    ['one call\'s arguments over two chunks', [{ tool_call_delta: [{ index: 0, id: 'a', name: 'n', arguments: '{"a":' }] }, { tool_call_delta: [{ index: 0, id: null, name: null, arguments: '12}' }] }]],
    ['two fragments of one call in one chunk', [{ tool_call_delta: [{ index: 0, id: 'a', name: 'n', arguments: '{"a":' }, { index: 0, id: null, name: null, arguments: '12}' }] }]],
  ] as [string, Partial<AgentStreamChunk>[]][])('refuses the chunk that takes %s past its cap and keeps nothing of it', (_name, chunks) => {
    const assembler = new AgentStreamAssembler(caps);
    const accepted = chunks.map((fields) => assembler.push(chunk(fields)));
    expect(accepted.at(-1)).toBe(false);
    expect(accepted.slice(0, -1).every(Boolean)).toBe(true);
    assembler.push(chunk({ done: true }));
    const outcome = assembler.finish();
    if (outcome.kind === 'error') throw new Error('unexpected error');
    const kept = chunks.slice(0, -1);
    expect(outcome.assembly.text).toBe(kept.map((c) => c.content ?? '').join(''));
    expect(outcome.assembly.toolCalls.map((c) => c.argumentsJson).join('').length).toBeLessThanOrEqual(caps.toolArgumentChars);
  });

  it('holds a whole answer of the one-shot road to the same caps', () => {
    expect(exceeds_output_caps({ content: '1234567890', toolCalls: [{ id: 'a', name: 'n', argumentsJson: '{"a":1}' }] }, { answerChars: 10, toolArgumentChars: 7 })).toBe(false);
    expect(exceeds_output_caps({ content: '12345', providerReasoningContent: '678901', toolCalls: [] }, caps)).toBe(true);
    expect(exceeds_output_caps({ content: null, toolCalls: [{ id: 'a', name: 'n', argumentsJson: '{"a":12}' }] }, caps)).toBe(true);
  });

  it('summarises arguments to their first line of at most 80 characters', () => {
    expect(summarize_tool_arguments('  {"a":1}\n{"b":2}  ')).toBe('{"a":1}');
    expect(summarize_tool_arguments('x'.repeat(81))).toBe(`${'x'.repeat(80)}...`);
    expect(summarize_tool_arguments('x'.repeat(80))).toBe('x'.repeat(80));
  });
});

describe('classify_provider_error', () => {
  it.each([
    ['Temperature must have one decimal: 小数点', 'parameter-invalid'],
    ['temperature: {"code":1210}', 'parameter-invalid'],
    ['the 小数点 is wrong', undefined],
    ['reasoning_effort does not support function calling', 'tool-protocol-incompatible'],
    ['POST /v1/responses rejected the function tool', 'tool-protocol-incompatible'],
    ['API error 429 (Too Many Requests): slow down', 'provider-overloaded'],
    ['status 4290', undefined],
    ['上游负载已饱和', 'provider-overloaded'],
    ['502 Bad Gateway: upstream unavailable', 'provider-overloaded'],
    ['5020 upstream unavailable', undefined],
    ['API error 401 (Unauthorized)', undefined],
  ])('%s', (text, expected) => {
    expect(classify_provider_error(text)).toBe(expected);
  });
});

describe('LiveDeltaBus', () => {
  it('keeps calling the other handlers when one throws, and stops after unsubscribe', () => {
    const bus = new LiveDeltaBus();
    const seen: string[] = [];
    bus.subscribe(() => {
      throw new Error('panel');
    });
    const stop = bus.subscribe((delta) => seen.push(delta.kind));
    bus.publish({ kind: 'thinking', turnId: 't', attemptSeq: 0 });
    stop();
    bus.publish({ kind: 'thinking', turnId: 't', attemptSeq: 0 });
    expect(seen).toEqual(['thinking']);
  });
});

class FakeTransport implements StreamTransport {
  handler?: (chunk: AgentStreamChunk) => void;
  missed?: () => void;
  aborted: string[] = [];
  started = 0;
  startError?: string;
  unsubscribed = 0;
  start(): Promise<unknown> {
    this.started += 1;
    return this.startError ? Promise.reject(this.startError) : new Promise(() => undefined);
  }
  abort(requestId: string): Promise<unknown> {
    this.aborted.push(requestId);
    return Promise.reject(new Error('abort failed'));
  }
  subscribe(handler: (chunk: AgentStreamChunk) => void, onMissed: () => void): Promise<() => void> {
    this.handler = handler;
    this.missed = onMissed;
    return Promise.resolve(() => {
      this.unsubscribed += 1;
      this.handler = undefined;
      this.missed = undefined;
    });
  }
  emit(fields: Partial<AgentStreamChunk>): void {
    this.handler?.(chunk(fields));
  }
}

const request = {} as NativeToolChatCompletionRequest;

describe('ModelTurnStreamer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function streamer(transport: FakeTransport, fallback = vi.fn(async () => ({ content: 'one-shot', toolCalls: [] })), caps?: { answerChars: number; toolArgumentChars: number }) {
    const deltas: LiveModelDelta[] = [];
    const controller = new AbortController();
    const turn = new ModelTurnStreamer({ transport, fallback, idleTimeoutMs: 1_000, ...(caps ? { caps } : {}) }).streamModelTurn({
      apiKey: 'k',
      request,
      requestId: 'r1',
      turnId: 'turn',
      attemptSeq: 2,
      signal: controller.signal,
      onLiveDelta: (delta) => deltas.push(delta),
    });
    const ends = () => deltas.filter((d) => d.kind === 'stream-ended').map((d) => (d as { reason: string }).reason);
    return { turn, deltas, controller, fallback, ends };
  }

  it('streams a turn to completion and ignores other requests and later chunks', async () => {
    const transport = new FakeTransport();
    const { turn, deltas, ends } = streamer(transport);
    await vi.advanceTimersByTimeAsync(0);
    transport.emit({ request_id: 'other', content: 'nope' });
    transport.emit({ content: 'Hi', reasoning: 'think', tool_call_delta: [{ index: 0, id: 'c1', name: 'read', arguments: '{}' }] });
    transport.handler!(chunk({ done: true, finish_reason: 'tool_calls', usage: { prompt_tokens: 1, completion_tokens: 2, total_tokens: 3 } }));
    await expect(turn).resolves.toEqual({
      content: 'Hi',
      toolCalls: [{ id: 'c1', name: 'read', argumentsJson: '{}' }],
      finishReason: 'tool_calls',
      promptTokens: 1,
      completionTokens: 2,
      totalTokens: 3,
      providerReasoningContent: 'think',
    });
    expect(deltas.map((d) => d.kind)).toEqual([
      'thinking',
      'text-delta',
      'reasoning-delta',
      'tool-call-started',
      'tool-call-finalized',
      'stream-ended',
    ]);
    expect(deltas.every((d) => d.turnId === 'turn' && d.attemptSeq === 2)).toBe(true);
    expect(ends()).toEqual(['completed']);
    expect(transport.handler).toBeUndefined();
  });

  it('waits without an idle limit before the first chunk; the caller\'s signal ends it', async () => {
    const transport = new FakeTransport();
    const { turn, controller, fallback, ends } = streamer(transport);
    const settled = turn.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(ends()).toEqual([]);
    controller.abort();
    await expect(settled).resolves.toBe('minimal-agent-cancelled');
    expect(fallback).not.toHaveBeenCalled();
    expect(transport.aborted).toEqual(['r1']);
    expect(ends()).toEqual(['cancelled']);
  });

  it('falls back to the one-shot answer after silence following a chunk, announcing superseded when it arrives', async () => {
    const transport = new FakeTransport();
    let answer!: (value: { content: string; toolCalls: [] }) => void;
    const fallback = vi.fn(() => new Promise<{ content: string; toolCalls: [] }>((resolve) => (answer = resolve)));
    const { turn, ends } = streamer(transport, fallback);
    await vi.advanceTimersByTimeAsync(0);
    transport.emit({ content: 'par' });
    await vi.advanceTimersByTimeAsync(999);
    transport.emit({ content: 'tial' });
    await vi.advanceTimersByTimeAsync(999);
    expect(fallback).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(transport.aborted).toEqual(['r1']);
    expect(ends()).toEqual([]);
    transport.emit({ done: true });
    answer({ content: 'whole', toolCalls: [] });
    await expect(turn).resolves.toEqual({ content: 'whole', toolCalls: [] });
    expect(ends()).toEqual(['superseded']);
  });

  // The page once went on assembling a turn from the chunks that reached it, holes and all.
  it('asks for the turn again one-shot when its chunks may have been lost on the way', async () => {
    const transport = new FakeTransport();
    const { turn, fallback, ends } = streamer(transport);
    await vi.advanceTimersByTimeAsync(0);
    transport.emit({ content: 'par' });
    transport.missed!();
    transport.emit({ content: 'tial', done: true });
    await expect(turn).resolves.toEqual({ content: 'one-shot', toolCalls: [] });
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(transport.aborted).toEqual(['r1']);
    expect(transport.missed).toBeUndefined();
    expect(ends()).toEqual(['superseded']);
  });

  it('answers deadline-exceeded when the fallback after a stall fails, the fallback text after an error chunk', async () => {
    const stalled = new FakeTransport();
    const failing = vi.fn(async () => {
      throw new Error('API error 500');
    });
    const first = streamer(stalled, failing);
    await vi.advanceTimersByTimeAsync(0);
    stalled.emit({ content: 'x' });
    const firstError = first.turn.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(firstError).resolves.toBe('minimal-agent-deadline-exceeded');
    expect(first.ends()).toEqual(['failed']);

    const broken = new FakeTransport();
    const second = streamer(broken, failing);
    await vi.advanceTimersByTimeAsync(0);
    broken.emit({ error: 'connection reset' });
    await expect(second.turn).rejects.toThrow('API error 500');
  });

  // A 50 MB answer was thrown away at its end and asked for again one-shot: a second paid call.
  it.each([
    ['past the page\'s cap', [{ content: '12345' }, { content: '678901' }]],
    ['past the host\'s cap', [{ content: '12345' }, { error: 'AGENT_STREAM_OUTPUT_TOO_LARGE:The streamed model output exceeds 8388608 bytes', done: true }]],
  ] as [string, Partial<AgentStreamChunk>[]][])('ends a stream %s and fails the turn without a second call', async (_name, chunks) => {
    const transport = new FakeTransport();
    const { turn, deltas, fallback, ends } = streamer(transport, undefined, { answerChars: 10, toolArgumentChars: 10 });
    await vi.advanceTimersByTimeAsync(0);
    const failed = turn.catch((error: Error) => error.message);
    for (const fields of chunks) transport.emit(fields);
    transport.emit({ content: 'later', done: true });
    await expect(failed).resolves.toBe('model-output-too-large');
    expect(fallback).not.toHaveBeenCalled();
    expect(transport.aborted).toEqual(['r1']);
    expect(ends()).toEqual(['failed']);
    const shown = deltas.filter((d) => d.kind === 'text-delta').map((d) => (d as { text: string }).text);
    expect(shown).toEqual(['12345']);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(fallback).not.toHaveBeenCalled();
  });

  it('names a malformed answer when every call it made has arguments that are not JSON', async () => {
    const transport = new FakeTransport();
    const { turn, ends } = streamer(transport);
    await vi.advanceTimersByTimeAsync(0);
    transport.emit({ tool_call_delta: [{ index: 0, id: 'c1', name: 'create_editable_text_note', arguments: '{"title": "a", content' }] });
    transport.emit({ done: true, finish_reason: 'tool_calls' });
    await expect(turn).rejects.toThrow('minimal-agent-tool-arguments-invalid-json:create_editable_text_note');
    expect(ends()).toEqual(['failed']);
  });

  it('announces superseded before the fallback when the stream cannot start', async () => {
    const transport = new FakeTransport();
    transport.startError = 'protocol refused';
    const { turn, ends } = streamer(transport);
    await expect(turn).resolves.toEqual({ content: 'one-shot', toolCalls: [] });
    expect(ends()).toEqual(['superseded']);
  });

  it('ignores the host\'s cancelled chunk after the caller aborted', async () => {
    const transport = new FakeTransport();
    const { turn, ends, controller } = streamer(transport);
    await vi.advanceTimersByTimeAsync(0);
    controller.abort();
    await expect(turn).rejects.toThrow('minimal-agent-cancelled');
    transport.emit({ error: 'cancelled', done: true });
    expect(ends()).toEqual(['cancelled']);
  });
});

const directory: AgentModelDirectory = {
  find_chat_model: (id) =>
    id === 'legacy'
      ? { id, providerId: 'quorin' }
      : { id, providerId: 'quorin', agentToolProtocol: 'responses', agentToolVerification: 'verified' },
  provider_credential_status: () => ({ configured: true }),
  resolve_request_model: (model) => `${model.id}-request`,
  is_official_provider: () => false,
  active_provider_api_key: () => 'platform-key',
};

describe('MainBrainModelClient one-shot road', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const answer: NativeToolChatResult = {
    requestId: 'q',
    content: null,
    toolCalls: [{ id: null, function: { name: 'read', arguments: null } }],
    finishReason: 'tool_calls',
    usage: null,
    reasoningContent: '',
  };

  it('builds the request and retries an overloaded provider once after 1,500 ms', async () => {
    const oneShot = vi
      .fn<(key: string, request: NativeToolChatCompletionRequest) => Promise<NativeToolChatResult>>()
      .mockRejectedValueOnce('API error 429 (Too Many Requests): busy')
      .mockResolvedValueOnce(answer);
    const client = new MainBrainModelClient({ directory, oneShot });
    const result = client.run({ modelId: 'm', systemInstruction: 'sys', messages: [{ role: 'user', content: 'hi' }], tools: [] });
    await vi.advanceTimersByTimeAsync(1_499);
    expect(oneShot).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toEqual({
      content: null,
      toolCalls: [{ id: '', name: 'read', argumentsJson: '' }],
      requestId: 'q',
      finishReason: 'tool_calls',
    });
    expect(oneShot.mock.calls[0]).toEqual([
      'platform-key',
      {
        model: 'm-request',
        protocol: 'responses',
        providerId: 'quorin',
        messages: [
          { role: 'system', content: 'sys' },
          { role: 'user', content: 'hi' },
        ],
        tools: [],
        temperature: 0.2,
        maxTokens: 2500,
      },
    ]);
  });

  it('names the host\'s cap on a one-shot answer as the streamed road does', async () => {
    const oneShot = vi.fn(() => Promise.reject(hostErrorOf('AGENT_STREAM_OUTPUT_TOO_LARGE:The streamed model output exceeds 8388608 bytes', 'native_tool_chat_completion')));
    const client = new MainBrainModelClient({ directory, oneShot });
    await expect(client.run({ modelId: 'm', systemInstruction: '', messages: [], tools: [] })).rejects.toThrow(/^model-output-too-large$/);
    expect(oneShot).toHaveBeenCalledTimes(1);
  });

  it('ends the overload wait at once when the turn is aborted, and refuses a model without a protocol', async () => {
    const oneShot = vi.fn().mockRejectedValue('429');
    const client = new MainBrainModelClient({ directory, oneShot });
    const controller = new AbortController();
    const turn = client.run({ modelId: 'm', systemInstruction: '', messages: [], tools: [] }, controller.signal);
    const failed = turn.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(10);
    // A reason that is not an error reads as the user's cancellation.
    controller.abort('stop');
    await expect(failed).resolves.toBe('main-brain-user-cancelled');
    expect(oneShot).toHaveBeenCalledTimes(1);
    await expect(client.run({ modelId: 'legacy', systemInstruction: '', messages: [], tools: [] })).rejects.toThrow(
      'main-brain-native-tools-model-protocol-not-verified',
    );
  });
});

describe('the model limit of a streamed turn', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const streamingDirectory: AgentModelDirectory = {
    ...directory,
    find_chat_model: (id) => ({ id, providerId: 'quorin', agentToolProtocol: 'chat-completions', agentToolVerification: 'verified' }),
  };

  /** Chunks carry the request id the client chose. */
  class ClientTransport extends FakeTransport {
    requestId = '';
    override start(_key?: string, _request?: unknown, requestId?: string): Promise<unknown> {
      this.requestId = requestId ?? '';
      return super.start();
    }
    override emit(fields: Partial<AgentStreamChunk>): void {
      super.emit({ request_id: this.requestId, ...fields });
    }
  }

  // The runner's model limit equals the stream's idle limit, as in the main brain.
  function runTurn(transport: FakeTransport, oneShot: () => Promise<NativeToolChatResult>) {
    const client = new MainBrainModelClient({ directory: streamingDirectory, streamingTransport: transport, oneShot, idleTimeoutMs: 1_000, onLiveDelta: () => undefined });
    const runner = new MinimalAgentRunner(client, []);
    return runner.run('hello', { modelId: 'm', systemInstruction: '', modelTimeoutMs: 1_000 });
  }
  const oneShotAnswer: NativeToolChatResult = { requestId: 'q', content: 'from one shot', toolCalls: [], finishReason: 'stop', usage: null, reasoningContent: '' };

  it('lets the fallback answer a stream that stalls after its first chunk', async () => {
    const transport = new ClientTransport();
    const oneShot = vi.fn(async () => oneShotAnswer);
    const run = runTurn(transport, oneShot);
    await vi.advanceTimersByTimeAsync(500);
    transport.emit({ content: 'par' });
    await vi.advanceTimersByTimeAsync(1_000);
    const result = await run;
    expect(oneShot).toHaveBeenCalledTimes(1);
    expect(result).toMatchObject({ outcome: 'answered', answer: 'from one shot' });
  });

  it('never cuts a stream that keeps writing past the model limit', async () => {
    const transport = new ClientTransport();
    const oneShot = vi.fn(async () => oneShotAnswer);
    const run = runTurn(transport, oneShot);
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(900);
      transport.emit({ content: `${i}` });
    }
    transport.emit({ done: true, finish_reason: 'stop' });
    await expect(run).resolves.toMatchObject({ outcome: 'answered', answer: '01234' });
    expect(oneShot).not.toHaveBeenCalled();
  });

  // After a broken stream the host's cap on the one-shot answer read as a failed stage, not as the cap.
  it.each([
    ['a stream that breaks', (transport: ClientTransport) => transport.emit({ content: 'par', error: 'connection reset', done: true })],
    ['a stream that stalls', (transport: ClientTransport) => transport.emit({ content: 'par' })],
  ])('names the cap when the one-shot answer after %s passes it', async (_name, breakStream) => {
    const transport = new ClientTransport();
    const oneShot = vi.fn(() => Promise.reject(hostErrorOf('AGENT_STREAM_OUTPUT_TOO_LARGE:The streamed model output exceeds 8388608 bytes', 'native_tool_chat_completion')));
    const run = runTurn(transport, oneShot);
    await vi.advanceTimersByTimeAsync(0);
    breakStream(transport);
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(run).resolves.toMatchObject({ outcome: 'blocked', issue: 'model-output-too-large' });
    expect(oneShot).toHaveBeenCalledTimes(1);
  });

  it('ends the wait for a first chunk at the model limit', async () => {
    const transport = new ClientTransport();
    const oneShot = vi.fn(async () => oneShotAnswer);
    const run = runTurn(transport, oneShot);
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(run).resolves.toMatchObject({ outcome: 'blocked', issue: 'minimal-agent-deadline-exceeded' });
    expect(transport.aborted).toEqual([expect.stringMatching(/^main-brain-/)]);
    expect(oneShot).not.toHaveBeenCalled();
  });
});
