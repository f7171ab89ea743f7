// The checkpoint of one agent run (what is persisted after every step), the
// checks a stored one must pass, and the compaction of a finished conversation.
import type { AgentMessage, ContentPart, ModelToolCall } from './messages';

export type CheckpointStatus = 'awaiting-model' | 'awaiting-tools' | 'answered' | 'blocked';
const checkpointStatuses: readonly string[] = ['awaiting-model', 'awaiting-tools', 'answered', 'blocked'];

export interface ModelCallRecord {
  turn: number;
  startedAt: number;
  completedAt: number;
  outcome: 'completed' | 'failed';
  requestedTools: string[];
  requestId?: string;
  finishReason?: string;
  promptTokens?: number;
  completionTokens?: number;
  totalTokens?: number;
  issue?: string;
}

export interface ToolCallRecord {
  turn: number;
  /** The model's id of the call, as the messages carry it. */
  callId: string;
  /** The id the run gave the call, which the tool ran under. */
  operationId?: string;
  name: string;
  startedAt: number;
  completedAt: number;
  outcome: 'completed' | 'failed';
  issue?: string;
  /** A failed call's code, for the thread (the model reads only the disposition); none for free text. */
  failureCode?: string;
}

export interface PendingToolCall {
  turn: number;
  call: ModelToolCall;
  observationContent?: string;
  observationParts?: ContentPart[];
}

export interface ConsistencySnapshot {
  scope: string;
  version: string;
  observedAt: number;
}

export interface AgentCheckpoint {
  schemaVersion: 1;
  revision: number;
  status: CheckpointStatus;
  /** Made when the run starts; with a call's turn and place it names the call to its tool (a checkpoint stored before it had none). */
  runId?: string;
  identityHash: string;
  canonicalMessage: string;
  messages: AgentMessage[];
  modelCalls: ModelCallRecord[];
  toolCalls: ToolCallRecord[];
  pendingToolCalls: PendingToolCall[];
  consistencySnapshot?: ConsistencySnapshot;
  answer?: string;
  lastIssue?: string;
}

export const kCheckpointInvalid = 'minimal-agent-checkpoint-invalid-structure';
export const kCheckpointVersionUnsupported = 'minimal-agent-checkpoint-version-unsupported';
export const kCompactedMessageLimit = 12;

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';

function isContentPart(value: unknown): boolean {
  if (!isObject(value)) return false;
  if (value.type === 'text') return isText(value.text);
  if (value.type === 'image_url') return isObject(value.image_url) && isText(value.image_url.url);
  return false;
}

const isPartList = (value: unknown) => Array.isArray(value) && value.every(isContentPart);

export function is_valid_agent_message(value: unknown): value is AgentMessage {
  if (!isObject(value)) return false;
  switch (value.role) {
    case 'user':
      return isText(value.content) || Array.isArray(value.content);
    case 'assistant':
      return (
        (isText(value.content) || value.content === null) &&
        (value.toolCalls === undefined || Array.isArray(value.toolCalls)) &&
        (value.providerReasoningContent === undefined || isText(value.providerReasoningContent))
      );
    case 'tool':
      return isText(value.toolCallId) && isText(value.name) && isText(value.content);
    case 'observation':
      return isText(value.toolCallId) && isText(value.name) && Array.isArray(value.content);
    default:
      return false;
  }
}

function isPendingCall(value: unknown): boolean {
  if (!isObject(value) || typeof value.turn !== 'number') return false;
  const call = value.call;
  if (!isObject(call) || !isText(call.id) || !isText(call.name) || !isText(call.argumentsJson)) return false;
  if (value.observationContent !== undefined && !isText(value.observationContent)) return false;
  return value.observationParts === undefined || isPartList(value.observationParts);
}

function isSnapshot(value: unknown): boolean {
  return isObject(value) && isText(value.scope) && isText(value.version) && typeof value.observedAt === 'number';
}

/** Throws the checkpoint codes; the call records are not checked. */
export function validate_checkpoint(value: unknown): AgentCheckpoint {
  const invalid = () => new Error(kCheckpointInvalid);
  if (!isObject(value)) throw invalid();
  if (!Number.isInteger(value.revision)) throw invalid();
  if (!isText(value.status) || !checkpointStatuses.includes(value.status)) throw invalid();
  if (!isText(value.identityHash) || !isText(value.canonicalMessage)) throw invalid();
  for (const list of [value.messages, value.modelCalls, value.toolCalls, value.pendingToolCalls]) {
    if (!Array.isArray(list)) throw invalid();
  }
  if (!(value.messages as unknown[]).every(is_valid_agent_message)) throw invalid();
  if (!(value.pendingToolCalls as unknown[]).every(isPendingCall)) throw invalid();
  if (value.consistencySnapshot !== undefined && !isSnapshot(value.consistencySnapshot)) throw invalid();
  if (value.runId !== undefined && (!isText(value.runId) || value.runId === '')) throw invalid();
  if (value.schemaVersion !== 1) throw new Error(kCheckpointVersionUnsupported);
  return value as unknown as AgentCheckpoint;
}

/** The user messages and plain assistant answers, the last 12, never opening with an answer. */
export function compact_conversation(messages: readonly AgentMessage[]): AgentMessage[] {
  const kept: AgentMessage[] = [];
  for (const message of messages) {
    if (message.role === 'user') kept.push(structuredClone(message));
    else if (
      message.role === 'assistant' &&
      !(message.toolCalls && message.toolCalls.length > 0) &&
      typeof message.content === 'string' &&
      message.content.trim() !== ''
    ) {
      kept.push({ role: 'assistant', content: message.content });
    }
  }
  const last = kept.slice(-kCompactedMessageLimit);
  if (last[0]?.role === 'assistant') last.shift();
  return last;
}
