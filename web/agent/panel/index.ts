// The agent panel's pieces other parts of the agent feature use.
export { createLiveStreamTurnState, reduceLiveStreamTurn, type LiveStreamTurnState, type LiveStreamProcessItem } from './liveStreamState';
export { liveStreamStore, createLiveStreamStore, type LiveStreamStore, type LiveStreamContext } from './liveStreamStore';
export { installLiveStreamPersistence, hydrateLiveStreamTurns } from './liveStreamPersistence';
export { StreamProcessView } from './StreamProcessView';
export { ReviewedSkillLibraryPanel } from './ReviewedSkillLibraryPanel';
export { createReviewedSkillLibraryService, type ReviewedSkillLibraryService } from './skillLibrary';
export { decidePendingAction, runAutomaticAuthorization, revokeActiveGrants, type DecisionPorts, type DecisionPanel } from './pendingDecision';
export { AgentConfirmationCard } from './AgentConfirmationCard';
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
