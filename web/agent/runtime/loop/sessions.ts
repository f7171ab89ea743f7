// Conversation sessions around the runner: the creative session carries the
// compacted history from one user message to the next, the durable one stores
// it in the host after every checkpoint under compare-and-save.
import { compact_conversation, is_valid_agent_message, validate_checkpoint, type AgentCheckpoint } from './checkpoint';
import type { AgentMessage } from './messages';
import { MinimalAgentRunner, type AgentModel, type AgentRunOptions, type AgentRunResult, type AgentTool } from './minimalAgentRunner';

export interface MainBrainSession {
  schemaVersion: 1;
  projectId: string;
  threadId: string;
  modelId: string;
  messages: AgentMessage[];
  checkpoint?: AgentCheckpoint;
  updatedAt: number;
}

export interface MainBrainSessionRecord {
  revision: number;
  session: MainBrainSession;
}

export interface MainBrainSessionStore {
  load(projectId: string, threadId: string): Promise<MainBrainSessionRecord | null>;
  save(record: MainBrainSessionRecord, expectedRevision: number | null): Promise<MainBrainSessionRecord>;
}

export interface SessionSnapshot {
  schemaVersion: 1;
  messages: AgentMessage[];
  checkpoint?: AgentCheckpoint;
}

export class MainBrainCreativeSession {
  private readonly runner: MinimalAgentRunner;
  private history: AgentMessage[];
  private checkpoint?: AgentCheckpoint;

  constructor(model: AgentModel, tools: readonly AgentTool[], snapshot?: { messages: AgentMessage[]; checkpoint?: AgentCheckpoint }) {
    this.runner = new MinimalAgentRunner(model, tools);
    this.history = structuredClone(snapshot?.messages ?? []);
    this.checkpoint = snapshot?.checkpoint ? structuredClone(snapshot.checkpoint) : undefined;
  }

  private holding(options: AgentRunOptions): AgentRunOptions {
    return {
      ...options,
      onCheckpoint: async (checkpoint) => {
        this.checkpoint = checkpoint;
        await options.onCheckpoint?.(structuredClone(checkpoint));
      },
    };
  }

  private settle(result: AgentRunResult): AgentRunResult {
    if (result.outcome === 'answered') {
      this.history = compact_conversation(result.messages);
      this.checkpoint = undefined;
    } else {
      this.history = structuredClone(result.messages);
    }
    return result;
  }

  async submit(message: string, options: AgentRunOptions): Promise<AgentRunResult> {
    if (this.checkpoint && this.checkpoint.status !== 'answered') {
      // A new message abandons the unfinished run; its conversation stays, compacted.
      this.history = compact_conversation(this.checkpoint.messages);
      this.checkpoint = undefined;
    }
    const result = await this.runner.runConversation(
      { canonicalMessage: message, priorMessages: this.history },
      this.holding(options),
    );
    return this.settle(result);
  }

  async resume(options: AgentRunOptions): Promise<AgentRunResult> {
    const held = this.checkpoint;
    if (!held || held.status === 'answered' || held.status === 'blocked') {
      throw new Error('main-brain-creative-session-no-resumable-checkpoint');
    }
    return this.settle(await this.runner.resume(held, this.holding(options)));
  }

  async continueAfterBudgetLimit(options: AgentRunOptions): Promise<AgentRunResult> {
    if (!this.checkpoint) throw new Error('main-brain-creative-session-no-checkpoint');
    return this.settle(await this.runner.continueFromTurnBudget(this.checkpoint, this.holding(options)));
  }

  snapshot(): SessionSnapshot {
    const out: SessionSnapshot = { schemaVersion: 1, messages: structuredClone(this.history) };
    if (this.checkpoint) out.checkpoint = structuredClone(this.checkpoint);
    return out;
  }
}

export interface DurableSessionOpenInput {
  projectId: string;
  threadId: string;
  modelId: string;
  persistence: MainBrainSessionStore;
  model: AgentModel;
  tools: readonly AgentTool[];
  now?: () => number;
}

const continuing = (checkpoint: AgentCheckpoint) =>
  checkpoint.status === 'awaiting-model' || checkpoint.status === 'awaiting-tools';

export class DurableMainBrainSession {
  private constructor(
    private readonly input: DurableSessionOpenInput,
    private readonly inner: MainBrainCreativeSession,
    private held: MainBrainSessionRecord | null,
  ) {}

  static async open(input: DurableSessionOpenInput): Promise<DurableMainBrainSession> {
    const stored = await input.persistence.load(input.projectId, input.threadId);
    let snapshot: { messages: AgentMessage[]; checkpoint?: AgentCheckpoint } | undefined;
    // Another model's session starts an empty history under the same record.
    if (stored && stored.session.modelId === input.modelId) {
      const session = stored.session;
      if (session.projectId !== input.projectId || session.threadId !== input.threadId) {
        throw new Error('main-brain-durable-session-scope-mismatch');
      }
      if (!Array.isArray(session.messages) || !session.messages.every(is_valid_agent_message)) {
        throw new Error('main-brain-durable-session-message-invalid');
      }
      if (session.checkpoint !== undefined) {
        try {
          validate_checkpoint(session.checkpoint);
        } catch {
          throw new Error('main-brain-durable-session-checkpoint-invalid');
        }
        snapshot = { messages: session.messages, checkpoint: session.checkpoint };
      } else {
        snapshot = { messages: compact_conversation(session.messages) };
      }
    }
    return new DurableMainBrainSession(input, new MainBrainCreativeSession(input.model, input.tools, snapshot), stored);
  }

  private saving(options: AgentRunOptions): AgentRunOptions {
    return {
      ...options,
      onCheckpoint: async (checkpoint) => {
        const session: MainBrainSession = {
          schemaVersion: 1,
          projectId: this.input.projectId,
          threadId: this.input.threadId,
          modelId: this.input.modelId,
          messages: structuredClone(checkpoint.messages),
          updatedAt: (this.input.now ?? Date.now)(),
        };
        if (continuing(checkpoint)) session.checkpoint = structuredClone(checkpoint);
        const expected = this.held ? this.held.revision : null;
        this.held = await this.input.persistence.save({ revision: this.held?.revision ?? 0, session }, expected);
        await options.onCheckpoint?.(checkpoint);
      },
    };
  }

  submit(message: string, options: AgentRunOptions): Promise<AgentRunResult> {
    return this.inner.submit(message, this.saving(options));
  }

  resume(options: AgentRunOptions): Promise<AgentRunResult> {
    return this.inner.resume(this.saving(options));
  }

  continueAfterBudgetLimit(options: AgentRunOptions): Promise<AgentRunResult> {
    return this.inner.continueAfterBudgetLimit(this.saving(options));
  }

  snapshot(): SessionSnapshot {
    return this.inner.snapshot();
  }
}
