// The agent's only road to a language model: checks the model may run the
// agent, builds the host's tool-calling request, streams it (chat-completions
// models) with the one-shot command as fallback, and maps the answers.
import { chatCommands, type NativeToolChatCompletionRequest, type NativeToolChatResult, type NativeToolProtocol } from '../../../shell/host/chat';
import { hostErrorCodes, isHostError } from '../../../shell/host/hostError';
import { abortable_delay } from '../loop/abortableDelay';
import { run_with_deadline } from '../loop/deadline';
import { liveDeltaBus, type LiveDeltaHandler } from './liveDeltas';
import { buildHostRequest, hasImageAttachment, type ModelTurnRequest, type ModelTurnResult } from '../loop/messages';
import { ModelTurnStreamer } from './modelTurnStreamer';
import { classify_provider_error } from './providerErrors';
import { exceeds_output_caps, kModelOutputTooLarge } from './streamAssembler';
import { AgentToolStreamTransport, type StreamTransport } from './streamTransport';

export const kOverloadRetryDelayMs = 1_500;

/** What the client needs to know of a chat model of the catalogue. */
export interface AgentChatModel {
  id: string;
  providerId: string;
  agentToolProtocol?: NativeToolProtocol;
  agentToolVerification?: string;
  maxOutputTokens?: number;
}

export interface AgentCredentialStatus {
  configured: boolean;
  credentialId?: string;
  agentToolVerifiedModelIds?: string[];
}

/** The catalogue and credential look-ups the client makes (the settings feature owns them). */
export interface AgentModelDirectory {
  find_chat_model(modelId: string): AgentChatModel;
  provider_credential_status(providerId: string): AgentCredentialStatus;
  resolve_request_model(model: AgentChatModel, context: { messageCount: number; hasAttachments: boolean }): string;
  is_official_provider(providerId: string): boolean;
  active_provider_api_key(providerId: string): string;
}

export interface MainBrainModelClientOptions {
  directory: AgentModelDirectory;
  streamingEnabled?: boolean;
  onLiveDelta?: LiveDeltaHandler;
  streamingTransport?: StreamTransport;
  turnId?: string;
  attemptSeq?: number;
  /** Silence after a chunk before the one-shot road takes over. */
  idleTimeoutMs?: number;
  oneShot?: (apiKey: string, request: NativeToolChatCompletionRequest) => Promise<NativeToolChatResult>;
}

export function oneShotResult(answer: NativeToolChatResult): ModelTurnResult {
  const result: ModelTurnResult = {
    content: answer.content ?? null,
    toolCalls: (answer.toolCalls ?? []).map((call) => ({
      id: call.id ?? '',
      name: call.function?.name ?? '',
      argumentsJson: call.function?.arguments ?? '',
    })),
  };
  if (answer.requestId != null) result.requestId = answer.requestId;
  if (answer.finishReason != null) result.finishReason = answer.finishReason;
  if (answer.usage?.prompt_tokens != null) result.promptTokens = answer.usage.prompt_tokens;
  if (answer.usage?.completion_tokens != null) result.completionTokens = answer.usage.completion_tokens;
  if (answer.usage?.total_tokens != null) result.totalTokens = answer.usage.total_tokens;
  if (answer.reasoningContent) result.providerReasoningContent = answer.reasoningContent;
  return result;
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class MainBrainModelClient {
  private readonly directory: AgentModelDirectory;
  private readonly streamingEnabled: boolean;
  private readonly onLiveDelta: LiveDeltaHandler;
  private readonly transport: StreamTransport;
  private readonly oneShot: (apiKey: string, request: NativeToolChatCompletionRequest) => Promise<NativeToolChatResult>;
  private readonly idleTimeoutMs?: number;
  private turnId: string;
  private attemptSeq: number;

  constructor(options: MainBrainModelClientOptions) {
    this.directory = options.directory;
    this.streamingEnabled = options.streamingEnabled ?? true;
    this.onLiveDelta = options.onLiveDelta ?? ((delta) => liveDeltaBus.publish(delta));
    this.transport = options.streamingTransport ?? new AgentToolStreamTransport();
    this.oneShot = options.oneShot ?? chatCommands.nativeToolChatCompletion;
    this.turnId = options.turnId ?? 'main-brain-port';
    this.attemptSeq = options.attemptSeq ?? 0;
    this.idleTimeoutMs = options.idleTimeoutMs;
  }

  setStreamContext(context: { turnId: string; attemptSeq: number }): void {
    this.turnId = context.turnId;
    this.attemptSeq = context.attemptSeq;
  }

  /** The client applies the runner's model limit itself: a stream is bounded only until its first chunk. */
  readonly governsOwnTimeLimit = true;

  async run(turn: ModelTurnRequest, signal?: AbortSignal, timeLimitMs?: number): Promise<ModelTurnResult> {
    const model = this.directory.find_chat_model(turn.modelId);
    const protocol = model.agentToolProtocol;
    if (!protocol) throw new Error('main-brain-native-tools-model-protocol-not-verified');
    const credential = this.directory.provider_credential_status(model.providerId);
    if (!credential.configured) throw new Error('main-brain-native-tools-api-key-not-configured');
    const requestModel = this.directory.resolve_request_model(model, {
      messageCount: turn.messages.length,
      hasAttachments: turn.hasAttachments ?? hasImageAttachment(turn.messages),
    });
    const verifiedIds = credential.agentToolVerifiedModelIds ?? [];
    const verified =
      model.agentToolVerification === 'verified' || verifiedIds.includes(model.id) || verifiedIds.includes(requestModel);
    if (!verified) throw new Error('main-brain-native-tools-model-protocol-not-verified');
    const official = this.directory.is_official_provider(model.providerId);
    // An official provider's secret is read by the host through the credential id.
    const apiKey = official ? '' : this.directory.active_provider_api_key(model.providerId);
    if (!official && !apiKey) throw new Error('main-brain-native-tools-api-key-not-configured');
    const request = buildHostRequest(turn, {
      requestModel,
      protocol,
      providerId: model.providerId,
      credentialId: official ? credential.credentialId : undefined,
      maxOutputTokens: model.maxOutputTokens,
    });
    if (this.streamingEnabled && protocol === 'chat-completions') return this.runStreamed(apiKey, request, signal, timeLimitMs);
    return this.bounded((bound) => this.runOneShot(apiKey, request, bound), signal, timeLimitMs);
  }

  private bounded(
    operation: (signal?: AbortSignal) => Promise<ModelTurnResult>,
    signal: AbortSignal | undefined,
    timeLimitMs: number | undefined,
  ): Promise<ModelTurnResult> {
    return timeLimitMs === undefined ? operation(signal) : run_with_deadline(operation, timeLimitMs, signal);
  }

  runStreamed(
    apiKey: string,
    request: NativeToolChatCompletionRequest,
    signal?: AbortSignal,
    timeLimitMs?: number,
  ): Promise<ModelTurnResult> {
    // The fallback gets a limit of its own, so a stream cut late still has its full time.
    const streamer = new ModelTurnStreamer({
      transport: this.transport,
      fallback: (fallbackSignal) => this.bounded((bound) => this.runOneShot(apiKey, request, bound), fallbackSignal, timeLimitMs),
      idleTimeoutMs: this.idleTimeoutMs,
    });
    return streamer.streamModelTurn({
      apiKey,
      request,
      requestId: `main-brain-${crypto.randomUUID()}`,
      turnId: this.turnId,
      attemptSeq: this.attemptSeq,
      signal,
      onLiveDelta: this.onLiveDelta,
      firstChunkTimeoutMs: timeLimitMs,
    });
  }

  async runOneShot(apiKey: string, request: NativeToolChatCompletionRequest, signal?: AbortSignal): Promise<ModelTurnResult> {
    let answer: NativeToolChatResult;
    try {
      answer = await this.oneShot(apiKey, request);
    } catch (error) {
      if (classify_provider_error(failureText(error)) !== 'provider-overloaded') throw oneShotFailure(error);
      await abortable_delay(signal, kOverloadRetryDelayMs);
      try {
        answer = await this.oneShot(apiKey, request);
      } catch (second) {
        throw oneShotFailure(second);
      }
    }
    // The streamed road's caps hold for a whole answer too.
    const result = oneShotResult(answer);
    if (exceeds_output_caps(result)) throw new Error(kModelOutputTooLarge);
    return result;
  }
}

/** A failed one-shot call as the turn names it: the host's cap on the answer is the streamed road's cap. */
function oneShotFailure(error: unknown): Error {
  if (isHostError(error, hostErrorCodes.agentStreamOutputTooLarge)) return new Error(kModelOutputTooLarge);
  return error instanceof Error ? error : new Error(String(error));
}
