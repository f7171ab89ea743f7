// The host road of a streamed agent turn: start, abort and the chunk events.
import { isInsideHost, listen, onEventsMissed } from '../../../shell/host/channel';
import { chatCommands, type AgentStreamChunk, type NativeToolChatCompletionRequest } from '../../../shell/host/chat';
import { hostErrorCode, hostErrorCodes } from '../../../shell/host/hostError';

/** Whether a failure chunk says the stream's output passed the host's cap. */
export const isHostOutputTooLarge = (error: string): boolean => hostErrorCode(error) === hostErrorCodes.agentStreamOutputTooLarge;

export interface StreamTransport {
  start(apiKey: string, request: NativeToolChatCompletionRequest, requestId: string): Promise<unknown>;
  abort(requestId: string): Promise<unknown>;
  /**
   * Resolves once chunks reach the handler, with the function that stops listening. `onMissed` hears
   * that chunks may have been lost on the way (the page fell behind the host's events).
   */
  subscribe(handler: (chunk: AgentStreamChunk) => void, onMissed: () => void): Promise<() => void>;
}

export class AgentToolStreamTransport implements StreamTransport {
  start(apiKey: string, request: NativeToolChatCompletionRequest, requestId: string): Promise<string> {
    return chatCommands.agentToolChatCompletionStream(apiKey, request, requestId);
  }

  async abort(requestId: string): Promise<unknown> {
    if (!isInsideHost()) return null;
    return chatCommands.abortAgentToolChatStream(requestId);
  }

  async subscribe(handler: (chunk: AgentStreamChunk) => void, onMissed: () => void): Promise<() => void> {
    const stopMissed = onEventsMissed(onMissed);
    const stopChunks = await listen('agent-stream-chunk', (payload) => handler(payload as AgentStreamChunk));
    return () => {
      stopChunks();
      stopMissed();
    };
  }
}
