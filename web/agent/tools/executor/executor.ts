// The canvas action executor: carries out exactly one admitted action proposal
// against the open project and answers receipts that prove what changed. The
// prelude admits the conclusion, the dispatch order decides which error a
// malformed proposal meets, and each branch checks, writes, reads back and
// undoes as its restore form says.
import { createZezazeActionPort } from './actionPort';
import { ActionProposalAdmission, zezazeExecutionEntries, type ActionBoundary } from '../../runtime/authorization/admission';
import type { ActionConclusion } from '../../runtime/coordination/coordinationExecutor';
import { findZezazeCapability } from '../../contracts/capabilityCatalog';
import { createCompositionWorkbench, createDocument, createDraft, createHandoffDocument, createNote, createNotesBatch, createSpecializedDocument, createTable, importSpreadsheet } from './creations';
import { deriveCreativeDocument, deriveStoryboardDraft, duplicateEditableContent, previewStoryboardGrid } from './derivations';
import { exportHandoff, runMediaTool, submitImage, submitMusic, submitStoryboard, submitTts, submitVideo } from './media';
import { createCompositionDraft, createDownstreamImageDraft } from './rowDrafts';
import { abortError, fail, type ActionPort, type Branch, type ExecutionContext, type ExecutionResult, type ExecutorConclusion, type Step } from './steps';
import { connectNodes, createGroup, deleteNode, deleteNodes, disconnectNodes, layoutNodes, moveNode, patchGroup, redoAgentChange, undoAgentChange } from './structure';
import {
  appendRows,
  approveDocument,
  approveTable,
  configureImageDraft,
  configureStoryboardDraft,
  deleteRow,
  migrateProductionReference,
  patchDocument,
  patchNote,
  patchNotesBatch,
  patchNoteTitle,
  patchStoryboardDraft,
  patchTable,
  patchUsedPromptInPlace,
  reviewMediaResult,
  reviseGenerationPrompt,
  setContinuityStandard,
} from './updates';

/** Branches that need no single target, in dispatch order. */
const beforeTargetGate: readonly string[] = [
  'zezaze.agent-change.undo',
  'zezaze.agent-change.redo',
  'zezaze.notes.batch-create',
  'zezaze.note.create',
  'zezaze.image-draft.create',
  'zezaze.image-draft.configure',
  'zezaze.video-draft.create',
  'zezaze.music-draft.create',
  'zezaze.tts-draft.create',
  'zezaze.editable-content.duplicate',
  'zezaze.creative-document.derive',
  'zezaze.project-handoff.create',
  'zezaze.creative-document.specialized.create',
  'zezaze.creative-document.create',
  'zezaze.composition-workbench.create',
  'zezaze.production-table.create',
  'zezaze.production-table.import-spreadsheet',
  'zezaze.storyboard-draft.derive',
  'zezaze.continuity-standard.set',
  'zezaze.node.move',
  'zezaze.nodes.layout',
  'zezaze.nodes.delete',
  'zezaze.group.patch',
  'zezaze.group.create',
];
const twoTargetBranches = ['zezaze.node.connect', 'zezaze.node.disconnect'];
const mediaToolBranches = ['zezaze.image.crop', 'zezaze.video.trim', 'zezaze.video-frame.extract'];

/** One branch per executable capability; an id without one fails closed as unsupported. */
const branches: ReadonlyMap<string, Branch> = new Map<string, Branch>([
  ['zezaze.agent-change.undo', undoAgentChange],
  ['zezaze.agent-change.redo', redoAgentChange],
  ['zezaze.notes.batch-create', createNotesBatch],
  ['zezaze.note.create', createNote],
  ['zezaze.node.move', moveNode],
  ['zezaze.nodes.layout', layoutNodes],
  ['zezaze.nodes.delete', deleteNodes],
  ['zezaze.node.connect', connectNodes],
  ['zezaze.node.disconnect', disconnectNodes],
  ['zezaze.project-handoff.export', exportHandoff],
  ['media.image.submit', submitImage],
  ['zezaze.node.delete', deleteNode],
  ['zezaze.note.patch', patchNote],
  ['zezaze.generation-prompt.inplace-patch', patchUsedPromptInPlace],
  ['zezaze.note.title.patch', patchNoteTitle],
  ['zezaze.creative-document.approve', approveDocument],
  ['zezaze.production-table.approve', approveTable],
  ['zezaze.production-table.append-rows', appendRows],
  ['zezaze.production-table.delete-row', deleteRow],
  ['zezaze.creative-document.create', createDocument],
  ['zezaze.creative-document.specialized.create', createSpecializedDocument],
  ['zezaze.creative-document.patch', patchDocument],
  ['zezaze.creative-document.derive', deriveCreativeDocument],
  ['zezaze.editable-content.duplicate', duplicateEditableContent],
  ['zezaze.notes.batch-patch', patchNotesBatch],
  ['zezaze.continuity-standard.set', setContinuityStandard],
  ['zezaze.media-result.review', reviewMediaResult],
  ['zezaze.production-reference.migrate', migrateProductionReference],
  ['zezaze.group.create', createGroup],
  ['zezaze.group.patch', patchGroup],
  ['zezaze.image.crop', runMediaTool],
  ['zezaze.video.trim', runMediaTool],
  ['zezaze.video-frame.extract', runMediaTool],
  ['media.video.submit', submitVideo],
  ['media.music.submit', submitMusic],
  ['media.tts.submit', submitTts],
  ['zezaze.production-table.create', createTable],
  ['zezaze.composition-workbench.create', createCompositionWorkbench],
  ['zezaze.production-table.patch', patchTable],
  ['zezaze.image-draft.create', createDraft],
  ['zezaze.video-draft.create', createDraft],
  ['zezaze.music-draft.create', createDraft],
  ['zezaze.tts-draft.create', createDraft],
  ['zezaze.image-draft.configure', configureImageDraft],
  ['zezaze.storyboard-draft.patch', patchStoryboardDraft],
  ['zezaze.storyboard-draft.configure', configureStoryboardDraft],
  ['zezaze.project-handoff.create', createHandoffDocument],
  ['zezaze.generation-prompt.revise', reviseGenerationPrompt],
  ['zezaze.storyboard-draft.derive', deriveStoryboardDraft],
  ['zezaze.storyboard-draft.preview-grid', previewStoryboardGrid],
  ['media.storyboard.submit', submitStoryboard],
  ['zezaze.production-table.import-spreadsheet', importSpreadsheet],
  ['zezaze.production-table.visual-composition-draft.create', createCompositionDraft],
  ['zezaze.production-table.presentation-draft.derive', createCompositionDraft],
  ['zezaze.production-table.downstream-image-draft.create', createDownstreamImageDraft],
]);
export const builtExecutorBranches = (): string[] => [...branches.keys()];

export interface ExecutorParts {
  port?: ActionPort;
  clock?: () => number;
  admission?: Pick<ActionProposalAdmission, 'admit'>;
}

const executable = new Set(zezazeExecutionEntries);

export class VNextZezazeActionExecutor {
  private readonly port: ActionPort;
  private readonly clock: () => number;
  private readonly admission: Pick<ActionProposalAdmission, 'admit'>;

  constructor(parts: ExecutorParts = {}) {
    this.port = parts.port ?? createZezazeActionPort();
    this.clock = parts.clock ?? Date.now;
    this.admission = parts.admission ?? new ActionProposalAdmission(findZezazeCapability);
  }

  async execute(context: ExecutionContext, conclusion: ExecutorConclusion, signal: AbortSignal, boundary: ActionBoundary | null | undefined): Promise<ExecutionResult> {
    if (signal.aborted) throw abortError();
    const admitted = this.admission.admit(conclusion as ActionConclusion, context.factPackets ?? [], boundary);
    if (admitted.status === 'rejected') fail(`action-not-admitted:${admitted.reasonCode}`);
    if (admitted.status === 'confirmation-required') fail('action-not-admitted:confirmation-required');
    const proposals = conclusion.result.kind === 'action-proposal' ? (conclusion.result.proposals ?? []) : [];
    const proposal = proposals[0];
    const capabilityId = proposal?.toolIds?.[0] ?? '';
    if (proposals.length !== 1 || !executable.has(capabilityId)) fail('unsupported-vnext-action');
    const step: Step = {
      context,
      conclusion,
      proposal: proposal!,
      boundary,
      actionId: admitted.actionId,
      capabilityId,
      port: this.port,
      signal,
      now: this.clock,
      projectId: context.projectId,
      targetId: proposal!.targetIds?.[0] ?? '',
      targetVersion: proposal!.targetVersions?.find((v) => v.targetId === proposal!.targetIds?.[0])?.version,
      executeAgain: (nested, nestedConclusion) => this.execute(nested, nestedConclusion, signal, boundary),
    };
    return this.dispatch(step);
  }

  private dispatch(step: Step): Promise<ExecutionResult> {
    const id = step.capabilityId;
    const run = () => (branches.get(id) ?? (() => fail('unsupported-vnext-action')))(step);
    if (beforeTargetGate.includes(id)) return run();
    const count = (step.proposal.targetIds ?? []).length;
    if (count !== 1 && id !== 'zezaze.notes.batch-patch') {
      if (twoTargetBranches.includes(id) && count === 2) return run();
      fail('unsupported-vnext-action');
    }
    if (mediaToolBranches.includes(id)) return run();
    if (typeof step.targetId !== 'string' || step.targetId.trim() === '') fail('invalid-action-target');
    if (twoTargetBranches.includes(id)) fail('unsupported-vnext-action');
    return run();
  }
}

let shared: VNextZezazeActionExecutor | undefined;
/** The one executor the interface uses, over the canvas action port. */
export const zezazeActionExecutor = (): VNextZezazeActionExecutor => (shared ??= new VNextZezazeActionExecutor());
