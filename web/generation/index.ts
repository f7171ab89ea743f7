// The generation feature's public face: the media model catalogue, the
// runners, the chat model catalogue, the media resolver and the poll hook.
// Its cards and pickers are in views.ts, so that what the app needs from start
// does not carry them (they load with the canvas view).
export * from '../catalogue';
export { generationRunners, type SubmissionReceipt, type SubmissionRequest } from './runners';
export { generationInputCollector } from './inputCollector';
export * from '../media';
export { usePromptBuilderStore, defaultPromptBuilderState, type PromptDomain, type TagSelection } from './promptBuilder/promptBuilderStore';
export { followProjectDesigner } from './promptBuilder/projectDesigner';
export { useCustomPresetsStore, systemPresets, type PromptPreset } from './promptBuilder/presetsStore';
export { tagCatalogue } from './promptBuilder/tagCatalogue';
export { combinePromptText, type InjectMode } from './frame/promptText';
export { useGenerationPolling, activeApiKey } from './polling/useGenerationPolling';
export { runPollingLoop, createPollingScheduler, buildGenerationRunReceipt, pollIntervalMs, type PollingCanvas } from './polling/generationPolling';
export { persistImageResult, persistVideoResult, persistMusicResult, persistTtsResult } from './polling/resultPersistence';
export { validateChatModelPolicy, mergeRemoteChatModelPolicy, builtInChatModelPolicy, chatCredentialSource, type ChatModelPolicy, type PolicyModel } from './chat/chatModelPolicy';
export { listChatModels, findChatModel, getChatModel, legacyChatModels, type ChatModelDefinition } from './chat/chatModelDefinitions';
export {
  useChatModelCatalogStore,
  setChatCatalogAccessSource,
  type ChatCatalogAccess,
  type ChatModelCatalogItem,
  type ChatModelAvailability,
  type ChatModelUnavailableReason,
  type OfficialChatAccess,
} from './chat/chatModelCatalogStore';
export { buildStoryboardGridPrompt, drawStoryboardGuideImage, isLongImageStoryboard } from './storyboard/guide';
export { landStoryboardSplit, setStoryboardSplitTool, storyboardGridOf, type StoryboardSplitOutput } from './storyboard/split';
export { createShotTextNode, resolveShotPrompts, resolveShotTextOverrides } from './storyboard/shots';
export { voiceListOf } from './ttsGen/speechRules';
export { usageModelCatalogues } from './usageCatalogues';
