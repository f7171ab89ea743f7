// Entry for automation: the end-to-end tests import /assets/agentAutomation.js
// in the running page to drive the agent runtime's own instances.
export { MainBrainModelClient } from './runtime/model/modelClient';
export { MinimalAgentRunner } from './runtime/loop/minimalAgentRunner';
export { DurableMainBrainSession } from './runtime/loop/sessions';
export { mainBrainSessionStore } from './runtime/loop/sessionStore';
export { liveDeltaBus } from './runtime/model/liveDeltas';
export { invoke, listen } from '../shell/host/channel';
export { ProjectMemoryManager, projectMemoryManager } from './runtime/records/projectMemory';
export { ContinuousMainBrain } from './runtime/brain/mainBrain';
export { TaskNavigationLedger } from './runtime/thread/taskNavigation';
export { threadContextStore } from './runtime/thread/threadContext';
export { turnEventLedger, OrphanTurnRecovery } from './runtime/thread/turnEvents';
export { TurnSummaryReader } from './runtime/thread/turnSummaries';
export { zezazeFactReader } from './runtime/facts/factReader';
export { mediaTaskSyncReconciler } from './runtime/media/mediaResultSync';
export { startExternalMediaPoll } from './runtime/media/externalMediaPoll';
export { CoordinationExecutor, ExternalReceiptDelivery } from './runtime/coordination/coordinationExecutor';
export { createZezazeActionPort } from './tools/executor/actionPort';
export { externalReceiptStore, pendingActionStore, authorizationGrantStore, authorizationUsageStore } from './runtime/records/recordStores';
export { GenerationAuthorization } from './runtime/authorization/generationAuthorization';
export { MainBrainReliableHand, createReliableHandDirectTools, createCanvasConfirmationTools, VNextZezazeActionExecutor, createCandidateFactReaders, createZezazeFactTools } from './tools';
export { platformCandidates } from './panel/pageRuntime';
export { readKnowledgeFile } from './panel/knowledge/readKnowledgeFile';
export { createLocalKnowledgeStore } from './panel/knowledge/localKnowledge';
export { compressImageFile, pickAttachments } from './panel/attachments/attachmentProcessing';
export { liveStreamStore } from './panel/liveStreamStore';
export { useSettingsStore } from '../settings';
