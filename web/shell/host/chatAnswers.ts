// What the chat commands answer: chat completions, their streams and the native tool calls.
import * as v from 'valibot';

import { text, nullableText } from './answerParts';

const chatUsage = v.object({
  prompt_tokens: v.nullable(v.number()),
  completion_tokens: v.nullable(v.number()),
  total_tokens: v.nullable(v.number()),
});

export const nativeToolChatResult = v.object({
  requestId: nullableText,
  content: nullableText,
  toolCalls: v.array(v.object({ id: nullableText, function: v.nullable(v.object({ name: nullableText, arguments: nullableText })) })),
  finishReason: nullableText,
  usage: v.nullable(chatUsage),
  reasoningContent: nullableText,
});

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const chatRecords = {
  NativeToolChatResult: nativeToolChatResult,
} as const;

export const chatAnswers = {
  chat_completion: text,
  chat_completion_stream: text,
  abort_chat_stream: v.unknown(),
  agent_tool_chat_completion_stream: text,
  abort_agent_tool_chat_stream: v.unknown(),
  native_tool_chat_completion: nativeToolChatResult,
  fetch_chat_usage: text,
  fetch_remote_chat_model_policy: text,
} as const;
