// The engine of one agent answer: model turns and tool executions alternate
// until a final answer, a budget, a limit or a failure stops them; the whole
// state is a checkpoint persisted after every step and resumable later.
import {
  validate_checkpoint,
  type AgentCheckpoint,
  type ConsistencySnapshot,
  type PendingToolCall,
} from './checkpoint';
import { isRecord } from '../records/recordChecks';
import { run_with_deadline } from './deadline';
import { classify_failure_disposition } from './failureDisposition';
import { canonical_json, fnv1a_hex } from './identity';
import { cleanToolArguments } from './modelText';
import { hasImageAttachment, type AgentMessage, type ContentPart, type ModelToolCall, type ModelTurnRequest, type ModelTurnResult, type ToolDefinition } from './messages';

export interface AgentModel {
  run(turn: ModelTurnRequest, signal?: AbortSignal, timeLimitMs?: number): Promise<ModelTurnResult>;
  /** True when run applies timeLimitMs itself (a stream bounds only its first chunk); otherwise the runner bounds the call. */
  readonly governsOwnTimeLimit?: boolean;
}

export interface ObservedToolResult {
  kind: 'minimal-agent-observed-tool-result';
  data: unknown;
  contentParts: ContentPart[];
}

export interface AgentTool {
  definition: ToolDefinition;
  /**
   * `callId` is the id the run gave this call (`callIdOf`), never the model's: services number
   * their calls per answer ("call_0" every time), and what makes a write run once, a card's action
   * id or a memory entry's operation keys on it. The same call of a resumed run gets the same id.
   */
  execute(args: Record<string, unknown>, signal: AbortSignal, context: { callId: string; turn: number }): Promise<unknown>;
  finalAnswerFromReceipt?(data: unknown): string | undefined | null;
}

export interface AgentRunOptions {
  modelId: string;
  systemInstruction: string;
  maxModelTurns?: number;
  maxToolCalls?: number;
  maxTotalModelTurns?: number;
  maxTotalToolCalls?: number;
  maxToolResultCharacters?: number;
  modelTimeoutMs?: number;
  toolTimeoutMs?: number;
  now?: () => number;
  signal?: AbortSignal;
  onCheckpoint?: (checkpoint: AgentCheckpoint) => Promise<void> | void;
  consistencyGuard?: { observe(signal: AbortSignal): Promise<{ scope: string; version: string }> };
  attachmentImageUrls?: string[];
}

export interface AgentRunResult {
  outcome: 'answered' | 'blocked';
  canonicalMessage: string;
  messages: AgentMessage[];
  modelCalls: AgentCheckpoint['modelCalls'];
  toolCalls: AgentCheckpoint['toolCalls'];
  answer?: string;
  issue?: string;
}

export const kAgentRunDefaults = {
  maxModelTurns: 5,
  maxToolCalls: 8,
  maxToolResultCharacters: 60_000,
  modelTimeoutMs: 90_000,
  toolTimeoutMs: 30_000,
};

const truncationReasons = new Set(['length', 'max_tokens', 'max_completion_tokens', 'max_output_tokens', 'token_limit']);

interface BudgetBase {
  modelTurns: number;
  toolCalls: number;
}
const zeroBase: BudgetBase = { modelTurns: 0, toolCalls: 0 };

export function isObservedToolResult(value: unknown): value is ObservedToolResult {
  return (
    value !== null &&
    typeof value === 'object' &&
    (value as { kind?: unknown }).kind === 'minimal-agent-observed-tool-result'
  );
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

type ParsedArguments = { ok: true; value: Record<string, unknown> } | { ok: false; code: string };

function parseArguments(call: ModelToolCall): ParsedArguments {
  let value: unknown;
  try {
    value = JSON.parse(call.argumentsJson === '' ? '{}' : call.argumentsJson);
  } catch {
    // the model gets the code instead
    return { ok: false, code: `minimal-agent-tool-arguments-invalid-json:${call.name}` };
  }
  if (!isRecord(value)) {
    return { ok: false, code: `minimal-agent-tool-arguments-not-object:${call.name}` };
  }
  // Every tool reads the model's text as it can be kept and shown.
  return { ok: true, value: cleanToolArguments(value) };
}

const envelope = (body: Record<string, unknown>) => JSON.stringify({ trust: 'untrusted-data', ...body });

/** The id a tool runs a call under: the run's own id, the model turn and the call's place in that answer. */
export const callIdOf = (runId: string, turn: number, position: number) => `${runId}:${turn}:${position}`;

const newRunId = () => crypto.randomUUID();

/** What a system code looks like ("main-brain-write-arguments-invalid:title"); other failure text is never kept for the thread. */
const kFailureCode = /^[a-z0-9][a-z0-9._:-]{0,199}$/i;

class Run {
  private checkpointChain: Promise<void> = Promise.resolve();

  constructor(
    private readonly runner: MinimalAgentRunner,
    private readonly checkpoint: AgentCheckpoint,
    private readonly options: AgentRunOptions,
  ) {}

  private now(): number {
    return (this.options.now ?? Date.now)();
  }

  async persist(): Promise<void> {
    const handler = this.options.onCheckpoint;
    if (!handler) return;
    this.checkpoint.revision += 1;
    const copy = structuredClone(this.checkpoint);
    // Steps reach the handler strictly one after another.
    const step = this.checkpointChain.then(() => handler(copy));
    this.checkpointChain = step.then(
      () => undefined,
      () => undefined,
    );
    await step;
  }

  private async stop(status: 'blocked' | 'answered', issue?: string): Promise<AgentRunResult> {
    this.checkpoint.status = status;
    if (issue === undefined) delete this.checkpoint.lastIssue;
    else this.checkpoint.lastIssue = issue;
    await this.persist();
    return this.runner.resultFromCheckpoint(this.checkpoint);
  }

  /** False when the source moved since the run began (the run is then blocked). */
  private async consistent(): Promise<boolean> {
    const guard = this.options.consistencyGuard;
    if (!guard) return true;
    const seen = await run_with_deadline(
      (signal) => guard.observe(signal),
      this.options.toolTimeoutMs ?? kAgentRunDefaults.toolTimeoutMs,
      this.options.signal,
    );
    const snapshot = this.checkpoint.consistencySnapshot;
    if (!snapshot) {
      const taken: ConsistencySnapshot = { scope: seen.scope, version: seen.version, observedAt: this.now() };
      this.checkpoint.consistencySnapshot = taken;
      await this.persist();
      return true;
    }
    if (snapshot.scope === seen.scope && snapshot.version === seen.version) return true;
    this.checkpoint.status = 'blocked';
    this.checkpoint.lastIssue = 'minimal-agent-source-version-drift';
    await this.persist();
    return false;
  }

  async execute(persistFirst: boolean, base: BudgetBase): Promise<AgentRunResult> {
    const cp = this.checkpoint;
    const options = this.options;
    if (persistFirst) await this.persist();
    if (!(await this.consistent())) return this.runner.resultFromCheckpoint(cp);
    const maxModelTurns = options.maxModelTurns ?? kAgentRunDefaults.maxModelTurns;
    const maxTotalModelTurns = options.maxTotalModelTurns ?? Infinity;
    const maxToolCalls = options.maxToolCalls ?? kAgentRunDefaults.maxToolCalls;
    const maxTotalToolCalls = options.maxTotalToolCalls ?? Infinity;

    while (cp.modelCalls.length - base.modelTurns < maxModelTurns && cp.modelCalls.length < maxTotalModelTurns) {
      if (cp.status === 'awaiting-tools') {
        const ended = await this.runPendingTools();
        if (ended) return ended;
      }
      const turnNumber = cp.modelCalls.length + 1;
      const startedAt = this.now();
      let result: ModelTurnResult;
      try {
        const model = this.runner.model;
        const limit = options.modelTimeoutMs ?? kAgentRunDefaults.modelTimeoutMs;
        const turn = {
          modelId: options.modelId,
          systemInstruction: options.systemInstruction,
          messages: structuredClone(cp.messages),
          tools: this.runner.definitions(),
          hasAttachments: hasImageAttachment(cp.messages),
        };
        result = model.governsOwnTimeLimit
          ? await model.run(turn, options.signal, limit)
          : await run_with_deadline((signal) => model.run(turn, signal), limit, options.signal);
      } catch (error) {
        const issue = messageOf(error);
        cp.modelCalls.push({ turn: turnNumber, startedAt, completedAt: this.now(), outcome: 'failed', requestedTools: [], issue });
        cp.lastIssue = issue;
        await this.persist();
        return this.runner.resultFromCheckpoint(cp);
      }
      const record: AgentCheckpoint['modelCalls'][number] = {
        turn: turnNumber,
        startedAt,
        completedAt: this.now(),
        outcome: 'completed',
        requestedTools: result.toolCalls.map((call) => call.name),
      };
      for (const key of ['requestId', 'finishReason', 'promptTokens', 'completionTokens', 'totalTokens'] as const) {
        if (result[key] !== undefined) Object.assign(record, { [key]: result[key] });
      }
      cp.modelCalls.push(record);

      if (result.finishReason !== undefined && truncationReasons.has(result.finishReason.trim().toLowerCase())) {
        return this.stop('blocked', 'minimal-agent-model-output-truncated');
      }
      if (result.toolCalls.length === 0) {
        const text = (result.content ?? '').trim();
        if (text === '') return this.stop('blocked', 'minimal-agent-empty-final-answer');
        cp.messages.push({ role: 'assistant', content: text });
        cp.answer = text;
        return this.stop('answered');
      }
      const requested = result.toolCalls.length;
      if (cp.toolCalls.length - base.toolCalls + requested > maxToolCalls || cp.toolCalls.length + requested > maxTotalToolCalls) {
        return this.stop('blocked', 'minimal-agent-tool-call-limit');
      }
      const issue = this.checkRequestedCalls(result.toolCalls);
      if (issue) return this.stop('blocked', issue);
      const assistant: AgentMessage = { role: 'assistant', content: result.content, toolCalls: result.toolCalls };
      if (result.providerReasoningContent !== undefined) assistant.providerReasoningContent = result.providerReasoningContent;
      cp.messages.push(assistant);
      cp.pendingToolCalls = result.toolCalls.map((call) => ({ turn: turnNumber, call }));
      cp.status = 'awaiting-tools';
      delete cp.lastIssue;
      await this.persist();
    }
    return this.stop('blocked', 'minimal-agent-model-turn-limit');
  }

  private checkRequestedCalls(calls: readonly ModelToolCall[]): string | undefined {
    const ids = new Set<string>();
    for (const call of calls) {
      if (call.id === '' || ids.has(call.id)) return 'minimal-agent-invalid-tool-call-id';
      ids.add(call.id);
      if (!this.runner.tool(call.name)) return `minimal-agent-tool-not-allowed:${call.name}`;
      const parsed = parseArguments(call);
      if (!parsed.ok) return parsed.code;
    }
    return undefined;
  }

  /** Runs the calls still without an observation; answers when a receipt or source drift ends the run. */
  private async runPendingTools(): Promise<AgentRunResult | undefined> {
    const cp = this.checkpoint;
    if (!(await this.consistent())) return this.runner.resultFromCheckpoint(cp);
    for (const [position, pending] of cp.pendingToolCalls.entries()) {
      if (pending.observationContent !== undefined) continue;
      const finalAnswer = await this.runTool(pending, position);
      if (finalAnswer !== undefined && cp.pendingToolCalls.length === 1) {
        cp.messages.push({ role: 'tool', toolCallId: pending.call.id, name: pending.call.name, content: pending.observationContent! });
        cp.messages.push({ role: 'assistant', content: finalAnswer });
        cp.pendingToolCalls = [];
        cp.answer = finalAnswer;
        return this.stop('answered');
      }
      delete cp.lastIssue;
      await this.persist();
    }
    if (cp.pendingToolCalls.some((pending) => pending.observationContent === undefined)) {
      throw new Error('minimal-agent-checkpoint-pending-tool-incomplete');
    }
    // Only this turn's messages count: an id an earlier turn used ("tool-call-0") still gets its result.
    const askedAt = this.indexAfterAskingMessage();
    const hasMessage = (role: 'tool' | 'observation', id: string) =>
      cp.messages.slice(askedAt).some((m) => m.role === role && m.toolCallId === id);
    for (const pending of cp.pendingToolCalls) {
      const { id, name } = pending.call;
      if (!hasMessage('tool', id)) cp.messages.push({ role: 'tool', toolCallId: id, name, content: pending.observationContent! });
      if (pending.observationParts && pending.observationParts.length > 0 && !hasMessage('observation', id)) {
        cp.messages.push({ role: 'observation', toolCallId: id, name, content: pending.observationParts });
      }
    }
    cp.pendingToolCalls = [];
    cp.status = 'awaiting-model';
    await this.persist();
    return undefined;
  }

  /** The index after the assistant message that asked for the pending calls. */
  private indexAfterAskingMessage(): number {
    const messages = this.checkpoint.messages;
    for (let i = messages.length - 1; i >= 0; i--) {
      const message = messages[i]!;
      if (message.role === 'assistant' && message.toolCalls && message.toolCalls.length > 0) return i + 1;
    }
    return 0;
  }

  /** Executes one call; answers the receipt's final answer when the tool gives one. */
  private async runTool(pending: PendingToolCall, position: number): Promise<string | undefined> {
    const cp = this.checkpoint;
    const { call, turn } = pending;
    const operationId = callIdOf(cp.runId!, turn, position);
    const tool = this.runner.tool(call.name);
    if (!tool) throw new Error(`minimal-agent-tool-not-allowed:${call.name}`);
    const parsed = parseArguments(call);
    if (!parsed.ok) throw new Error(parsed.code);
    const startedAt = this.now();
    const limit = this.options.maxToolResultCharacters ?? kAgentRunDefaults.maxToolResultCharacters;
    try {
      const result = await run_with_deadline(
        (signal) => tool.execute(parsed.value, signal, { callId: operationId, turn }),
        this.options.toolTimeoutMs ?? kAgentRunDefaults.toolTimeoutMs,
        this.options.signal,
      );
      const data = isObservedToolResult(result) ? result.data : result;
      let text: string | undefined;
      try {
        text = JSON.stringify({ trust: 'untrusted-data', status: 'ok', data });
      } catch {
        // not serialisable: handled below
        text = undefined;
      }
      if (text === undefined) throw new Error('minimal-agent-tool-result-not-serializable');
      if (text.length > limit) throw new Error('minimal-agent-tool-result-too-large');
      pending.observationContent = text;
      if (isObservedToolResult(result)) pending.observationParts = result.contentParts;
      cp.toolCalls.push({ turn, callId: call.id, operationId, name: call.name, startedAt, completedAt: this.now(), outcome: 'completed' });
      const answer = tool.finalAnswerFromReceipt?.(data)?.trim();
      return answer ? answer : undefined;
    } catch (error) {
      if (this.options.signal?.aborted) {
        cp.lastIssue = messageOf(error);
        await this.persist();
        throw error;
      }
      const message = messageOf(error);
      const disposition = classify_failure_disposition(message);
      pending.observationContent = envelope({ status: 'error', disposition });
      cp.toolCalls.push({
        turn,
        callId: call.id,
        operationId,
        name: call.name,
        startedAt,
        completedAt: this.now(),
        outcome: 'failed',
        issue: `tool-failure:${disposition}`,
        ...(kFailureCode.test(message) ? { failureCode: message } : {}),
      });
      return undefined;
    }
  }
}

export class MinimalAgentRunner {
  private readonly tools = new Map<string, AgentTool>();

  constructor(
    readonly model: AgentModel,
    tools: readonly AgentTool[],
  ) {
    for (const tool of tools) {
      if (this.tools.has(tool.definition.name)) throw new Error('minimal-agent-duplicate-tool-name');
      this.tools.set(tool.definition.name, tool);
    }
  }

  tool(name: string): AgentTool | undefined {
    return this.tools.get(name);
  }

  definitions(): ToolDefinition[] {
    return [...this.tools.values()].map((tool) => structuredClone(tool.definition));
  }

  identityHash(options: Pick<AgentRunOptions, 'modelId' | 'systemInstruction'>): string {
    return fnv1a_hex(
      canonical_json({ modelId: options.modelId, systemInstruction: options.systemInstruction, tools: this.definitions() }),
    );
  }

  resultFromCheckpoint(checkpoint: AgentCheckpoint): AgentRunResult {
    const result: AgentRunResult = {
      outcome: checkpoint.status === 'answered' ? 'answered' : 'blocked',
      canonicalMessage: checkpoint.canonicalMessage,
      messages: structuredClone(checkpoint.messages),
      modelCalls: structuredClone(checkpoint.modelCalls),
      toolCalls: structuredClone(checkpoint.toolCalls),
    };
    if (checkpoint.answer !== undefined) result.answer = checkpoint.answer;
    if (checkpoint.lastIssue !== undefined) result.issue = checkpoint.lastIssue;
    return result;
  }

  run(message: string, options: AgentRunOptions): Promise<AgentRunResult> {
    return this.runConversation({ canonicalMessage: message, priorMessages: [] }, options);
  }

  runConversation(
    input: { canonicalMessage: string; priorMessages: readonly AgentMessage[] },
    options: AgentRunOptions,
  ): Promise<AgentRunResult> {
    const text = input.canonicalMessage;
    if (text.trim() === '') return Promise.reject(new Error('minimal-agent-empty-message'));
    const urls = options.attachmentImageUrls ?? [];
    const content: AgentMessage['content'] =
      urls.length > 0
        ? [{ type: 'text', text }, ...urls.map((url) => ({ type: 'image_url' as const, image_url: { url } }))]
        : text;
    const checkpoint: AgentCheckpoint = {
      schemaVersion: 1,
      revision: 0,
      status: 'awaiting-model',
      identityHash: this.identityHash(options),
      canonicalMessage: text,
      messages: [...structuredClone([...input.priorMessages]), { role: 'user', content } as AgentMessage],
      modelCalls: [],
      toolCalls: [],
      pendingToolCalls: [],
    };
    return this.executeCheckpoint(checkpoint, options, true, zeroBase);
  }

  executeCheckpoint(checkpoint: AgentCheckpoint, options: AgentRunOptions, persistFirst: boolean, base: BudgetBase) {
    checkpoint.runId ??= newRunId();
    return new Run(this, checkpoint, options).execute(persistFirst, base);
  }

  private ownCopy(checkpoint: AgentCheckpoint, options: AgentRunOptions): AgentCheckpoint {
    const copy = structuredClone(validate_checkpoint(checkpoint));
    if (copy.identityHash !== this.identityHash(options)) throw new Error('minimal-agent-checkpoint-identity-mismatch');
    return copy;
  }

  async resume(checkpoint: AgentCheckpoint, options: AgentRunOptions): Promise<AgentRunResult> {
    const copy = this.ownCopy(checkpoint, options);
    if (copy.status === 'answered') return this.resultFromCheckpoint(copy);
    if (copy.status === 'blocked') throw new Error('minimal-agent-checkpoint-terminal');
    return this.executeCheckpoint(copy, options, false, zeroBase);
  }

  async continueFromTurnBudget(checkpoint: AgentCheckpoint, options: AgentRunOptions): Promise<AgentRunResult> {
    const copy = this.ownCopy(checkpoint, options);
    if (copy.status !== 'blocked' || copy.lastIssue !== 'minimal-agent-model-turn-limit') {
      throw new Error('minimal-agent-checkpoint-not-budget-blocked');
    }
    if (copy.pendingToolCalls.length === 0) throw new Error('minimal-agent-checkpoint-no-pending-work');
    copy.status = 'awaiting-tools';
    delete copy.lastIssue;
    return this.executeCheckpoint(copy, options, false, {
      modelTurns: copy.modelCalls.length,
      toolCalls: copy.toolCalls.length,
    });
  }
}
