// The library feature's public face: the asset library, the generation
// history, the consumption record with its budget, the balance, and the
// records of generation results.
export { assetsGateway, builtInAssetCategories, builtInCategoryNames, isBuiltInCategory, toLibraryAsset, type LibraryAsset, type AssetCategory } from './assets/assetsGateway';
export { useMyAssetsStore, filterAssets, type MyAssetsState } from './assets/assetsStore';
export { AssetLibraryPanel } from './assets/AssetLibraryPanel';
export { SaveToAssetDialog, type SaveToAssetDialogProps } from './assets/SaveToAssetDialog';
export { SaveToAssetHost } from './assets/SaveToAssetHost';
export { assetCommands as assetPathFunctions } from '../shell/host';
export * from './history/historyService';
export { useGenerationHistoryStore } from './history/historyStore';
export { GenerationHistoryPanel } from './history/GenerationHistoryPanel';
export * from './consumption/consumption';
export * from './consumption/balanceStore';
export { BalanceIndicator, balanceFailureText } from './consumption/BalanceIndicator';
export { ConsumptionPanel, ConsumptionPanel as ConsumptionStatsPanel } from './consumption/ConsumptionPanel';
export * from './generationRecords';
