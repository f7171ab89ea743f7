// The agent's tools and canvas actions: the admission over the capability
// catalogue, the validators, the action executor, the tool catalogue with its
// bindings, and the canvas hand with the direct and confirmation tools.
import { ActionProposalAdmission } from '../runtime/authorization/admission';
import { findZezazeCapability } from '../contracts/capabilityCatalog';

/** The one admission every agent action passes, over the compiled-in catalogue. */
export const actionProposalAdmission = new ActionProposalAdmission(findZezazeCapability);
export * from './validators/notes';
export * from './validators/documents';
export * from './validators/tables';
export * from './validators/geometry';
export * from './validators/drafts';
export * from './bindings';
export { VNextZezazeActionExecutor, zezazeActionExecutor, builtExecutorBranches, type ExecutorParts } from './executor/executor';
export { ImageBatchSubmissionError } from './executor/media';
export type { ExecutionContext, ExecutionResult, ExecutorConclusion, ActionReceiptFact } from './executor/steps';
export { MainBrainReliableHand, renderDocumentContent, type ReliableHandPlan, type ReliableHandParts } from './hand/canvasHand';
export { createReliableHandDirectTools, createEditableTextNoteTool, createLiteraryScriptDocumentTool } from './hand/directTools';
export { buildPendingAction, createCanvasConfirmationTools, createNodeDeleteConfirmationTool, createNodeConnectConfirmationTool, type ConfirmationToolContext } from './hand/confirmationTools';
export { createStoryboardDraftTools } from './hand/storyboardTools';
export { createApprovalConfirmationTools, createStoryboardDeletionConfirmationTools, type StoryboardDeletionReaders } from './hand/documentConfirmations';
export { createReliableHandWriteTools, createStoryboardWorkbenchTools } from './hand/directTools';
export { createExecutorDirectTools } from './hand/executorTools';
export { createGenerationConfirmationTools } from './hand/generationConfirmations';
export { createProjectContinuityFactsTool, createProjectMemoryTools, openProjectContinuity, type ContinuitySource, type MemoryToolParts } from './hand/memoryTools';
export { mainBrainToolFamily, mainBrainToolBindings, type TurnToolParts } from './hand/turnTools';
export { createGuidanceTools, ProfessionalConsultationSession, type GuidanceToolParts } from './hand/guidanceTools';
export { createSpreadsheetTools } from './hand/spreadsheetTools';
