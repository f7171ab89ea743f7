// The thread's task card (goal, confirmation, anchors, outstanding state) kept
// in its context snapshot: every change is one snapshot version, saved under
// compare-and-save with one retry after a lost race.
import {
  is_valid_task_navigation_card,
  update_task_navigation_card,
  type CardAnchor,
  type SourceRange,
  type TaskNavigationCard,
  type TaskNavigationUpdate,
  type ThreadContextSnapshot,
  type ThreadContextSource,
} from './threadContext';

/** The part of the thread context store the ledger uses. */
export interface ContextStorePort {
  appendSource(source: ThreadContextSource): Promise<void>;
  listSources(projectId: string, threadId: string): Promise<ThreadContextSource[]>;
  loadSnapshot(projectId: string, threadId: string): Promise<ThreadContextSnapshot | null>;
  saveSnapshotIfUnchanged(snapshot: ThreadContextSnapshot, expectedVersion: number | null): Promise<boolean>;
}

const kCardSaveAttempts = 2;

export type SourceWindow =
  | {
      kind: 'current-goal' | 'confirmation';
      sourceRange: SourceRange;
      status: 'available';
      source: { role: string; content: string; attachmentRefs: string[]; createdAt: number };
    }
  | { kind: 'current-goal' | 'confirmation'; sourceRange: SourceRange; status: 'missing' };

interface Scope {
  projectId: string;
  threadId: string;
}

export class TaskNavigationLedger {
  constructor(private readonly store: ContextStorePort) {}

  async read(projectId: string, threadId: string): Promise<TaskNavigationCard | null> {
    const card = (await this.store.loadSnapshot(projectId, threadId))?.taskNavigationCard;
    return card && is_valid_task_navigation_card(card) ? card : null;
  }

  async readSourceWindows(projectId: string, threadId: string): Promise<SourceWindow[]> {
    const card = await this.read(projectId, threadId);
    if (!card) return [];
    const wanted: { kind: 'current-goal' | 'confirmation'; sourceRange: SourceRange }[] = [
      { kind: 'current-goal', sourceRange: card.currentGoal.sourceRange },
    ];
    if (card.confirmation.decisionSourceRange) {
      wanted.push({ kind: 'confirmation', sourceRange: card.confirmation.decisionSourceRange });
    }
    const sources = await this.store.listSources(projectId, threadId);
    return wanted.map(({ kind, sourceRange }) => {
      const source = sources.find((s) => s.sourceId === sourceRange.sourceId);
      if (!source || source.content.length < sourceRange.endOffset) return { kind, sourceRange, status: 'missing' };
      return {
        kind,
        sourceRange,
        status: 'available',
        source: {
          role: source.role,
          content: source.content.slice(sourceRange.startOffset, sourceRange.endOffset),
          attachmentRefs: [...source.attachmentRefs],
          createdAt: source.createdAt,
        },
      };
    });
  }

  async recordUserInstruction(input: Scope & { sourceId: string; statement: string; updatedAt: number }): Promise<TaskNavigationCard> {
    const sources = await this.store.listSources(input.projectId, input.threadId);
    const source = sources.find((s) => s.sourceId === input.sourceId && s.role === 'user' && s.content === input.statement);
    if (!source) throw new Error('task-navigation-card-user-source-missing');
    return this.save(input.projectId, input.threadId, {
      kind: 'user-instruction',
      statement: input.statement,
      sourceRange: { sourceId: source.sourceId, startOffset: 0, endOffset: source.content.length },
      updatedAt: input.updatedAt,
    });
  }

  recordExecutionReceipts(
    input: Scope & { receipts: CardAnchor[]; outstandingState: string[]; updatedAt: number },
  ): Promise<TaskNavigationCard | null> {
    return this.addAnchors(input, { kind: 'execution-receipt', receipts: input.receipts, outstandingState: input.outstandingState, updatedAt: input.updatedAt });
  }

  recordZezazeReadback(
    input: Scope & { anchors: CardAnchor[]; outstandingState: string[]; updatedAt: number },
  ): Promise<TaskNavigationCard | null> {
    return this.addAnchors(input, { kind: 'zezaze-readback', anchors: input.anchors, outstandingState: input.outstandingState, updatedAt: input.updatedAt });
  }

  /** Without a card, or with nothing to add, the card (or null) stays as it is. */
  private async addAnchors(
    scope: Scope,
    update: Extract<TaskNavigationUpdate, { kind: 'execution-receipt' | 'zezaze-readback' }>,
  ): Promise<TaskNavigationCard | null> {
    const card = await this.read(scope.projectId, scope.threadId);
    const added = update.kind === 'execution-receipt' ? update.receipts : update.anchors;
    if (!card || added.length === 0) return card;
    return this.save(scope.projectId, scope.threadId, update);
  }

  async recordUserConfirmation(
    input: Scope & { actionId: string; decision: string; updatedAt: number },
  ): Promise<TaskNavigationCard | null> {
    if (input.actionId.trim() === '') throw new Error('task-navigation-card-confirmation-action-missing');
    const sourceId = `confirmation:${input.actionId}:${input.decision}`;
    const sources = await this.store.listSources(input.projectId, input.threadId);
    if (!sources.some((s) => s.sourceId === sourceId)) {
      const last = sources.reduce((highest, s) => Math.max(highest, s.sequence), -1);
      // The decision is the user's word: the host keeps sources of the user and the assistant
      // only, and the "confirmation:" id tells this one apart from a message.
      await this.store.appendSource({
        schemaVersion: 1,
        sourceId,
        projectId: input.projectId,
        threadId: input.threadId,
        sequence: last + 1,
        role: 'user',
        content: input.decision,
        attachmentRefs: [],
        createdAt: input.updatedAt,
      });
    }
    if (!(await this.read(input.projectId, input.threadId))) return null;
    return this.save(input.projectId, input.threadId, {
      kind: 'user-confirmation',
      state: input.decision === 'approved' ? 'confirmed' : 'declined',
      sourceRange: { sourceId, startOffset: 0, endOffset: input.decision.length },
      updatedAt: input.updatedAt,
    });
  }

  async save(projectId: string, threadId: string, update: TaskNavigationUpdate): Promise<TaskNavigationCard> {
    for (let attempt = 0; attempt < kCardSaveAttempts; attempt++) {
      const loaded = await this.store.loadSnapshot(projectId, threadId);
      const current = loaded?.taskNavigationCard && is_valid_task_navigation_card(loaded.taskNavigationCard) ? loaded.taskNavigationCard : null;
      const card = update_task_navigation_card(current, { projectId, threadId }, update);
      const next: ThreadContextSnapshot = {
        schemaVersion: 1,
        projectId,
        threadId,
        version: loaded ? loaded.version + 1 : 0,
        status: 'committed',
        entries: loaded ? loaded.entries : [],
        taskNavigationCard: card,
        committedAt: card.updatedAt,
      };
      if (await this.store.saveSnapshotIfUnchanged(next, loaded ? loaded.version : null)) return card;
    }
    throw new Error('task-navigation-card-save-conflict');
  }
}
