// The agent panel's pieces other parts of the agent feature use.
export { createLiveStreamTurnState, reduceLiveStreamTurn, type LiveStreamTurnState, type LiveStreamProcessItem } from './liveStreamState';
export { liveStreamStore, createLiveStreamStore, type LiveStreamStore, type LiveStreamContext } from './liveStreamStore';
export { installLiveStreamPersistence, hydrateLiveStreamTurns } from './liveStreamPersistence';
export { StreamProcessView } from './StreamProcessView';
export { ReviewedSkillLibraryPanel } from './ReviewedSkillLibraryPanel';
export { createReviewedSkillLibraryService, type ReviewedSkillLibraryService } from './skillLibrary';
export { decidePendingAction, runAutomaticAuthorization, revokeActiveGrants, type DecisionPorts, type DecisionPanel } from './pendingDecision';
export { AgentConfirmationCard } from './AgentConfirmationCard';
export { StreamProcess } from './StreamProcessView';
export { AgentTimeline, type AgentTimelineProps } from './timeline/AgentTimeline';
export type { NodeChoiceRequest, NodeChoiceCandidate } from './timeline/NodeChoiceCard';
export { CommanderTodoList } from './timeline/CommanderTodoList';
export { newestTodoPlan, focusComposerEvent, type TodoPlan, type TodoItem } from './timeline/todoPlan';
export { ProjectMemoryPanel, shownMemoryCount, type ProjectMemoryPanelProps, type MemoryCorrection, type MemoryGovernanceChange } from './timeline/ProjectMemoryPanel';
export { AgentPanel } from './AgentPanel';
export { AgentThreadList } from './AgentThreadList';
export { AgentModelPicker } from './AgentModelPicker';
export { AgentComposer, kFocusComposerEvent, type AgentComposerProps } from './attachments/AgentComposer';
export { AgentAttachmentLimits, checkAttachmentSelection, type ComposerAttachment } from './attachments/attachmentRules';
export { AgentAttachmentProcessingError, AgentAttachmentValidationError, pickAttachments } from './attachments/attachmentProcessing';
export { LocalKnowledgePanel } from './knowledge/LocalKnowledgePanel';
export {
  createLocalKnowledgePersistence,
  createLocalKnowledgeStore,
  type LocalKnowledgeEntry,
  type LocalKnowledgeLibrary,
  type LocalKnowledgePersistence,
  type LocalKnowledgeStore,
} from './knowledge/localKnowledge';
export { readKnowledgeFile, type KnowledgeFileResult } from './knowledge/readKnowledgeFile';
export { AttachmentStrip, attachmentsFromRefs } from './attachments/AttachmentStrip';
