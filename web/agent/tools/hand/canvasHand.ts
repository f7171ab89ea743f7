// The one object through which the main brain's direct tools change the canvas
// of one project in one turn: every write is one atomic change under the tool
// call's operation id, read back, and recorded as an operation receipt, so a
// repeated call answers from the receipt and undo takes the change as a whole.
import {
  activeOf,
  getRowStage,
  setRowStage,
  createZezazeNoteActionVNext,
  getActiveTextRevision,
  getDocumentKind,
  getTextMarkdown,
  inspectStoryboardWorkbenchStructure,
  isStoryboardWorkbench,
  workbenchNodeType,
  type CreativeDocument,
  recordStoryboardCandidates,
  type ProductionTable,
} from '../../../production';
import { mediaToolProcessor } from '../../../tools';
import {
  findNodeOfType,
  isNode,
  normalizeStoredNodes,
  placeInVisibleCanvas,
  useProjectStore,
  useZezazeStore,
  createNode,
  zezazeGraphsEqual,
  type TypedNode,
  type ZezazeEdge,
  type ZezazeNode,
} from '../../../zezaze';
import { objectVersionOf } from '../../runtime/facts/objectFacts';
import { boundTextNodeOf } from '../../contracts/zezazeHelpers';
import type { ActionProposalAdmission } from '../../runtime/authorization/admission';
import type { ActionProposal } from '../../runtime/coordination/coordinationExecutor';
import type { ReliableHandCoordination } from '../../runtime/hands/writeLifecycle';
import type { FactPacket } from '../../runtime/thread/turnInput';
import { createZezazeActionPort, type ActionPortParts } from '../executor/actionPort';
import { moveNode } from '../executor/structure';
import { VNextZezazeActionExecutor } from '../executor/executor';
import { abortError, type ActionReceiptFact, type Step } from '../executor/steps';
import { hasRunEvidence, patchZezazeNoteActionVNext, patchZezazeNoteTitleActionVNext } from '../validators/notes';
import { gridDraftReadsBack, planGridDraft, planStaticFrameDraft, planVideoDraft, shotDraftReadsBack, type Graph, type ShotDraftInput } from './storyboardDrafts';
import { isObject, nonBlank, type Data } from '../validators/shared';
import { gridSplitSource, patchReadsBack, staticFrameSource, videoUsePlan, type StaticFrameUse } from './gridResults';

export interface ReliableHandPlan {
  capabilityId: string;
  operation: string;
  operationId: string;
  targetIds: string[];
  targetVersions: { targetId: string; version: string }[];
  expectedChanges: string[];
  forbiddenChanges: string[];
  verificationConditions: string[];
}

export interface ReliableHandParts {
  projectId: string;
  clock?: () => number;
  threadId?: string;
  coordination?: Pick<ReliableHandCoordination, 'prepare' | 'executing' | 'readback' | 'failed'>;
  warn?: (message: string, detail?: unknown) => void;
  /** What the action port runs locally (the media tool processor, image preparation). */
  portParts?: ActionPortParts;
  /** The current delivery audit fact and its version, when the runtime supplies one. */
  deliveryAudit?: () => Promise<{ version: string; audit: Data } | undefined> | { version: string; audit: Data } | undefined;
}

export type ResultField =
  | 'mainBrainTextNoteResult'
  | 'mainBrainTextNoteBatchResult'
  | 'mainBrainResult'
  | 'mainBrainCompositionResult'
  | 'mainBrainZezazeNodeMoveResult'
  | 'mainBrainEditableContentDuplicateResult'
  | 'mainBrainLocalMediaResult'
  | 'mainBrainZezazeGroupCreateResult'
  | 'mainBrainZezazeGroupPatchResult'
  | 'mainBrainImageDraftResult'
  | 'mainBrainMediaDraftResult'
  | 'mainBrainGenerationPromptRevisionResult'
  | 'mainBrainStoryboardDraftDeriveResult'
  | 'mainBrainStoryboardDraftPatchResult'
  | 'mainBrainStoryboardDraftConfigureResult'
  | 'mainBrainStoryboardGridSplitResult'
  | 'mainBrainStoryboardStaticFrameUseResult';

/** One write the hand has the action executor carry out under the tool call's operation id. */
export interface ExecutorWrite {
  capabilityId: string;
  operation: string;
  targets: { targetId: string; version: string }[];
  input: Data;
  changeScope: { targetId: string; rowId?: string; fields: string[] }[];
  /** Facts the write reads besides the canvas (the delivery audit). */
  factPackets?: FactPacket[];
  /** One clock reading for the whole write, so what the tool planned is what the executor writes. */
  at?: number;
}

/** The tool has already checked what admission would; the executor only dispatches and writes. */
const checkedByTool: Pick<ActionProposalAdmission, 'admit'> = {
  admit: (conclusion) => ({
    status: 'admitted',
    actionId: conclusion.conclusionId,
    proposal: conclusion.result.proposals![0]!,
    observedTargetFacts: [],
  }),
};

const canvas = () => useZezazeStore.getState();
const nonBlankText = nonBlank;
/** A text that is not empty: what a `||` between texts takes. */
const filled = (v: unknown): v is string => typeof v === 'string' && v !== '';
const fail = (code: string): never => {
  throw new Error(code);
};
/** The canvas and its history as they are, to put back when a write of several store steps fails. */
function snapshot() {
  const s = canvas();
  return {
    nodes: s.nodes,
    edges: s.edges,
    history: s.history,
    agentZezazeChange: s.agentZezazeChange,
    lastAtomicZezazeChange: s.lastAtomicZezazeChange,
    lastUndoneAtomicZezazeChange: s.lastUndoneAtomicZezazeChange,
  };
}

/** Makes the way from `before` to `after` this operation's one atomic change, unless it already is. */
function foldIntoOneChange(before: ReturnType<typeof snapshot>, after: { nodes: ZezazeNode[]; edges: ZezazeEdge[] }, operationId: string): void {
  const change = canvas().agentZezazeChange;
  const single = change?.operationId === operationId && change.status === 'applied' && zezazeGraphsEqual(change.before, before) && zezazeGraphsEqual(change.after, after);
  if (!single && !zezazeGraphsEqual(after, before)) {
    useZezazeStore.setState(before);
    canvas().applyAtomicZezazeChange(after.nodes, after.edges, operationId);
  }
}

const nodeTitle = (node: ZezazeNode) => (typeof node.data.displayName === 'string' && node.data.displayName.trim() ? node.data.displayName.trim() : node.id);

/** A document's body as the read tools show it: shots as lines, else one titled block per section. */
export function renderDocumentContent(revision: { sections?: { title?: string; content: string }[]; shots?: { displayNumber: string; action: string }[] }): string {
  if (revision.shots && revision.shots.length > 0) return revision.shots.map((s) => `${s.displayNumber}: ${s.action}`).join('\n');
  return (revision.sections ?? []).map((s) => `## ${s.title ?? ''}\n${s.content}`).join('\n\n');
}

export class MainBrainReliableHand {
  readonly projectId: string;
  private readonly clock: () => number;
  private readonly threadId?: string;
  private readonly coordination?: ReliableHandParts['coordination'];
  private readonly warn: (message: string, detail?: unknown) => void;
  private readonly portParts: ActionPortParts;
  private readonly deliveryAudit?: ReliableHandParts['deliveryAudit'];

  constructor(parts: ReliableHandParts) {
    this.portParts = parts.portParts ?? {};
    this.deliveryAudit = parts.deliveryAudit;
    this.projectId = parts.projectId;
    this.clock = parts.clock ?? Date.now;
    this.threadId = parts.threadId;
    this.coordination = parts.coordination;
    this.warn = parts.warn ?? ((message, detail) => console.warn(message, detail));
  }

  ensureActiveProject(): void {
    if (useProjectStore.getState().currentProjectId !== this.projectId) fail('main-brain-inactive-project');
  }

  ensureProjectScope(projectId: string): void {
    this.ensureActiveProject();
    if (projectId !== this.projectId) fail('main-brain-inactive-project');
  }

  zezazeVersion(): string {
    this.ensureActiveProject();
    return `zezaze:${canvas().graphDataVersion}`;
  }

  /** The current delivery audit with a deep copy of its document, or nothing. */
  async readDeliveryAudit(): Promise<{ version: string; audit: Data } | undefined> {
    this.ensureActiveProject();
    const read = await this.deliveryAudit?.();
    return read && typeof read.version === 'string' && read.version.trim() !== '' ? { version: read.version, audit: structuredClone(read.audit) } : undefined;
  }

  currentTime(): number {
    return this.clock();
  }

  findReceipt(operationId: string): Data | undefined {
    this.ensureActiveProject();
    const receipts = useProjectStore.getState().getCurrentProject()?.operationReceipts ?? [];
    return receipts.find((r): r is Data => isObject(r) && r.operationId === operationId);
  }

  readZezazeNode(projectId: string, nodeId: string): { version: string; node: ZezazeNode } | undefined {
    this.ensureProjectScope(projectId);
    const { nodes, edges } = canvas();
    const node = nodes.find((n) => n.id === nodeId);
    return node ? { version: objectVersionOf(node, edges, nodes), node } : undefined;
  }

  readZezazeNodes(projectId: string): ZezazeNode[] {
    this.ensureProjectScope(projectId);
    return canvas().nodes;
  }

  readZezazeEdges(projectId: string): ZezazeEdge[] {
    this.ensureProjectScope(projectId);
    return canvas().edges;
  }

  async executeCoordinatedReliableHand<T>(plan: ReliableHandPlan, body: () => Promise<T>): Promise<T> {
    this.ensureActiveProject();
    if (!this.coordination) return body();
    const decision = await this.coordination.prepare({ ...plan, zezazeVersion: canvas().graphDataVersion });
    try {
      await this.coordination.executing(decision);
      const result = await body();
      await this.coordination.readback(decision);
      return result;
    } catch (error) {
      try {
        await this.coordination.failed(decision, error);
      } catch (recordFailure) {
        this.warn('[main-brain-reliable-hand] failed to persist failed lifecycle', recordFailure);
      }
      throw error;
    }
  }

  /** Answers a repeated operation from its receipt; otherwise runs the body in the coordinated lifecycle. */
  private async executeOnce<T extends Data>(field: ResultField, operationId: string, plan: ReliableHandPlan | undefined, body: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    const recorded = this.findReceipt(operationId)?.[field];
    if (isObject(recorded)) return { ...structuredClone(recorded), operationId, reversible: true } as unknown as T;
    if (signal?.aborted) throw abortError();
    return plan ? this.executeCoordinatedReliableHand(plan, body) : body();
  }

  executeTextNoteOnce<T extends Data>(operationId: string, plan: ReliableHandPlan, body: () => Promise<T>, signal?: AbortSignal) {
    return this.executeOnce('mainBrainTextNoteResult', operationId, plan, body, signal);
  }

  executeCreativeDocumentOnce<T extends Data>(operationId: string, plan: ReliableHandPlan, body: () => Promise<T>, signal?: AbortSignal) {
    return this.executeOnce('mainBrainResult', operationId, plan, body, signal);
  }

  executeCompositionOnce<T extends Data>(operationId: string, body: () => Promise<T>, signal?: AbortSignal, plan?: ReliableHandPlan) {
    return this.executeOnce('mainBrainCompositionResult', operationId, plan, body, signal);
  }

  /** Applies the next graph as this operation's one atomic change. */
  applyChange(nodes: ZezazeNode[], edges: ZezazeEdge[], operationId: string): void {
    this.apply(nodes, edges, operationId);
  }

  private apply(nodes: ZezazeNode[], edges: ZezazeEdge[], operationId: string): void {
    this.ensureActiveProject();
    canvas().applyAtomicZezazeChange(nodes, edges, operationId);
  }

  private placed(type: 'textNode' | 'creativeScriptNode', data: Data): ZezazeNode {
    return createNode(type, placeInVisibleCanvas(type), data);
  }

  /** The one node the operation's agent change added, while that change is the latest and applied. */
  private addedBy(operationId: string): ZezazeNode | undefined {
    const change = canvas().agentZezazeChange;
    if (change?.operationId !== operationId || change.status !== 'applied') return undefined;
    const before = new Set(change.before.nodes.map((n) => n.id));
    const added = canvas().nodes.filter((n) => !before.has(n.id));
    return added.length === 1 ? added[0] : undefined;
  }

  /** A direct tool's write answered from its receipt on a repeated call, else run in the coordinated lifecycle. */
  executeRecordedOnce<T extends Data>(field: ResultField, operationId: string, plan: ReliableHandPlan, body: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    return this.executeOnce(field, operationId, plan, body, signal);
  }

  /** Records this operation's receipt and confirms it; false when the change is no longer this operation's. */
  recordResult(operationId: string, operationType: string, fingerprint: string, affected: { nodes: string[]; revisions: string[] }, field: ResultField, result: Data): Promise<boolean> {
    return this.record(operationId, operationType, fingerprint, affected, field, result);
  }

  /**
   * Has the action executor carry out one write as this operation's one atomic
   * change. A failure that left the graph as it was also leaves its history as
   * it was; several store steps of one write are folded into one undo step.
   */
  async runExecutorWrite(write: ExecutorWrite, operationId: string, signal: AbortSignal): Promise<ActionReceiptFact> {
    this.ensureActiveProject();
    const before = snapshot();
    const proposal: ActionProposal = {
      operation: write.operation,
      targetIds: write.targets.map((t) => t.targetId),
      targetVersions: write.targets,
      toolIds: [write.capabilityId],
      input: write.input,
      changeScope: write.changeScope,
      expectedChanges: [],
      forbiddenChanges: [],
      requiresConfirmation: false,
      requiredReceiptKinds: ['zezaze-mutation'],
    };
    const clock = write.at === undefined ? this.clock : () => write.at!;
    const executor = new VNextZezazeActionExecutor({ port: createZezazeActionPort({ ...this.portParts, now: clock }), clock, admission: checkedByTool });
    const context = { projectId: this.projectId, threadId: this.threadId ?? '', turnId: '', ...(write.factPackets ? { factPackets: write.factPackets } : {}) };
    const boundary = { allowedOperations: [write.operation], forbiddenOperations: [], minExistingTargets: 0, maxExistingTargets: write.targets.length, constraints: [] };
    let result;
    try {
      result = await executor.execute(context, { conclusionId: operationId, result: { kind: 'action-proposal', proposals: [proposal] } }, signal, boundary);
    } catch (error) {
      if (zezazeGraphsEqual({ nodes: canvas().nodes, edges: canvas().edges }, before)) useZezazeStore.setState(before);
      throw error;
    }
    foldIntoOneChange(before, { nodes: canvas().nodes, edges: canvas().edges }, operationId);
    return result.receiptFacts[0]!;
  }

  /** Puts back what this operation's applied change found, as its own rollback change. */
  rollBackLatestChange(operationId: string): void {
    const change = canvas().agentZezazeChange;
    if (change?.operationId !== operationId || change.status !== 'applied') return;
    this.apply(structuredClone(change.before.nodes), structuredClone(change.before.edges), `${operationId}:rollback`);
  }

  /** The prompt note that feeds a draft through its transmitting main-prompt input, if any. */
  boundPromptNoteOf(draftId: string): string | undefined {
    this.ensureActiveProject();
    return boundTextNodeOf(draftId, canvas().nodes, canvas().edges);
  }

  private async record(operationId: string, operationType: string, fingerprint: string, affected: { nodes: string[]; revisions: string[] }, field: ResultField, result: Data): Promise<boolean> {
    const { nodes, edges } = canvas();
    await useProjectStore.getState().recordMainBrainOperationReceipt(nodes, edges, {
      operationId,
      operationType,
      inputFingerprint: fingerprint,
      status: 'committed',
      affectedNodeIds: affected.nodes,
      affectedRevisionIds: [...new Set(affected.revisions)],
      decisionId: `main-brain:${operationId}`,
      createdAt: this.clock(),
      [field]: { ...result, reversible: true },
    });
    const change = canvas().agentZezazeChange;
    return change?.operationId === operationId && change.status === 'applied' && this.findReceipt(operationId) !== undefined;
  }

  // ---- text notes

  /** The new note's id and its title as the canvas keeps it: trimmed, and shortened when it is too long. */
  async createTextNote(input: { title: string; content: string; operationId: string }): Promise<{ objectId: string; title: string }> {
    const recorded = this.findReceipt(input.operationId)?.mainBrainTextNoteResult;
    if (isObject(recorded) && typeof recorded.objectId === 'string') {
      return { objectId: recorded.objectId, title: typeof recorded.title === 'string' ? recorded.title : input.title };
    }
    const planned = createZezazeNoteActionVNext({ title: input.title, content: input.content }, this.clock());
    if (planned.status !== 'created') return fail(`main-brain-text-note-rejected:${planned.reasonCode}`);
    const node = this.placed('textNode', planned.data);
    this.apply([...canvas().nodes, node], canvas().edges, input.operationId);
    const kept = normalizeStoredNodes([node])[0]?.data.displayName;
    return { objectId: node.id, title: typeof kept === 'string' ? kept : planned.title };
  }

  readTextNote(id: string): { version: string; activeRevisionId: string; title: string; content: string } | undefined {
    const read = this.readZezazeNode(this.projectId, id);
    const active = read?.node.type === 'textNode' ? getActiveTextRevision(read.node.data) : undefined;
    if (!read || !active) return undefined;
    const title = typeof read.node.data.displayName === 'string' ? read.node.data.displayName : '';
    return { version: read.version, activeRevisionId: active.id, title, content: getTextMarkdown(read.node.data) };
  }

  async markTextNoteReversible(operationId: string): Promise<boolean> {
    const node = this.addedBy(operationId);
    const note = node ? this.readTextNote(node.id) : undefined;
    if (!node || !note) return false;
    return this.record(operationId, 'main-brain-editable-text-note-create', `${this.projectId}:${node.id}:${note.version}`, { nodes: [node.id], revisions: [note.version] }, 'mainBrainTextNoteResult', {
      objectId: node.id,
      ...note,
    });
  }

  /** The text node at the expected content version, with its active revision; `verb` names the codes. */
  private editableNote(objectId: string, expectedContentVersion: string, verb: 'update' | 'rename') {
    const read = this.readZezazeNode(this.projectId, objectId);
    if (!read || read.node.type !== 'textNode') return fail(`main-brain-text-note-${verb}-target-missing`);
    if (read.version !== expectedContentVersion) fail(`main-brain-text-note-${verb}-content-version-drift`);
    return read;
  }

  async updateTextNote(input: { objectId: string; targetRevisionId: string; expectedContentVersion: string; content: string; operationId: string }): Promise<void> {
    if (isObject(this.findReceipt(input.operationId)?.mainBrainTextNoteResult)) return;
    const { node } = this.editableNote(input.objectId, input.expectedContentVersion, 'update');
    const { nodes, edges } = canvas();
    if (hasRunEvidence(node.id, nodes, edges)) fail('main-brain-text-note-update-rejected:bound-prompt-requires-branch-revision');
    const active = getActiveTextRevision(node.data);
    if (!active) return fail('main-brain-text-note-update-active-revision-missing');
    const at = Math.max(this.clock(), Number(active.updatedAt) + 1);
    const scope = [{ targetId: node.id, fields: ['content'] }];
    const planned = patchZezazeNoteActionVNext(node.data, { targetRevisionId: input.targetRevisionId, content: input.content }, scope, node.id, at);
    if (planned.status !== 'updated') return fail(`main-brain-text-note-update-rejected:${planned.reasonCode}`);
    this.apply(nodes.map((n) => (n.id === node.id ? { ...n, data: planned.data } : n)), edges, input.operationId);
  }

  async renameTextNote(input: { objectId: string; expectedContentVersion: string; currentTitle: string; title: string; operationId: string }): Promise<void> {
    if (isObject(this.findReceipt(input.operationId)?.mainBrainTextNoteResult)) return;
    const { node } = this.editableNote(input.objectId, input.expectedContentVersion, 'rename');
    const planned = patchZezazeNoteTitleActionVNext(node.data, { currentTitle: input.currentTitle, title: input.title }, [{ targetId: node.id, fields: ['title'] }], node.id);
    if (planned.status !== 'updated') return fail(`main-brain-text-note-rename-rejected:${planned.reasonCode}`);
    const { nodes, edges } = canvas();
    this.apply(nodes.map((n) => (n.id === node.id ? { ...n, data: planned.data } : n)), edges, input.operationId);
  }

  /** Records a body or title change of one note while it is this operation's applied change. */
  async markTextNoteUpdateReversible(operationId: string, nodeId: string): Promise<boolean> {
    const change = canvas().agentZezazeChange;
    if (change?.operationId !== operationId || change.status !== 'applied') return false;
    const old = change.before.nodes.find((n) => n.id === nodeId);
    const oldActive = old?.type === 'textNode' ? getActiveTextRevision(old.data) : undefined;
    const note = this.readTextNote(nodeId);
    if (!old || !oldActive || !note) return false;
    const oldTitle = typeof old.data.displayName === 'string' ? old.data.displayName : '';
    if (getTextMarkdown(old.data) === note.content && oldTitle === note.title) return false;
    const oldVersion = objectVersionOf(old, change.before.edges, change.before.nodes);
    return this.record(
      operationId,
      'main-brain-editable-text-note-update',
      `${this.projectId}:${nodeId}:${oldActive.id}:${note.version}`,
      { nodes: [nodeId], revisions: [oldVersion || oldActive.id, note.version] },
      'mainBrainTextNoteResult',
      { objectId: nodeId, ...note },
    );
  }

  // ---- creative documents

  async createCreativeDocument(data: Data, operationId: string): Promise<{ objectId: string }> {
    const recorded = this.findReceipt(operationId)?.mainBrainResult;
    if (isObject(recorded) && typeof recorded.objectId === 'string') return { objectId: recorded.objectId };
    const node = this.placed('creativeScriptNode', data);
    this.apply([...canvas().nodes, node], canvas().edges, operationId);
    return { objectId: node.id };
  }

  readCreativeDocument(id: string): { version: string; title: string; content: string; sectionCount: number } | undefined {
    const read = this.readZezazeNode(this.projectId, id);
    const revision = isNode(read?.node, 'creativeScriptNode') ? activeOf(read.node.data) : undefined;
    if (!revision?.id || !revision.title) return undefined;
    return { version: revision.id, title: revision.title, content: renderDocumentContent(revision), sectionCount: revision.shots?.length || revision.sections.length };
  }

  /** A hand-off package with its delivery manifest (a deep copy), its active revision and title. */
  readHandoffDocument(id: string): { version: string; title: string; manifest: Data } | undefined {
    const read = this.readZezazeNode(this.projectId, id);
    const data = isNode(read?.node, 'creativeScriptNode') ? read.node.data : undefined;
    const revision = data ? activeOf(data) : undefined;
    if (!data || getDocumentKind(data) !== 'handoff-package' || !isObject(data.agentProjectDeliveryManifest) || !revision?.id) return undefined;
    return { version: revision.id, title: revision.title, manifest: structuredClone(data.agentProjectDeliveryManifest) };
  }

  async markCreativeDocumentReversible(operationId: string): Promise<boolean> {
    const node = this.addedBy(operationId);
    const document = node ? this.readCreativeDocument(node.id) : undefined;
    if (!node || !document) return false;
    return this.record(operationId, 'main-brain-creative-document-create', `${this.projectId}:${node.id}:${document.version}`, { nodes: [node.id], revisions: [document.version] }, 'mainBrainResult', {
      objectId: node.id,
      ...document,
    });
  }

  // ---- moving one node

  /** One structure change through the executor's procedure, as this operation's own change. */
  private structureStep(capabilityId: string, operationId: string, target: { targetId: string; version: string }, input: Data, fields: string[], signal: AbortSignal): Step {
    const proposal: ActionProposal = {
      operation: 'update',
      targetIds: [target.targetId],
      targetVersions: [target],
      toolIds: [capabilityId],
      input,
      changeScope: [{ targetId: target.targetId, fields }],
      expectedChanges: [],
      forbiddenChanges: [],
      requiresConfirmation: false,
      requiredReceiptKinds: ['zezaze-mutation'],
    };
    return {
      context: { projectId: this.projectId, threadId: this.threadId ?? '', turnId: '' },
      conclusion: { conclusionId: `main-brain:${operationId}`, result: { kind: 'action-proposal', proposals: [proposal] } },
      proposal,
      boundary: null,
      actionId: operationId,
      capabilityId,
      port: createZezazeActionPort({ now: this.clock }),
      signal,
      now: this.clock,
      projectId: this.projectId,
      targetId: target.targetId,
      targetVersion: target.version,
      executeAgain: () => Promise.reject(new Error('unsupported-vnext-action')),
    };
  }

  /** Moves one node to a position or a placement beside another; answers from the receipt on a repeated call. */
  moveZezazeNode(input: { objectId: string; targetVersion: string; actionInput: Data }, plan: ReliableHandPlan, operationId: string, signal: AbortSignal): Promise<Data> {
    return this.executeOnce(
      'mainBrainZezazeNodeMoveResult',
      operationId,
      plan,
      async () => {
        const step = this.structureStep('zezaze.node.move', operationId, { targetId: input.objectId, version: input.targetVersion }, input.actionInput, ['position'], signal);
        const moved = (await moveNode(step)).receiptFacts[0]!;
        const result = { objectId: input.objectId, version: moved.version, position: moved.value.position };
        const fingerprint = `${this.projectId}:${input.objectId}:${input.targetVersion}:${moved.version}`;
        const affected = { nodes: [input.objectId], revisions: [input.targetVersion, moved.version] };
        if (!(await this.record(operationId, 'main-brain-canvas-node-move', fingerprint, affected, 'mainBrainZezazeNodeMoveResult', result))) fail('main-brain-node-move-receipt-not-recorded');
        return { operationId, ...result, reversible: true };
      },
      signal,
    );
  }

  // ---- storyboard deletion scopes

  private storyboardWorkbench(workbenchId: string): TypedNode<typeof workbenchNodeType> | undefined {
    this.ensureActiveProject();
    const node = findNodeOfType(canvas().nodes, workbenchId, workbenchNodeType);
    return isStoryboardWorkbench(node) ? node : undefined;
  }

  /** The workbench and every companion bridge with their versions, only while the structure is healthy. */
  readStoryboardWorkbenchDeletionTargets(workbenchId: string): { title: string; targets: { targetId: string; version: string }[] } | undefined {
    const workbench = this.storyboardWorkbench(workbenchId);
    if (!workbench) return undefined;
    const { nodes, edges } = canvas();
    const health = inspectStoryboardWorkbenchStructure(nodes, edges, workbenchId);
    if (!health.healthy) return undefined;
    const ids = [workbenchId, ...new Set(Object.values(health.singleShotBridgeIdsByRowId).flat())];
    const targets = ids.map((id) => ({ targetId: id, version: this.readZezazeNode(this.projectId, id)?.version ?? '' }));
    if (targets.some((t) => t.version.trim() === '')) return undefined;
    return { title: nodeTitle(workbench), targets };
  }

  readStoryboardShotDeletionTarget(workbenchId: string, rowId: string): { title: string; targetId: string; targetRevisionId: string; rowId: string } | undefined {
    const workbench = this.storyboardWorkbench(workbenchId);
    const revision = workbench ? activeOf(workbench.data) : undefined;
    if (!workbench || !revision?.id || !revision.rows.some((r) => r.id === rowId)) return undefined;
    return { title: nodeTitle(workbench), targetId: workbenchId, targetRevisionId: revision.id, rowId };
  }

  // ---- storyboard drafts

  private graph(): Graph {
    return { nodes: canvas().nodes, edges: canvas().edges };
  }

  /** Records a composition-family receipt for this operation and answers its result as replay would. */
  async recordCompositionReceipt(operationId: string, operationType: string, result: Data & { objectId: string; version: string; bridgeId?: string }): Promise<Data> {
    const change = canvas().agentZezazeChange;
    const added = change?.operationId === operationId && change.status === 'applied' ? this.nodesAddedBy(change.before.nodes) : [result.objectId, ...(result.bridgeId ? [result.bridgeId] : [])];
    const recorded = { ...result, operationId, reversible: true };
    await this.record(operationId, operationType, `${this.projectId}:${result.objectId}:${result.version}`, { nodes: added, revisions: [result.version] }, 'mainBrainCompositionResult', recorded);
    if (!isObject(this.findReceipt(operationId)?.mainBrainCompositionResult)) fail('main-brain-composition-receipt-not-recorded');
    return recorded;
  }

  private nodesAddedBy(before: readonly ZezazeNode[]): string[] {
    const existed = new Set(before.map((n) => n.id));
    return canvas().nodes.filter((n) => !existed.has(n.id)).map((n) => n.id);
  }

  private versionOf(id: string): string {
    return this.readZezazeNode(this.projectId, id)?.version ?? '';
  }

  async createStoryboardStaticFrameDraft(input: ShotDraftInput & { modelId: string; size: string; aspectRatio: string }, operationId: string): Promise<Data> {
    this.ensureActiveProject();
    const plan = planStaticFrameDraft(this.graph(), input, operationId, this.clock());
    this.apply(plan.nodes, plan.edges, operationId);
    if (!shotDraftReadsBack(this.graph(), plan, 'keyframeWorkbenchSourceBinding', 'shot-bridge-to-image-prompt')) fail('main-brain-storyboard-static-frame-post-write-verification-failed');
    const objectId = plan.draft.id;
    return this.recordCompositionReceipt(operationId, 'main-brain-storyboard-static-frame-draft-create', { kind: 'storyboard-static-frame-draft', objectId, version: this.versionOf(objectId), bridgeId: plan.bridgeId, prompt: plan.prompt });
  }

  async createStoryboardVideoDraft(input: ShotDraftInput, operationId: string): Promise<Data> {
    this.ensureActiveProject();
    const plan = planVideoDraft(this.graph(), input, operationId, this.clock());
    this.apply(plan.nodes, plan.edges, operationId);
    if (!shotDraftReadsBack(this.graph(), plan, 'videoWorkbenchSourceBinding', 'shot-bridge-to-video-prompt')) fail('main-brain-storyboard-video-draft-post-write-verification-failed');
    const objectId = plan.draft.id;
    return this.recordCompositionReceipt(operationId, 'main-brain-storyboard-video-draft-create', {
      kind: 'storyboard-video-draft',
      objectId,
      version: this.versionOf(objectId),
      bridgeId: plan.bridgeId,
      prompt: plan.prompt,
      durationSeconds: plan.durationSeconds,
    });
  }

  async createStoryboardGridDraft(input: { workbenchId: string; targetRevisionId: string; rowIds: string[]; title: string }, operationId: string): Promise<Data> {
    this.ensureActiveProject();
    const plan = planGridDraft(this.graph(), input, operationId, this.clock());
    this.apply(plan.nodes, plan.edges, operationId);
    if (!gridDraftReadsBack(this.graph(), plan)) fail('main-brain-storyboard-grid-draft-post-write-verification-failed');
    return this.recordCompositionReceipt(operationId, 'main-brain-storyboard-grid-draft-create', {
      kind: 'storyboard-grid-draft',
      objectId: plan.gridId,
      version: this.versionOf(plan.gridId),
      bridgeId: plan.bridgeId,
      rowIds: plan.rowIds,
    });
  }

  // ---- storyboard grid results and accepted stills

  /** Store steps of one write, folded into this operation's one change; a failure puts everything back. */
  private async asOneChange<T>(operationId: string, steps: () => Promise<T> | T): Promise<T> {
    this.ensureActiveProject();
    const before = snapshot();
    let value: T;
    try {
      value = await steps();
    } catch (error) {
      useZezazeStore.setState(before);
      throw error;
    }
    foldIntoOneChange(before, { nodes: canvas().nodes, edges: canvas().edges }, operationId);
    return value;
  }

  /** Keeps the whole grid and adds a split node with one review candidate per bound shot, each written back to its row. */
  splitStoryboardGridResult(input: { resultId: string; targetVersion: string }, plan: ReliableHandPlan, operationId: string, signal: AbortSignal): Promise<Data> {
    return this.executeOnce(
      'mainBrainStoryboardGridSplitResult',
      operationId,
      plan,
      async () => {
        const read = this.readZezazeNode(this.projectId, input.resultId);
        if (!read || read.node.type !== 'exportImageNode' || read.version !== input.targetVersion || signal.aborted) return fail('main-brain-storyboard-grid-split-stale-result');
        const source = gridSplitSource(read.node);
        const count = source.rows * source.cols;
        const processing = 'main-brain-storyboard-grid-split-processing-failed';
        const tools = this.portParts.tools ?? mediaToolProcessor;
        // The split answers more than the media tools' common fields: its frames and their grid.
        const output: Data = { ...(await tools.process('split-storyboard', source.image, { rows: source.rows, cols: source.cols, lineThicknessPercent: 0.5 }).catch(() => fail(processing))) };
        const frames: unknown[] = Array.isArray(output.storyboardFrames) ? output.storyboardFrames : [];
        if (signal.aborted || !frames.every(isObject) || output.rows !== source.rows || output.cols !== source.cols || frames.length !== count) return fail(processing);
        const store = canvas;
        const { splitId, candidateIds } = await this.asOneChange(operationId, () => {
          const ratio = typeof output.frameAspectRatio === 'string' ? output.frameAspectRatio : undefined;
          const splitId = store().addStoryboardSplitNode(source.node.id, source.rows, source.cols, frames, ratio, source.binding) ?? fail(processing);
          store().addEdge(source.node.id, splitId);
          const split = findNodeOfType(store().nodes, splitId, 'storyboardNode') ?? fail(processing);
          const candidateIds: string[] = [];
          for (const [index, frame] of split.data.frames.entries()) {
            const rowId = isObject(frame) ? frame.sourceWorkbenchRowId : undefined;
            if (!isObject(frame) || !nonBlankText(frame.imageUrl) || !nonBlankText(rowId)) continue;
            const frameBinding = { sourceNodeId: source.binding.sourceNodeId, sourceRevisionId: source.binding.sourceRevisionId, rowIds: [rowId], createdAt: this.clock() };
            const candidateId = store().addDerivedExportNode(splitId, frame.imageUrl, [frame.aspectRatio, split.data.frameAspectRatio].find(filled), [frame.previewImageUrl].find(filled), {
              defaultTitle: `镜头 ${index + 1} 分镜候选`,
              resultKind: 'storyboardSplitExport',
              aspectRatioStrategy: 'provided',
              sizeStrategy: 'autoMinEdge',
              extraData: {
                storyboardWorkbenchSourceBinding: frameBinding,
                agentProductionReferences: [{ nodeId: source.binding.sourceNodeId, revisionId: source.binding.sourceRevisionId, rowId, roles: ['storyboard'] }],
              },
            });
            if (!candidateId) continue;
            candidateIds.push(candidateId);
            store().addEdge(splitId, candidateId);
            for (const update of recordStoryboardCandidates(store().nodes, candidateId, frameBinding, 'storyboard')) store().updateNodeData(update.nodeId, update.data, { history: 'skip' });
          }
          if (candidateIds.length !== count) fail('main-brain-storyboard-grid-split-candidate-count-invalid');
          store().updateNodeData(source.node.id, { storyboardSplitNodeId: splitId });
          return { splitId, candidateIds };
        });
        if (signal.aborted) fail(processing);
        const { nodes, edges } = canvas();
        const byId = new Map(nodes.map((n) => [n.id, n]));
        const joined = (from: string, to: string) => edges.some((e) => e.source === from && e.target === to);
        const splitNode = byId.get(splitId);
        const checks: [string, boolean][] = [
          ['source-split-pointer', byId.get(source.node.id)?.data.storyboardSplitNodeId === splitId],
          ['split-node', splitNode?.type === 'storyboardNode'],
          ['split-frame-count', Array.isArray(splitNode?.data.frames) && splitNode.data.frames.length === count],
          ['candidate-node', candidateIds.every((id) => byId.get(id)?.type === 'exportImageNode' && byId.get(id)?.data.resultKind === 'storyboardSplitExport')],
          ['source-edge', joined(source.node.id, splitId)],
          ['candidate-edge', candidateIds.every((id) => joined(splitId, id))],
        ];
        const failed = checks.filter(([, ok]) => !ok).map(([name]) => name);
        if (failed.length > 0) fail(`main-brain-storyboard-grid-split-post-write-verification-failed:${failed.join(',')}`);
        const result = { sourceResultId: source.node.id, splitNodeId: splitId, candidateNodeIds: candidateIds, rowIds: source.binding.rowIds };
        const fingerprint = `${this.projectId}:${source.node.id}:${input.targetVersion}:${source.binding.rowIds.join(',')}`;
        const affected = { nodes: [source.node.id, splitId, ...candidateIds, source.binding.sourceNodeId], revisions: [input.targetVersion, source.binding.sourceRevisionId] };
        await this.record(operationId, 'main-brain-storyboard-grid-result-split', fingerprint, affected, 'mainBrainStoryboardGridSplitResult', result);
        if (!isObject(this.findReceipt(operationId)?.mainBrainStoryboardGridSplitResult)) fail('main-brain-storyboard-grid-split-receipt-not-persisted');
        return { operationId, ...result, reversible: true };
      },
      signal,
    );
  }

  /** Adopts an accepted still for its shot, and for a video use feeds it into that shot's video draft. */
  applyStoryboardStaticFrameUse(
    input: { resultId: string; resultVersion: string; use: StaticFrameUse; targetVideoId?: string; targetVideoVersion?: string },
    plan: ReliableHandPlan,
    operationId: string,
    signal: AbortSignal,
  ): Promise<Data> {
    return this.executeOnce(
      'mainBrainStoryboardStaticFrameUseResult',
      operationId,
      plan,
      async () => {
        if (signal.aborted) throw abortError();
        const read = this.readZezazeNode(this.projectId, input.resultId);
        const imageType = read?.node.type === 'imageNode' || read?.node.type === 'exportImageNode';
        if (!read || !imageType || read.version !== input.resultVersion) return fail('main-brain-storyboard-static-frame-use-stale-result');
        const source = staticFrameSource(this.graph(), read.node);
        let video: { node: ZezazeNode; plan: ReturnType<typeof videoUsePlan> } | undefined;
        if (input.use !== 'standalone') {
          if (!input.targetVideoId || !input.targetVideoVersion) return fail('main-brain-storyboard-static-frame-use-video-target-missing');
          const target = this.readZezazeNode(this.projectId, input.targetVideoId);
          if (!target || target.node.type !== 'videoGenNode' || target.version !== input.targetVideoVersion) return fail('main-brain-storyboard-static-frame-use-stale-video');
          video = { node: target.node, plan: videoUsePlan(this.graph(), source, target.node, input.use) };
        }
        const at = this.clock();
        await this.asOneChange(operationId, () => {
          const { nodes, edges } = canvas();
          const workbench = findNodeOfType(nodes, source.workbenchId, workbenchNodeType) ?? fail('main-brain-storyboard-static-frame-use-binding-invalid');
          const table = workbench.data;
          const row = activeOf(table)?.rows.find((r) => r.id === source.rowId) ?? fail('main-brain-storyboard-static-frame-use-binding-invalid');
          const stage = getRowStage(table, row, 'keyframe');
          const accepted = { nodeId: source.result.id, label: 'Accepted keyframe', roles: ['keyframe'] };
          const candidateRefs = stage.candidateRefs.some((c) => c.nodeId === accepted.nodeId) ? stage.candidateRefs : [...stage.candidateRefs, accepted];
          const nextTable = setRowStage(table, row, 'keyframe', { status: 'accepted', acceptedRef: accepted, candidateRefs }, at);
          const next = nodes.map((n) => {
            if (n.id === workbench.id) return { ...n, data: { ...n.data, ...nextTable } };
            if (n.id === source.result.id) return { ...n, data: { ...n.data, workflowMaterialDisposition: 'adopted' } };
            if (video && n.id === video.node.id) return { ...n, data: { ...n.data, ...video.plan.patch } };
            return n;
          });
          canvas().applyAtomicZezazeChange(next, edges, operationId);
          if (video && !video.plan.hasEdge) canvas().addEdge(source.result.id, video.node.id, { selectedRole: video.plan.role, operationId, operationOrigin: 'agent' });
        });
        const { nodes, edges } = canvas();
        const table = findNodeOfType(nodes, source.workbenchId, workbenchNodeType)?.data;
        const row = table ? activeOf(table)?.rows.find((r) => r.id === source.rowId) : undefined;
        const stage = table && row ? getRowStage(table, row, 'keyframe') : undefined;
        const adopted = nodes.find((n) => n.id === source.result.id)?.data.workflowMaterialDisposition === 'adopted';
        const videoOk =
          !video ||
          (patchReadsBack(nodes.find((n) => n.id === video!.node.id), video.plan.patch) &&
            edges.some((e) => e.source === source.result.id && e.target === video!.node.id && (e.data?.relations ?? []).some((r) => r.role === video!.plan.role)));
        if (stage?.status !== 'accepted' || stage.acceptedRef?.nodeId !== source.result.id || !adopted || !videoOk) fail('main-brain-storyboard-static-frame-use-post-write-verification-failed');
        const result = {
          resultId: source.result.id,
          workbenchId: source.workbenchId,
          rowId: source.rowId,
          use: input.use,
          ...(video ? { targetVideoId: video.node.id } : {}),
        };
        const fingerprint = `${this.projectId}:${source.result.id}:${input.resultVersion}:${input.use}:${input.targetVideoId ?? ''}:${input.targetVideoVersion ?? ''}`;
        const affected = { nodes: [source.result.id, source.workbenchId, ...(video ? [video.node.id] : [])], revisions: [input.resultVersion, ...(input.targetVideoVersion ? [input.targetVideoVersion] : [])] };
        await this.record(operationId, 'main-brain-storyboard-static-frame-use', fingerprint, affected, 'mainBrainStoryboardStaticFrameUseResult', result);
        if (!isObject(this.findReceipt(operationId)?.mainBrainStoryboardStaticFrameUseResult)) fail('main-brain-storyboard-static-frame-use-receipt-not-persisted');
        return { operationId, ...result, reversible: true };
      },
      signal,
    );
  }

  // ---- undo and redo of the latest agent change

  private async latestChange(action: 'undo' | 'redo', signal?: AbortSignal): Promise<{ operationId: string; status: 'undone' | 'applied' }> {
    this.ensureActiveProject();
    if (signal?.aborted) throw abortError();
    const change = canvas().agentZezazeChange;
    const done = change ? (action === 'undo' ? canvas().undoAtomicZezazeChange(change.operationId) : canvas().redoAtomicZezazeChange(change.operationId)) : false;
    if (!change || !done) return fail(`main-brain-${action}-latest-canvas-change-unavailable`);
    const status = action === 'undo' ? 'undone' : 'applied';
    if (canvas().agentZezazeChange?.status !== status) fail(`main-brain-${action}-latest-canvas-change-not-verified`);
    return { operationId: change.operationId, status };
  }

  undoLatestZezazeChange(signal?: AbortSignal) {
    return this.latestChange('undo', signal);
  }

  redoLatestZezazeChange(signal?: AbortSignal) {
    return this.latestChange('redo', signal);
  }
}
