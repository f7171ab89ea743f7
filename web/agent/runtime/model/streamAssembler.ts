// Assembles the chunks of one streamed tool-calling turn into text, reasoning
// and whole tool calls. Fragments are keyed by index and kept as they arrive,
// joined once at finish (time linear in the output, however it is cut);
// argument JSON is parsed once, at finish, and calls whose arguments do not
// parse are set aside. The answer and each call's arguments have a cap: a
// chunk that would pass one is refused whole, so nothing beyond it is kept.
import type { AgentStreamChunk, ChatUsage, ToolCallDelta } from '../../../shell/host/chat';
import type { ModelToolCall, ModelTurnResult } from '../loop/messages';

export interface StreamAssembly {
  text: string;
  reasoning: string;
  toolCalls: ModelToolCall[];
  discardedIncomplete: { index: number; name: string }[];
  finishReason?: string;
  usage?: ChatUsage;
}

export type AssemblyOutcome =
  | { kind: 'error'; message: string }
  | { kind: 'complete' | 'interrupted'; assembly: StreamAssembly };

/**
 * Characters of answer text and reasoning one model turn may bring: many times what an agent
 * model's output limit yields (16,384 tokens for most), and still an answer the page can show,
 * keep and store without stalling.
 */
export const kMaxModelAnswerChars = 1_048_576;
/** Characters of one tool call's argument text: more than any write a tool takes needs. */
export const kMaxToolCallArgumentChars = 1_048_576;
/** The failure of a model turn whose output passed one of the caps. */
export const kModelOutputTooLarge = 'model-output-too-large';

export interface OutputCaps {
  answerChars: number;
  toolArgumentChars: number;
}

export const kOutputCaps: OutputCaps = { answerChars: kMaxModelAnswerChars, toolArgumentChars: kMaxToolCallArgumentChars };

/** Whether a whole answer (the one-shot road's) passes a cap. */
export function exceeds_output_caps(result: ModelTurnResult, caps: OutputCaps = kOutputCaps): boolean {
  const answer = (result.content?.length ?? 0) + (result.providerReasoningContent?.length ?? 0);
  return answer > caps.answerChars || result.toolCalls.some((call) => call.argumentsJson.length > caps.toolArgumentChars);
}

interface PartialCall {
  index: number;
  id: string;
  name: string;
  argumentParts: string[];
  argumentChars: number;
}

const kSummaryLimit = 80;

/** The first line of the trimmed text, cut to 80 characters with "..." after. */
export function summarize_tool_arguments(text: string): string {
  const first = text.trim().split('\n')[0] ?? '';
  return first.length > kSummaryLimit ? `${first.slice(0, kSummaryLimit)}...` : first;
}

function parsesAsJson(text: string): boolean {
  if (text === '') return true;
  try {
    JSON.parse(text);
    return true;
  } catch {
    // not JSON is the answer
    return false;
  }
}

export class AgentStreamAssembler {
  private readonly textParts: string[] = [];
  private readonly reasoningParts: string[] = [];
  private answerChars = 0;
  private readonly calls = new Map<number, PartialCall>();
  private readonly order: number[] = [];
  private usage?: ChatUsage;
  private finishReason?: string;
  private done = false;
  private error?: string;
  private finished = false;

  constructor(private readonly caps: OutputCaps = kOutputCaps) {}

  /** False when the chunk would take the answer or a call's arguments past its cap; such a chunk is not kept. */
  push(chunk: AgentStreamChunk): boolean {
    if (this.finished) return true;
    if (chunk.error != null) {
      this.error = chunk.error;
      return true;
    }
    if (this.passesCap(chunk)) return false;
    const content = chunk.content ?? '';
    if (content !== '') this.textParts.push(content);
    if (chunk.reasoning) this.reasoningParts.push(chunk.reasoning);
    this.answerChars += content.length + (chunk.reasoning?.length ?? 0);
    for (const fragment of chunk.tool_call_delta ?? []) this.applyToolCallDelta(fragment);
    if (chunk.usage) this.usage = chunk.usage;
    if (chunk.finish_reason != null) this.finishReason = chunk.finish_reason;
    if (chunk.done) this.done = true;
    return true;
  }

  private passesCap(chunk: AgentStreamChunk): boolean {
    if (this.answerChars + (chunk.content?.length ?? 0) + (chunk.reasoning?.length ?? 0) > this.caps.answerChars) return true;
    const added = new Map<number, number>();
    for (const fragment of chunk.tool_call_delta ?? []) {
      const length = (added.get(fragment.index) ?? this.calls.get(fragment.index)?.argumentChars ?? 0) + (fragment.arguments?.length ?? 0);
      if (length > this.caps.toolArgumentChars) return true;
      added.set(fragment.index, length);
    }
    return false;
  }

  applyToolCallDelta(fragment: ToolCallDelta): void {
    const argumentsText = fragment.arguments ?? '';
    const known = this.calls.get(fragment.index);
    if (known) {
      if (fragment.id) known.id = fragment.id;
      if (fragment.name) known.name = fragment.name;
      if (argumentsText !== '') {
        known.argumentParts.push(argumentsText);
        known.argumentChars += argumentsText.length;
      }
      // A call created by an empty fragment joins once a fragment brings something.
      if (!this.order.includes(fragment.index) && (fragment.id || fragment.name || argumentsText)) {
        this.order.push(fragment.index);
      }
      return;
    }
    const call: PartialCall = {
      index: fragment.index,
      id: fragment.id || `tool-call-${fragment.index}`,
      name: fragment.name ?? '',
      argumentParts: argumentsText === '' ? [] : [argumentsText],
      argumentChars: argumentsText.length,
    };
    this.calls.set(fragment.index, call);
    if (fragment.id || fragment.name || argumentsText) this.order.push(fragment.index);
  }

  finish(): AssemblyOutcome {
    if (this.finished) throw new Error('assembler-finish-already-invoked');
    this.finished = true;
    if (this.error !== undefined) return { kind: 'error', message: this.error };
    const complete = this.done || this.finishReason === undefined;
    const assembly: StreamAssembly = { text: this.textParts.join(''), reasoning: this.reasoningParts.join(''), toolCalls: [], discardedIncomplete: [] };
    if (this.finishReason !== undefined) assembly.finishReason = this.finishReason;
    if (this.usage) assembly.usage = this.usage;
    for (const index of this.order) {
      const call = this.calls.get(index)!;
      const argumentsJson = call.argumentParts.join('');
      if (complete && parsesAsJson(argumentsJson)) {
        assembly.toolCalls.push({ id: call.id, name: call.name, argumentsJson });
      } else {
        assembly.discardedIncomplete.push({ index, name: call.name });
      }
    }
    return { kind: complete ? 'complete' : 'interrupted', assembly };
  }
}
