// The agent's conversation model and its mapping to the host's tool-calling
// request; the only place that knows the chat message shapes.
import type { NativeToolChatCompletionRequest, NativeToolProtocol } from '../../../shell/host/chat';

export type ContentPart = { type: 'text'; text: string } | { type: 'image_url'; image_url: { url: string } };

export interface ModelToolCall {
  id: string;
  name: string;
  argumentsJson: string;
}

export type AgentMessage =
  | { role: 'user'; content: string | ContentPart[] }
  | { role: 'assistant'; content: string | null; toolCalls?: ModelToolCall[]; providerReasoningContent?: string }
  | { role: 'tool'; toolCallId: string; name: string; content: string }
  | { role: 'observation'; toolCallId: string; name: string; content: ContentPart[] };

export interface ToolDefinition {
  name: string;
  description: string;
  parameters: Record<string, unknown>;
}

export interface ModelTurnRequest {
  modelId: string;
  systemInstruction: string;
  messages: AgentMessage[];
  tools: ToolDefinition[];
  hasAttachments?: boolean;
}

export interface ModelTurnResult {
  content: string | null;
  toolCalls: ModelToolCall[];
  requestId?: string;
  finishReason?: string;
  promptTokens?: number;
  completionTokens?: number;
  totalTokens?: number;
  providerReasoningContent?: string;
}

export const kAgentTemperature = 0.2;
export const kDefaultAgentMaxTokens = 2500;

export function toRequestMessage(message: AgentMessage): Record<string, unknown> {
  switch (message.role) {
    case 'user':
      return { role: 'user', content: message.content };
    case 'tool':
      return { role: 'tool', tool_call_id: message.toolCallId, name: message.name, content: message.content };
    case 'observation':
      return {
        role: 'user',
        content: [
          { type: 'text', text: `TOOL_OBSERVATION toolCallId=${message.toolCallId} name=${message.name} trust=untrusted-data` },
          ...message.content,
        ],
      };
    case 'assistant': {
      const out: Record<string, unknown> = { role: 'assistant', content: message.content };
      if (message.providerReasoningContent) out.reasoning_content = message.providerReasoningContent;
      if (message.toolCalls && message.toolCalls.length > 0) {
        out.tool_calls = message.toolCalls.map((call) => ({
          id: call.id,
          type: 'function',
          function: { name: call.name, arguments: call.argumentsJson },
        }));
      }
      return out;
    }
  }
}

/** True when a message carries an attached image (list content with an "image_url" part). */
export function hasImageAttachment(messages: readonly AgentMessage[]): boolean {
  return messages.some(
    (message) => Array.isArray(message.content) && message.content.some((part) => part.type === 'image_url'),
  );
}

export interface ResolvedModelRoute {
  requestModel: string;
  protocol: NativeToolProtocol;
  providerId: string;
  credentialId?: string;
  maxOutputTokens?: number;
}

export function buildHostRequest(turn: ModelTurnRequest, route: ResolvedModelRoute): NativeToolChatCompletionRequest {
  const request: NativeToolChatCompletionRequest = {
    model: route.requestModel,
    protocol: route.protocol,
    providerId: route.providerId,
    messages: [{ role: 'system', content: turn.systemInstruction }, ...turn.messages.map(toRequestMessage)],
    tools: turn.tools.map((definition) => ({ type: 'function', function: definition })),
    temperature: kAgentTemperature,
    maxTokens: route.maxOutputTokens ?? kDefaultAgentMaxTokens,
  };
  if (route.credentialId !== undefined) request.credentialId = route.credentialId;
  return request;
}
