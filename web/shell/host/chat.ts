// The chat gateway's commands: streamed and one-shot chat, streamed and one-shot
// tool-calling turns, their aborts, usage records and the remote model policy.
// Streams report through host events; failures reject with the host's text.
import type { InferOutput } from 'valibot';

import type { nativeToolChatResult } from './chatAnswers';
import { invoke, isInsideHost, listen } from './channel';
import { outsideHostMessage } from './generation';

export interface ChatMessage {
  role: string;
  content: unknown;
}

export interface ChatCompletionRequest {
  model: string;
  messages: ChatMessage[];
  temperature?: number | null;
  max_tokens?: number | null;
  stream?: boolean | null;
  request_id?: string | null;
  enable_thinking?: boolean | null;
  web_search?: boolean | null;
  has_attachments?: boolean | null;
  api_format?: string | null;
  response_format?: string | null;
}

export type NativeToolProtocol = 'chat-completions' | 'responses' | 'gemini';

export interface NativeToolChatCompletionRequest {
  model: string;
  messages: unknown[];
  tools: unknown[];
  protocol: NativeToolProtocol;
  providerId?: string | null;
  credentialId?: string | null;
  temperature?: number | null;
  maxTokens?: number | null;
}

export type NativeToolChatResult = InferOutput<typeof nativeToolChatResult>;
export type ChatUsage = NonNullable<NativeToolChatResult['usage']>;

export interface ToolCallDelta {
  index: number;
  id: string | null;
  name: string | null;
  arguments: string;
}

export interface AgentStreamChunk {
  request_id: string;
  content: string;
  reasoning: string | null;
  tool_call_delta: ToolCallDelta[];
  done: boolean;
  error: string | null;
  usage: ChatUsage | null;
  finish_reason: string | null;
}

type Route = { providerId?: string | null; credentialId?: string | null };

export const chatCommands = {
  chatCompletion: (apiKey: string, request: ChatCompletionRequest, route: Route = {}) =>
    invoke('chat_completion', { apiKey, request, providerId: route.providerId ?? null, credentialId: route.credentialId ?? null }),
  chatCompletionStream: (apiKey: string, request: ChatCompletionRequest, route: Route = {}) =>
    invoke('chat_completion_stream', {
      apiKey,
      request,
      providerId: route.providerId ?? null,
      credentialId: route.credentialId ?? null,
    }),
  abortChatStream: (requestId: string) => invoke('abort_chat_stream', { requestId }),
  agentToolChatCompletionStream: (apiKey: string, request: NativeToolChatCompletionRequest, requestId?: string) =>
    invoke('agent_tool_chat_completion_stream', { apiKey, request, requestId: requestId ?? null }),
  abortAgentToolChatStream: (requestId: string) => invoke('abort_agent_tool_chat_stream', { requestId }),
  nativeToolChatCompletion: (apiKey: string, request: NativeToolChatCompletionRequest) =>
    invoke('native_tool_chat_completion', { apiKey, request }),
  fetchChatUsage: (apiKey: string, query: { detail?: number; limit?: number; model?: string } = {}) =>
    invoke('fetch_chat_usage', {
      apiKey,
      detail: query.detail ?? null,
      limit: query.limit ?? null,
      model: query.model ?? null,
    }),
  /** The served policy document, parsed; refused at once outside the desktop host, like the generation commands. */
  fetchRemoteChatModelPolicy: async (): Promise<unknown> => {
    if (!isInsideHost()) throw new Error(outsideHostMessage);
    return JSON.parse(await invoke('fetch_remote_chat_model_policy')) as unknown;
  },
};

// Chunks of one agent stream, by its request id.
export function listenAgentStream(requestId: string, onChunk: (chunk: AgentStreamChunk) => void): Promise<() => void> {
  return listen('agent-stream-chunk', (payload) => {
    const chunk = payload as AgentStreamChunk;
    if (chunk.request_id === requestId) onChunk(chunk);
  });
}
