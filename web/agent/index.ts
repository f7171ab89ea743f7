// The agent's public face: its canvas tool rules, its side panel and the
// runtime (model client, loop, sessions, main brain, coordination, records,
// canvas facts, hands, skills, receipts, media sync and the action port).
// The second block gives the names other features use for the same operations.
import { confirmed_action_receipts } from './runtime/coordination';
import { check_generation_price } from './runtime/generationAuthorization';
import { classify_tool_effects } from './runtime/mainBrainPerception';
import type { AgentTool } from './runtime/minimalAgentRunner';
import { merge_live_turn_summaries, summarize_turn, TurnSummaryReader } from './runtime/turnSummaries';

export * from './tools';
export { AgentPanel } from './panel/AgentPanel';
export { MainBrainModelClient, type AgentModelDirectory } from './runtime/modelClient';
export { MinimalAgentRunner, type AgentTool, type AgentRunOptions, type AgentRunResult } from './runtime/minimalAgentRunner';
export { DurableMainBrainSession, MainBrainCreativeSession } from './runtime/sessions';
export { mainBrainSessionStore } from './runtime/sessionStore';
export { liveDeltaBus, LiveDeltaBus, type LiveModelDelta } from './runtime/liveDeltas';
export { ContinuousMainBrain, type MainBrainTurnInput } from './runtime/mainBrain';
export { CanvasMainBrainPerception } from './runtime/mainBrainPerception';
export { CoordinationExecutor, CoordinationActionExecutionError, ExternalReceiptDelivery, ExternalMediaSynchronizer } from './runtime/coordination';
export { GenerationAuthorization } from './runtime/generationAuthorization';
export { ActionProposalAdmission, capability_execution_availability, zezazeExecutionEntries } from './runtime/admission';
export { AgentImageSubmitPort, AgentMediaSubmitPort, submit_agent_generation_task } from './runtime/mediaSubmit';
export { agentModelProviderChoices, list_agent_tool_models, list_selectable_agent_models } from './runtime/agentModels';
export { ReliableHandCoordination, build_coordination_context } from './runtime/reliableHandCoordination';
export { TurnEventLedger, turnEventLedger, OrphanTurnRecovery } from './runtime/turnEvents';
export { ThreadContextStore, threadContextStore, VNextThreadStore } from './runtime/threadContext';
export { TaskNavigationLedger } from './runtime/taskNavigation';
export { TurnSummaryReader } from './runtime/turnSummaries';
export { pendingActionStore, authorizationGrantStore, authorizationUsageStore, externalReceiptStore } from './runtime/recordStores';
export { ProjectMemoryManager, projectMemoryManager } from './runtime/projectMemory';
export { local_export_effect_outcome } from './runtime/externalEffects';
export { AgentChatCostRecorder, createPageChatCostRecorder } from './runtime/chatCost';
export { ZezazeFactReader, zezazeFactReader, projectDeliveryAudit, canvasFactReferences, type ZezazeReadModel } from './runtime/factReader';
export * from './runtime/objectFacts';
export { reliableHandRegistry, reliableHandFor, zezazeSemanticCatalog, zezazeSemanticCapabilities, type ReliableHandContract } from './runtime/reliableHands';
export { list_hard_structure_rules } from './runtime/hardStructureRules';
export {
  build_storyboard_mutation_receipt,
  create_composition_workbench,
  create_production_table,
  patch_production_table_rows,
  resolve_storyboard_rows,
  resolve_storyboard_shot_bridge,
  validate_shot_list_replacement,
} from './runtime/storyboardChecks';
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
} from './runtime/knowledgeRegistry';
export { builtInSkills, builtInSkillById, createGithubSkillDraftPackage, type ProfessionalSkillPackage, type SkillManifest } from './runtime/skills';
export { ExternalReceiptGateway, ExternalReceiptStore } from './runtime/recordStores';
export { externalEffectOutcome, providerObservationChanged } from './runtime/externalEffects';
export { mediaTaskSyncReconciler, MediaTaskSyncReconciler, ImageResultMonitor, MediaResultMonitor } from './runtime/mediaResultSync';
export { startExternalMediaPoll, kExternalMediaPollMs, type ExternalMediaPollOptions } from './runtime/externalMediaPoll';
export { createZezazeActionPort, type ZezazeActionPort } from './runtime/actionPort';
export * from './runtime/actionChecks';

export const toTurnReceipts = confirmed_action_receipts;
export const TurnTimelineReader = TurnSummaryReader;
export const buildTurnProjection = summarize_turn;
export const mergeTurnProjections = merge_live_turn_summaries;
export const checkGenerationPricePreflight = check_generation_price;
export { local_export_effect_outcome as localExportEffectOutcome } from './runtime/externalEffects';
export { reliableHandRegistry as executableCapabilityRegistry } from './runtime/reliableHands';
export { createGithubSkillDraftPackage as buildGithubSkillDraft, builtInSkillById as findBuiltInSkill } from './runtime/skills';
export { zezazeFactReader as agentZezazeFacts } from './runtime/factReader';
export {
  create_composition_workbench as validateCompositionWorkbenchCreate,
  create_production_table as validateProductionTableCreate,
  patch_production_table_rows as validateProductionTablePatch,
} from './runtime/storyboardChecks';

/** The effect of one tool; an unclassified tool fails. */
export function tagToolEffect(tool: AgentTool, bindings?: Parameters<typeof classify_tool_effects>[1]): string {
  return classify_tool_effects([tool], bindings).get(tool.definition.name)!;
}
