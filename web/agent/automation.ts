// Entry for automation: the end-to-end tests import /assets/agentAutomation.js
// in the running page to drive the agent runtime's own instances.
export { MainBrainModelClient } from './runtime/modelClient';
export { MinimalAgentRunner } from './runtime/minimalAgentRunner';
export { DurableMainBrainSession } from './runtime/sessions';
export { mainBrainSessionStore } from './runtime/sessionStore';
export { liveDeltaBus } from './runtime/liveDeltas';
export { invoke, listen } from '../shell/host/channel';
export { ProjectMemoryManager, projectMemoryManager } from './runtime/projectMemory';
export { ContinuousMainBrain } from './runtime/mainBrain';
export { TaskNavigationLedger } from './runtime/taskNavigation';
export { threadContextStore } from './runtime/threadContext';
export { turnEventLedger, OrphanTurnRecovery } from './runtime/turnEvents';
export { TurnSummaryReader } from './runtime/turnSummaries';
export { zezazeFactReader } from './runtime/factReader';
export { mediaTaskSyncReconciler } from './runtime/mediaResultSync';
export { startExternalMediaPoll } from './runtime/externalMediaPoll';
export { CoordinationExecutor, ExternalReceiptDelivery } from './runtime/coordination';
export { createZezazeActionPort } from './runtime/actionPort';
export { externalReceiptStore, pendingActionStore, authorizationGrantStore, authorizationUsageStore } from './runtime/recordStores';
export { GenerationAuthorization } from './runtime/generationAuthorization';
export { MainBrainReliableHand, createReliableHandDirectTools, createCanvasConfirmationTools, VNextZezazeActionExecutor, createCandidateFactReaders, createZezazeFactTools } from './tools';
export { platformCandidates } from './panel/pageRuntime';
export { readKnowledgeFile } from './panel/knowledge/readKnowledgeFile';
export { createLocalKnowledgeStore } from './panel/knowledge/localKnowledge';
export { compressImageFile, pickAttachments } from './panel/attachments/attachmentProcessing';
export { liveStreamStore } from './panel/liveStreamStore';
export { useSettingsStore } from '../settings';
