// The agent panel's pieces other parts of the agent feature use.
export { createLiveStreamTurnState, reduceLiveStreamTurn, type LiveStreamTurnState, type LiveStreamProcessItem } from './liveStreamState';
export { liveStreamStore, createLiveStreamStore, type LiveStreamStore, type LiveStreamContext } from './liveStreamStore';
export { installLiveStreamPersistence, hydrateLiveStreamTurns } from './liveStreamPersistence';
export { StreamProcessView } from './StreamProcessView';
export { ReviewedSkillLibraryPanel } from './ReviewedSkillLibraryPanel';
export { createReviewedSkillLibraryService, type ReviewedSkillLibraryService } from './skillLibrary';
export { decidePendingAction, runAutomaticAuthorization, revokeActiveGrants, type DecisionPorts, type DecisionPanel } from './pendingDecision';
export { AgentConfirmationCard } from './AgentConfirmationCard';
export { AgentPanel } from './AgentPanel';
export { AgentThreadList } from './AgentThreadList';
export { AgentModelPicker } from './AgentModelPicker';
