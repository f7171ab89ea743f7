// The generation feature's public face. Until it lands these are its stand-ins:
// model defaults, the chat-model catalogue, the media resolver, local export,
// the image viewer, the prompt builder, the viewport controller and the node cards.
export {
  defaultImageModelId,
  defaultMusicModelId,
  defaultSpeechModelId,
  generationProviderIds,
  providerDefinitions,
  registeredModelNames,
  type ProviderDefinition,
} from './generationDefaults';
export { useChatModelCatalogStore } from './chatModelCatalog';
export * from './mediaResolver';
export { exportImageToFile, exportImageToDirectory, type LocalExportReceipt, type LocalExportResult } from './localExport';
export { useImageViewerStore } from './imageViewer';
export * from './promptBuilder';
export * from './viewportController';
export { useMediaUrl, nodeComponentsByType, installUploadNodeBusHandlers, type NodeCardCanvas } from './nodeComponents';
