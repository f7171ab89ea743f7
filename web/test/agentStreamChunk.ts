// One "agent-stream-chunk" payload as the host sends it, with the fields a test
// or bench names and the rest empty.
import type { AgentStreamChunk } from '../shell/host/chat';

export const agentStreamChunk = (fields: Partial<AgentStreamChunk>): AgentStreamChunk => ({
  request_id: 'r1',
  content: '',
  reasoning: null,
  tool_call_delta: [],
  done: false,
  error: null,
  usage: null,
  finish_reason: null,
  ...fields,
});
