// The agent's public face: its canvas tool rules, its side panel and the
// runtime (model client, loop, sessions, main brain, coordination, records,
// canvas facts, hands, skills, receipts, media sync and the action port).
export * from './tools';
export * from './contracts/capabilityCatalog';
export * from './runtime/facts/canvasFacts';
export { createZezazeFactTools, unavailableFactTool, type ZezazeFactSources } from './runtime/brain/factTools';
export { createCandidateFactReader, createCandidateFactReaders, type CandidateFactReader, type CandidatePlatform } from './runtime/facts/candidateFacts';
export { modelProfileCatalog, modelCandidates, modelCapabilityArchive, type ModelProfile, type ModelCandidate } from './runtime/knowledge/modelProfiles';
export { AgentPanel } from './panel/AgentPanel';
export { MainBrainModelClient, type AgentModelDirectory } from './runtime/model/modelClient';
export { MinimalAgentRunner, type AgentTool, type AgentRunOptions, type AgentRunResult } from './runtime/loop/minimalAgentRunner';
export { DurableMainBrainSession, MainBrainCreativeSession } from './runtime/loop/sessions';
export { mainBrainSessionStore } from './runtime/loop/sessionStore';
export { liveDeltaBus, LiveDeltaBus, type LiveModelDelta } from './runtime/model/liveDeltas';
export { ContinuousMainBrain, type MainBrainTurnInput } from './runtime/brain/mainBrain';
export { CanvasMainBrainPerception } from './runtime/brain/mainBrainPerception';
export { CoordinationExecutor, CoordinationActionExecutionError, ExternalReceiptDelivery, ExternalMediaSynchronizer } from './runtime/coordination/coordinationExecutor';
export { GenerationAuthorization } from './runtime/authorization/generationAuthorization';
export { ActionProposalAdmission, capability_execution_availability, zezazeExecutionEntries } from './runtime/authorization/admission';
export { AgentImageSubmitPort, AgentMediaSubmitPort, submit_agent_generation_task } from './runtime/media/mediaSubmit';
export { agentModelProviderChoices, list_agent_tool_models, list_selectable_agent_models } from './runtime/model/agentModels';
export { ReliableHandCoordination, build_coordination_context } from './runtime/hands/writeLifecycle';
export { TurnEventLedger, turnEventLedger, OrphanTurnRecovery } from './runtime/thread/turnEvents';
export { ThreadContextStore, threadContextStore, VNextThreadStore } from './runtime/thread/threadContext';
export { TaskNavigationLedger } from './runtime/thread/taskNavigation';
export { TurnSummaryReader } from './runtime/thread/turnSummaries';
export { pendingActionStore, authorizationGrantStore, authorizationUsageStore, externalReceiptStore } from './runtime/records/recordStores';
export { ProjectMemoryManager, projectMemoryManager } from './runtime/records/projectMemory';
export { local_export_effect_outcome } from './runtime/records/externalEffects';
export { AgentChatCostRecorder, createPageChatCostRecorder } from './runtime/model/chatCost';
export { ZezazeFactReader, zezazeFactReader, projectDeliveryAudit, canvasFactReferences, type ZezazeReadModel } from './runtime/facts/factReader';
export * from './runtime/facts/objectFacts';
export { reliableHandRegistry, reliableHandFor, zezazeSemanticCatalog, zezazeSemanticCapabilities, type ReliableHandContract } from './runtime/hands/handRegistry';
export { list_hard_structure_rules } from './runtime/rules/hardStructureRules';
export {
  build_storyboard_mutation_receipt,
  create_composition_workbench,
  create_production_table,
  patch_production_table_rows,
  resolve_storyboard_rows,
  resolve_storyboard_shot_bridge,
  validate_shot_list_replacement,
} from './runtime/rules/storyboardChecks';
export {
  build_capability_card_catalog,
  build_model_capability_cards,
  create_guidance_package_selection,
  guidance_catalog_entry,
  guidance_package,
  guidanceSelectionLimits,
  list_guidance_entries,
  list_knowledge_sources,
  read_guidance_reference_list,
  type CapabilityCard,
  type GuidanceEntry,
  type GuidancePackageSelection,
  type KnowledgeSource,
} from './runtime/knowledge/knowledgeRegistry';
export { builtInSkills, builtInSkillById, createGithubSkillDraftPackage, type ProfessionalSkillPackage, type SkillManifest } from './runtime/knowledge/skills';
export { ExternalReceiptGateway, ExternalReceiptStore } from './runtime/records/recordStores';
export { externalEffectOutcome, providerObservationChanged } from './runtime/records/externalEffects';
export { mediaTaskSyncReconciler, MediaTaskSyncReconciler, ImageResultMonitor, MediaResultMonitor } from './runtime/media/mediaResultSync';
export { startExternalMediaPoll, kExternalMediaPollMs, type ExternalMediaPollOptions } from './runtime/media/externalMediaPoll';
export { createZezazeActionPort, type ZezazeActionPort } from './tools/executor/actionPort';
export * from './tools/executor/actionChecks';
