// The assembly of one streamed model turn whose output is cut into 1, 10, 100
// and 1,000 deltas of the same total size (the caps' size: 1 MiB of tool-call
// arguments, 1 MiB of answer text): the cost follows the size alone, so the
// four figures of each group stay alike however the output was cut.
//   npx vitest bench --run bench/streamAssembly.bench.ts
import { bench, describe } from 'vitest';

import { agentStreamChunk } from '../test/agentStreamChunk';
import type { AgentStreamChunk } from '../shell/host/chat';
import { AgentStreamAssembler, kMaxModelAnswerChars, kMaxToolCallArgumentChars } from '../agent/runtime/model/streamAssembler';

const chunk = agentStreamChunk;

/** `text` cut into `count` pieces of (nearly) equal length. */
function pieces(text: string, count: number): string[] {
  const size = Math.ceil(text.length / count);
  return Array.from({ length: count }, (_, i) => text.slice(i * size, (i + 1) * size));
}

// A note whose body fills the argument cap, as a model streams it.
const body = '雨夜的公交站，'.repeat(Math.floor((kMaxToolCallArgumentChars - 40) / 7));
const argumentsJson = JSON.stringify({ title: '长文', content: body });
const answer = 'The storyboard now has twelve frames and a warmer light. '.repeat(Math.floor(kMaxModelAnswerChars / 58));

const deltaCounts = [1, 10, 100, 1_000];

function assemble(chunks: AgentStreamChunk[]): void {
  const assembler = new AgentStreamAssembler();
  for (const c of chunks) if (!assembler.push(c)) throw new Error('past the cap');
  assembler.push(chunk({ done: true, finish_reason: 'stop' }));
  assembler.finish();
}

describe(`tool-call arguments of ${argumentsJson.length} characters`, () => {
  for (const count of deltaCounts) {
    const chunks = pieces(argumentsJson, count).map((part, i) =>
      chunk({ tool_call_delta: [{ index: 0, id: i === 0 ? 'call-1' : null, name: i === 0 ? 'create_editable_text_note' : null, arguments: part }] }),
    );
    bench(`${count} deltas`, () => assemble(chunks));
  }
});

describe(`answer text of ${answer.length} characters`, () => {
  for (const count of deltaCounts) {
    const chunks = pieces(answer, count).map((part) => chunk({ content: part }));
    bench(`${count} deltas`, () => assemble(chunks));
  }
});
