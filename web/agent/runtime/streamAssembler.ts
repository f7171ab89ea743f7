// Assembles the chunks of one streamed tool-calling turn into text, reasoning
// and whole tool calls. Fragments are keyed by index; argument JSON is parsed
// once, at finish, and calls whose arguments do not parse are set aside.
import type { AgentStreamChunk, ChatUsage, ToolCallDelta } from '../../shell/host/chat';
import type { ModelToolCall } from './messages';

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

interface PartialCall {
  index: number;
  id: string;
  name: string;
  argumentsJson: string;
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
    return false;
  }
}

export class AgentStreamAssembler {
  private text = '';
  private reasoning = '';
  private readonly calls = new Map<number, PartialCall>();
  private readonly order: number[] = [];
  private usage?: ChatUsage;
  private finishReason?: string;
  private done = false;
  private error?: string;
  private finished = false;

  push(chunk: AgentStreamChunk): void {
    if (this.finished) return;
    if (chunk.error != null) {
      this.error = chunk.error;
      return;
    }
    this.text += chunk.content ?? '';
    if (chunk.reasoning) this.reasoning += chunk.reasoning;
    for (const fragment of chunk.tool_call_delta ?? []) this.applyToolCallDelta(fragment);
    if (chunk.usage) this.usage = chunk.usage;
    if (chunk.finish_reason != null) this.finishReason = chunk.finish_reason;
    if (chunk.done) this.done = true;
  }

  applyToolCallDelta(fragment: ToolCallDelta): void {
    const known = this.calls.get(fragment.index);
    if (known) {
      if (fragment.id) known.id = fragment.id;
      if (fragment.name) known.name = fragment.name;
      known.argumentsJson += fragment.arguments ?? '';
      // A call created by an empty fragment joins once a fragment brings something.
      if (!this.order.includes(fragment.index) && (fragment.id || fragment.name || fragment.arguments)) {
        this.order.push(fragment.index);
      }
      return;
    }
    const call: PartialCall = {
      index: fragment.index,
      id: fragment.id || `tool-call-${fragment.index}`,
      name: fragment.name ?? '',
      argumentsJson: fragment.arguments ?? '',
    };
    this.calls.set(fragment.index, call);
    if (fragment.id || fragment.name || fragment.arguments) this.order.push(fragment.index);
  }

  finish(): AssemblyOutcome {
    if (this.finished) throw new Error('assembler-finish-already-invoked');
    this.finished = true;
    if (this.error !== undefined) return { kind: 'error', message: this.error };
    const complete = this.done || this.finishReason === undefined;
    const assembly: StreamAssembly = { text: this.text, reasoning: this.reasoning, toolCalls: [], discardedIncomplete: [] };
    if (this.finishReason !== undefined) assembly.finishReason = this.finishReason;
    if (this.usage) assembly.usage = this.usage;
    for (const index of this.order) {
      const call = this.calls.get(index)!;
      if (complete && parsesAsJson(call.argumentsJson)) {
        assembly.toolCalls.push({ id: call.id, name: call.name, argumentsJson: call.argumentsJson });
      } else {
        assembly.discardedIncomplete.push({ index, name: call.name });
      }
    }
    return { kind: complete ? 'complete' : 'interrupted', assembly };
  }
}
