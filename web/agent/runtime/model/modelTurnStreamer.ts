// One streamed model turn: chunks of its request id go to the assembler and to
// the live deltas; a failed start, an error chunk, a stall or chunks lost on the
// way (the page fell behind the host's events) hand the turn to the one-shot
// fallback. Output past a cap (the page's or the host's) ends the
// stream and fails the turn without a fallback: asking again would pay for the
// same answer twice. It settles once and announces exactly one end.
import { kDeadlineExceeded } from '../loop/deadline';
import type { AgentStreamChunk, NativeToolChatCompletionRequest } from '../../../shell/host/chat';
import type { LiveDeltaHandler, LiveModelDelta, StreamEndReason } from './liveDeltas';
import type { ModelTurnResult } from '../loop/messages';
import { AgentStreamAssembler, kModelOutputTooLarge, summarize_tool_arguments, type OutputCaps, type StreamAssembly } from './streamAssembler';
import { isHostOutputTooLarge, type StreamTransport } from './streamTransport';
import { ignore } from '../../../shell/errors';

export const kStreamIdleTimeoutMs = 120_000;

export interface StreamModelTurnInput {
  apiKey: string;
  request: NativeToolChatCompletionRequest;
  requestId: string;
  turnId: string;
  attemptSeq: number;
  signal?: AbortSignal;
  onLiveDelta?: LiveDeltaHandler;
  /** The caller's model limit: it covers only the wait for the first chunk; the idle limit governs after it. */
  firstChunkTimeoutMs?: number;
}

export interface ModelTurnStreamerOptions {
  transport: StreamTransport;
  fallback: (signal?: AbortSignal) => Promise<ModelTurnResult>;
  idleTimeoutMs?: number;
  caps?: OutputCaps;
}

export function isAbortError(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError';
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function assemblyToResult(assembly: StreamAssembly): ModelTurnResult {
  const result: ModelTurnResult = { content: assembly.text === '' ? null : assembly.text, toolCalls: assembly.toolCalls };
  if (assembly.finishReason !== undefined) result.finishReason = assembly.finishReason;
  const usage = assembly.usage;
  if (usage?.prompt_tokens != null) result.promptTokens = usage.prompt_tokens;
  if (usage?.completion_tokens != null) result.completionTokens = usage.completion_tokens;
  if (usage?.total_tokens != null) result.totalTokens = usage.total_tokens;
  if (assembly.reasoning !== '') result.providerReasoningContent = assembly.reasoning;
  return result;
}

export class ModelTurnStreamer {
  private readonly transport: StreamTransport;
  private readonly fallback: (signal?: AbortSignal) => Promise<ModelTurnResult>;
  private readonly idleTimeoutMs: number;
  private readonly caps?: OutputCaps;

  constructor(options: ModelTurnStreamerOptions) {
    this.transport = options.transport;
    this.fallback = options.fallback;
    this.idleTimeoutMs = options.idleTimeoutMs ?? kStreamIdleTimeoutMs;
    this.caps = options.caps;
  }

  streamModelTurn(input: StreamModelTurnInput): Promise<ModelTurnResult> {
    const { signal, requestId } = input;
    const publish = livePublisher(input);
    const ended = (reason: StreamEndReason) => publish({ kind: 'stream-ended', reason });
    const assembler = new AgentStreamAssembler(this.caps);

    return new Promise<ModelTurnResult>((resolve, reject) => {
      let settled = false;
      let idleTimer: ReturnType<typeof setTimeout> | undefined;
      let firstChunkTimer: ReturnType<typeof setTimeout> | undefined;
      let unsubscribe: (() => void) | undefined;
      let stopRequested = false;

      const clearIdle = () => {
        if (idleTimer !== undefined) clearTimeout(idleTimer);
        idleTimer = undefined;
      };
      const clearFirstChunk = () => {
        if (firstChunkTimer !== undefined) clearTimeout(firstChunkTimer);
        firstChunkTimer = undefined;
      };
      const stopListening = () => {
        stopRequested = true;
        unsubscribe?.();
        unsubscribe = undefined;
      };
      const cleanup = () => {
        clearIdle();
        clearFirstChunk();
        stopListening();
        signal?.removeEventListener('abort', onAbort);
      };
      const settle = (): boolean => {
        if (settled) return false;
        settled = true;
        cleanup();
        return true;
      };
      const cancelled = () => {
        ended('cancelled');
        reject(new Error('minimal-agent-cancelled'));
      };
      const abortHost = () => {
        this.transport.abort(requestId).catch(ignore('the turn already ended'));
      };
      const runFallback = (onOtherFailure: (error: unknown) => Error) => {
        this.fallback(signal).then(
          (result) => {
            ended('superseded');
            resolve(result);
          },
          (error: unknown) => {
            if (signal?.aborted || isAbortError(error)) return cancelled();
            ended('failed');
            reject(onOtherFailure(error));
          },
        );
      };
      // After a stall the one-shot's failure reads as the stall, unless it names the cap that refused the answer.
      const transportFailure = (idle: boolean) => {
        if (!settle()) return;
        abortHost();
        runFallback((error) => (idle && messageOf(error) !== kModelOutputTooLarge ? new Error(kDeadlineExceeded) : toError(error)));
      };
      // One timer for the silence: a chunk only notes its time, and the timer, once due,
      // waits out the rest of the limit from the latest chunk (a timer per chunk costs a
      // busy stream more than its deltas do).
      let lastChunkAt = 0;
      const waitForSilence = (delayMs: number) => {
        idleTimer = setTimeout(() => {
          const silentMs = performance.now() - lastChunkAt;
          if (silentMs >= this.idleTimeoutMs) transportFailure(true);
          else waitForSilence(this.idleTimeoutMs - silentMs);
        }, delayMs);
      };
      const armIdle = () => {
        lastChunkAt = performance.now();
        if (idleTimer === undefined) waitForSilence(this.idleTimeoutMs);
      };
      // The host stops reading; what arrived stays unused, and no fallback runs.
      const failWithoutFallback = (code: string) => {
        if (!settle()) return;
        abortHost();
        ended('failed');
        reject(new Error(code));
      };
      const outputTooLarge = () => failWithoutFallback(kModelOutputTooLarge);
      function onAbort() {
        if (!settle()) return;
        abortHost();
        cancelled();
      }
      const onChunk = (chunk: AgentStreamChunk) => {
        if (settled || chunk.request_id !== requestId) return;
        clearFirstChunk();
        armIdle();
        if (chunk.error != null) {
          if (chunk.error === 'cancelled' && signal?.aborted) return;
          if (isHostOutputTooLarge(chunk.error)) return outputTooLarge();
          transportFailure(false);
          return;
        }
        if (!assembler.push(chunk)) return outputTooLarge();
        for (const delta of chunkDeltas(chunk)) publish(delta);
        if (!chunk.done || !settle()) return;
        const finished = finishedTurn(assembler);
        if ('failure' in finished) {
          ended(finished.reason);
          reject(new Error(finished.failure));
          return;
        }
        for (const delta of finished.deltas) publish(delta);
        ended('completed');
        resolve(finished.result);
      };

      // A stream that cannot start: the one-shot answer is announced before it runs.
      const startFailed = () => {
        if (!settle()) return;
        ended('superseded');
        this.fallback(signal).then(resolve, (error: unknown) => {
          if (signal?.aborted || isAbortError(error)) return cancelled();
          ended('failed');
          reject(toError(error));
        });
      };

      publish({ kind: 'thinking' });
      if (signal?.aborted) {
        settle();
        cancelled();
        return;
      }
      signal?.addEventListener('abort', onAbort, { once: true });
      if (input.firstChunkTimeoutMs !== undefined) {
        firstChunkTimer = setTimeout(() => failWithoutFallback(kDeadlineExceeded), input.firstChunkTimeoutMs);
      }
      // A turn with a hole in it cannot be assembled: it is asked for again whole.
      this.transport.subscribe(onChunk, () => transportFailure(false)).then((stop) => {
        if (stopRequested) {
          stop();
          return;
        }
        unsubscribe = stop;
        this.transport.start(input.apiKey, input.request, requestId).catch(startFailed);
      }, startFailed);
    });
  }
}

/** Hands the turn's live deltas to the panel; a failing panel handler never disturbs the stream. */
function livePublisher(input: StreamModelTurnInput): (delta: Record<string, unknown>) => void {
  return (delta) => {
    try {
      input.onLiveDelta?.({ turnId: input.turnId, attemptSeq: input.attemptSeq, ...delta } as LiveModelDelta);
    } catch {
      // the stream goes on
    }
  };
}

/** The live deltas one chunk carries: its text, its reasoning and the calls it starts. */
function chunkDeltas(chunk: AgentStreamChunk): Record<string, unknown>[] {
  const deltas: Record<string, unknown>[] = [];
  if (chunk.content) deltas.push({ kind: 'text-delta', text: chunk.content });
  if (chunk.reasoning) deltas.push({ kind: 'reasoning-delta', text: chunk.reasoning });
  for (const fragment of chunk.tool_call_delta ?? []) {
    if (!fragment.id && !fragment.name) continue;
    deltas.push({
      kind: 'tool-call-started',
      toolCallId: fragment.id || `tool-call-${fragment.index}`,
      name: fragment.name ?? '',
      summary: summarize_tool_arguments(fragment.arguments ?? ''),
    });
  }
  return deltas;
}

/** A finished stream's answer with its calls' final deltas, or the failure that ends the turn and how it ends. */
function finishedTurn(assembler: AgentStreamAssembler): { result: ModelTurnResult; deltas: Record<string, unknown>[] } | { failure: string; reason: StreamEndReason } {
  const outcome = assembler.finish();
  if (outcome.kind === 'error') return { failure: outcome.message, reason: 'interrupted' };
  const unusable = malformedOnly(outcome.assembly);
  if (unusable) return { failure: unusable, reason: 'failed' };
  const deltas = outcome.assembly.toolCalls.map((call) => ({ kind: 'tool-call-finalized', toolCallId: call.id, name: call.name, argumentsJson: call.argumentsJson }));
  return { result: assemblyToResult(outcome.assembly), deltas };
}

/**
 * A complete answer with neither text nor a usable call, whose calls all had arguments that are
 * not JSON: the runner's own failure for such a call, so the turn says the answer was malformed
 * rather than empty.
 */
function malformedOnly(assembly: StreamAssembly): string | undefined {
  if (assembly.text.trim() !== '' || assembly.toolCalls.length > 0) return undefined;
  const first = assembly.discardedIncomplete[0];
  return first ? `minimal-agent-tool-arguments-invalid-json:${first.name}` : undefined;
}

function toError(error: unknown): Error {
  return error instanceof Error ? error : new Error(messageOf(error));
}
