// The agent's public face: its canvas tool rules, its side panel and the
// runtime (model client, loop, sessions, main brain, coordination, records,
// canvas facts, hands, skills, receipts, media sync and the action port).
// The second block gives the names other features use for the same operations.
import { confirmed_action_receipts } from './runtime/coordination/coordinationExecutor';
import { check_generation_price } from './runtime/authorization/generationAuthorization';
import { classify_tool_effects } from './runtime/brain/mainBrainPerception';
import type { AgentTool } from './runtime/loop/minimalAgentRunner';
import { merge_live_turn_summaries, summarize_turn, TurnSummaryReader } from './runtime/thread/turnSummaries';

export * from './tools';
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

export const toTurnReceipts = confirmed_action_receipts;
export const TurnTimelineReader = TurnSummaryReader;
export const buildTurnProjection = summarize_turn;
export const mergeTurnProjections = merge_live_turn_summaries;
export const checkGenerationPricePreflight = check_generation_price;
export { local_export_effect_outcome as localExportEffectOutcome } from './runtime/records/externalEffects';
export { reliableHandRegistry as executableCapabilityRegistry } from './runtime/hands/handRegistry';
export { createGithubSkillDraftPackage as buildGithubSkillDraft, builtInSkillById as findBuiltInSkill } from './runtime/knowledge/skills';
export { zezazeFactReader as agentZezazeFacts } from './runtime/facts/factReader';
export {
  create_composition_workbench as validateCompositionWorkbenchCreate,
  create_production_table as validateProductionTableCreate,
  patch_production_table_rows as validateProductionTablePatch,
} from './runtime/rules/storyboardChecks';

/** The effect of one tool; an unclassified tool fails. */
export function tagToolEffect(tool: AgentTool, bindings?: Parameters<typeof classify_tool_effects>[1]): string {
  return classify_tool_effects([tool], bindings).get(tool.definition.name)!;
}
