// A thread's context in the host: its append-only sources (messages, answers,
// confirmations), the one snapshot under version compare-and-save, and the
// pure update rule of the task navigation card the snapshot holds.
import { agentRecordCommands } from '../../../shell/host/agentRecords';
import { isRecord, isText, isTime, parse_stored_document } from '../records/recordChecks';

export interface SourceRange {
  sourceId: string;
  startOffset: number;
  endOffset: number;
}

export interface ThreadContextSource {
  schemaVersion: 1;
  sourceId: string;
  projectId: string;
  threadId: string;
  sequence: number;
  role: 'user' | 'assistant' | 'user-confirmation';
  content: string;
  attachmentRefs: string[];
  createdAt: number;
}

export type AnchorKind = 'zezaze-object' | 'action-receipt' | 'authorization' | 'external-receipt';

export interface CardAnchor {
  kind: AnchorKind;
  reference: string;
  version?: string;
}

export type ConfirmationState = 'not-required' | 'awaiting-user' | 'confirmed' | 'declined';

export interface TaskNavigationCard {
  schemaVersion: 1;
  projectId: string;
  threadId: string;
  currentGoal: { statement: string; sourceRange: SourceRange };
  confirmation: { state: ConfirmationState; decisionSourceRange?: SourceRange };
  anchors: CardAnchor[];
  outstandingState: string[];
  boundaries: string[];
  keyOpenQuestion?: string;
  updatedAt: number;
}

export interface ContextSnapshotEntry {
  entryId: string;
  kind: 'current-goal' | 'user-constraint' | 'confirmed-decision' | 'real-state' | 'unresolved-item';
  statement: string;
  sourceRanges: SourceRange[];
  nodeVersionRefs: { nodeId: string; version: string }[];
  actionReceiptIds: string[];
  committedAt: number;
}

export interface ThreadContextSnapshot {
  schemaVersion: 1;
  projectId: string;
  threadId: string;
  version: number;
  status: 'committed' | 'pending-sync';
  entries: ContextSnapshotEntry[];
  taskNavigationCard?: TaskNavigationCard;
  committedAt: number;
}

export type TaskNavigationUpdate =
  | { kind: 'user-instruction'; statement: string; sourceRange: SourceRange; updatedAt: number }
  | { kind: 'user-confirmation'; state: ConfirmationState; sourceRange: SourceRange; updatedAt: number }
  | { kind: 'zezaze-readback'; anchors: CardAnchor[]; outstandingState: string[]; updatedAt: number }
  | { kind: 'execution-receipt'; receipts: CardAnchor[]; outstandingState: string[]; updatedAt: number };

export const kDefaultCardBoundaries = [
  'main-brain-decides-semantics',
  'facts-and-protection-do-not-authorize-by-wording',
  'external-execution-requires-current-authorization',
];

const anchorKinds = new Set<string>(['zezaze-object', 'action-receipt', 'authorization', 'external-receipt']);
const confirmationStates = new Set<string>(['not-required', 'awaiting-user', 'confirmed', 'declined']);
const sourceRoles = new Set<string>(['user', 'assistant', 'user-confirmation']);
const entryKinds = new Set<string>(['current-goal', 'user-constraint', 'confirmed-decision', 'real-state', 'unresolved-item']);

const isNonNegativeInteger = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every(isText);

export function is_valid_source_range(value: unknown): value is SourceRange {
  if (!isRecord(value) || !isText(value.sourceId)) return false;
  const { startOffset, endOffset } = value;
  return isNonNegativeInteger(startOffset) && isNonNegativeInteger(endOffset) && startOffset <= endOffset;
}

export function is_valid_context_source(value: unknown): value is ThreadContextSource {
  if (!isRecord(value)) return false;
  return (
    value.schemaVersion === 1 &&
    isText(value.sourceId) &&
    isText(value.projectId) &&
    isText(value.threadId) &&
    isNonNegativeInteger(value.sequence) &&
    typeof value.role === 'string' &&
    sourceRoles.has(value.role) &&
    typeof value.content === 'string' &&
    isTextList(value.attachmentRefs) &&
    isTime(value.createdAt)
  );
}

function isValidAnchor(value: unknown): value is CardAnchor {
  return (
    isRecord(value) &&
    typeof value.kind === 'string' &&
    anchorKinds.has(value.kind) &&
    isText(value.reference) &&
    (value.version === undefined || isText(value.version))
  );
}

export function is_valid_task_navigation_card(value: unknown): value is TaskNavigationCard {
  if (!isRecord(value) || value.schemaVersion !== 1) return false;
  if (!isText(value.projectId) || !isText(value.threadId) || !isTime(value.updatedAt)) return false;
  const goal = value.currentGoal;
  if (!isRecord(goal) || !isText(goal.statement) || !is_valid_source_range(goal.sourceRange)) return false;
  const confirmation = value.confirmation;
  if (!isRecord(confirmation) || typeof confirmation.state !== 'string' || !confirmationStates.has(confirmation.state)) return false;
  if (confirmation.decisionSourceRange !== undefined && !is_valid_source_range(confirmation.decisionSourceRange)) return false;
  if (!Array.isArray(value.anchors) || !value.anchors.every(isValidAnchor)) return false;
  if (!isTextList(value.outstandingState) || !isTextList(value.boundaries)) return false;
  return value.keyOpenQuestion === undefined || isText(value.keyOpenQuestion);
}

function isValidEntry(value: unknown): value is ContextSnapshotEntry {
  return (
    isRecord(value) &&
    isText(value.entryId) &&
    typeof value.kind === 'string' &&
    entryKinds.has(value.kind) &&
    isText(value.statement) &&
    Array.isArray(value.sourceRanges) &&
    value.sourceRanges.length > 0 &&
    value.sourceRanges.every(is_valid_source_range) &&
    Array.isArray(value.nodeVersionRefs) &&
    value.nodeVersionRefs.every((ref) => isRecord(ref) && isText(ref.nodeId) && isText(ref.version)) &&
    isTextList(value.actionReceiptIds) &&
    isTime(value.committedAt)
  );
}

export function is_valid_context_snapshot(value: unknown): value is ThreadContextSnapshot {
  if (!isRecord(value) || value.schemaVersion !== 1) return false;
  if (!isText(value.projectId) || !isText(value.threadId) || !isNonNegativeInteger(value.version)) return false;
  if (value.status !== 'committed' && value.status !== 'pending-sync') return false;
  if (!Array.isArray(value.entries) || !value.entries.every(isValidEntry) || !isTime(value.committedAt)) return false;
  const card = value.taskNavigationCard;
  if (card === undefined) return true;
  return is_valid_task_navigation_card(card) && card.projectId === value.projectId && card.threadId === value.threadId;
}

const anchorKey = (anchor: CardAnchor) => JSON.stringify([anchor.kind, anchor.reference, anchor.version ?? null]);

function uniqueAnchors(anchors: readonly CardAnchor[]): CardAnchor[] {
  const seen = new Set<string>();
  return anchors.filter((anchor) => {
    const key = anchorKey(anchor);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The next card after one update; a card of another scope is refused. */
export function update_task_navigation_card(
  current: TaskNavigationCard | null,
  scope: { projectId: string; threadId: string },
  update: TaskNavigationUpdate,
): TaskNavigationCard {
  const card: TaskNavigationCard = current
    ? structuredClone(current)
    : {
        schemaVersion: 1,
        projectId: scope.projectId,
        threadId: scope.threadId,
        currentGoal:
          update.kind === 'user-instruction'
            ? { statement: update.statement, sourceRange: { ...update.sourceRange } }
            : { statement: 'Pending user instruction', sourceRange: { sourceId: 'unavailable', startOffset: 0, endOffset: 0 } },
        confirmation: { state: 'not-required' },
        anchors: [],
        outstandingState: [],
        boundaries: [...kDefaultCardBoundaries],
        updatedAt: update.updatedAt,
      };
  if (card.projectId !== scope.projectId || card.threadId !== scope.threadId) {
    throw new Error('task-navigation-card-scope-mismatch');
  }
  switch (update.kind) {
    case 'user-instruction':
      card.currentGoal = { statement: update.statement, sourceRange: { ...update.sourceRange } };
      card.confirmation = { state: 'not-required' };
      card.anchors = [];
      card.outstandingState = ['awaiting-main-brain'];
      delete card.keyOpenQuestion;
      break;
    case 'user-confirmation':
      card.confirmation = { state: update.state, decisionSourceRange: { ...update.sourceRange } };
      break;
    case 'zezaze-readback':
    case 'execution-receipt': {
      const added = update.kind === 'zezaze-readback' ? update.anchors : update.receipts;
      card.anchors = uniqueAnchors([...card.anchors, ...added.map((anchor) => ({ ...anchor }))]);
      card.outstandingState = [...new Set(update.outstandingState)];
      break;
    }
  }
  card.updatedAt = update.updatedAt;
  return card;
}


export class ThreadContextStore {
  async appendSource(source: ThreadContextSource): Promise<void> {
    if (!is_valid_context_source(source)) throw new Error('Cannot append an invalid VNext context source.');
    await agentRecordCommands.saveAgentThreadContextSource(source.projectId, JSON.stringify(source));
  }

  async listSources(projectId: string, threadId: string): Promise<ThreadContextSource[]> {
    const rows = await agentRecordCommands.listAgentThreadContextSources(projectId, threadId);
    return rows
      .map((row) => parse_stored_document(row.sourceJson, is_valid_context_source, 'The persisted VNext context source is invalid.'))
      .filter((source) => source.projectId === projectId && source.threadId === threadId)
      .sort((a, b) => a.sequence - b.sequence || (a.sourceId < b.sourceId ? -1 : a.sourceId > b.sourceId ? 1 : 0));
  }

  async loadSnapshot(projectId: string, threadId: string): Promise<ThreadContextSnapshot | null> {
    const view = await agentRecordCommands.loadAgentThreadContextSnapshot(projectId, threadId);
    if (!view) return null;
    const snapshot = parse_stored_document(view.snapshotJson, is_valid_context_snapshot, 'The persisted VNext context snapshot is invalid.');
    return snapshot.projectId === projectId && snapshot.threadId === threadId ? snapshot : null;
  }

  async saveSnapshotIfUnchanged(snapshot: ThreadContextSnapshot, expectedVersion: number | null): Promise<boolean> {
    if (!is_valid_context_snapshot(snapshot)) throw new Error('Cannot save an invalid VNext context snapshot.');
    if (expectedVersion !== null && snapshot.version !== expectedVersion + 1) {
      throw new Error('A VNext context snapshot must advance exactly one version.');
    }
    return agentRecordCommands.compareAndSaveAgentThreadContextSnapshot(
      snapshot.projectId,
      JSON.stringify(snapshot),
      expectedVersion,
    );
  }
}

/** The page's one context store. */
export const threadContextStore = new ThreadContextStore();

// ---------------------------------------------------------------------------
// Threads

export interface VNextThread {
  schemaVersion: 1;
  id: string;
  projectId: string;
  title: string;
  model: string;
  deepThinking: boolean;
  webSearchAllowed: boolean;
  isPinned?: boolean;
  archivedAt?: number | null;
  createdAt: number;
  updatedAt: number;
}

export interface StoredThread {
  revision: number;
  thread: VNextThread;
}

export function is_valid_vnext_thread(value: unknown): value is VNextThread {
  if (!isRecord(value) || value.schemaVersion !== 1) return false;
  if (!isText(value.id) || !isText(value.projectId) || !isText(value.title) || !isText(value.model)) return false;
  if (typeof value.deepThinking !== 'boolean' || typeof value.webSearchAllowed !== 'boolean') return false;
  if (value.isPinned !== undefined && typeof value.isPinned !== 'boolean') return false;
  if (value.archivedAt !== undefined && value.archivedAt !== null && !isTime(value.archivedAt)) return false;
  return isTime(value.createdAt) && isTime(value.updatedAt) && value.updatedAt >= value.createdAt;
}

export function with_thread_defaults(thread: VNextThread): VNextThread {
  return { ...thread, isPinned: thread.isPinned ?? false, archivedAt: thread.archivedAt ?? null };
}

const kInvalidStoredThread = 'The persisted VNext conversation is invalid.';

function storedThread(view: { revision: number; threadJson: string }): StoredThread {
  const thread = parse_stored_document(view.threadJson, is_valid_vnext_thread, kInvalidStoredThread);
  if (!Number.isSafeInteger(view.revision) || view.revision < 0) throw new Error(kInvalidStoredThread);
  return { revision: view.revision, thread: with_thread_defaults(thread) };
}

export class VNextThreadStore {
  /** defaultModelId: the built-in chat model policy's default. */
  constructor(private readonly defaultModelId: () => string) {}

  create(
    projectId: string,
    options: { title: string; model?: string; deepThinking?: boolean; webSearchAllowed?: boolean },
    time: number = Date.now(),
  ): StoredThread {
    if (!isText(projectId)) throw new Error('A VNext conversation needs a project id.');
    if (!isText(options.title)) throw new Error('A VNext conversation needs a localized title.');
    const model = options.model?.trim() ? options.model.trim() : this.defaultModelId();
    return {
      revision: 0,
      thread: {
        schemaVersion: 1,
        id: crypto.randomUUID(),
        projectId,
        title: options.title.trim(),
        model,
        deepThinking: options.deepThinking ?? false,
        webSearchAllowed: options.webSearchAllowed ?? false,
        isPinned: false,
        archivedAt: null,
        createdAt: time,
        updatedAt: time,
      },
    };
  }

  async save(record: StoredThread, expectedRevision: number | null): Promise<StoredThread> {
    if (!is_valid_vnext_thread(record.thread) || !Number.isSafeInteger(record.revision) || record.revision < 0) {
      throw new Error('Cannot save an invalid VNext conversation.');
    }
    return storedThread(await agentRecordCommands.saveAgentTurnThread(record.thread.projectId, JSON.stringify(record.thread), expectedRevision));
  }

  async load(projectId: string, threadId: string): Promise<StoredThread | null> {
    const view = await agentRecordCommands.loadAgentTurnThread(projectId, threadId);
    return view ? storedThread(view) : null;
  }

  async list(projectId: string, limit?: number): Promise<StoredThread[]> {
    return (await agentRecordCommands.listAgentTurnThreads(projectId, limit)).map(storedThread);
  }

  async delete(record: StoredThread): Promise<void> {
    if (!is_valid_vnext_thread(record.thread)) throw new Error('Cannot delete an invalid VNext conversation.');
    await agentRecordCommands.deleteAgentTurnThread(record.thread.projectId, record.thread.id, record.revision);
  }
}
