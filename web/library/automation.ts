// Entry for automation: the end-to-end tests and benchmarks import
// /assets/libraryAutomation.js in the running page to drive the library's stores.
export { useMyAssetsStore } from './assets/assetsStore';
export { useGenerationHistoryStore } from './history/historyStore';
export { recordGenerationConsumption, useConsumptionStore } from './consumption/consumption';
export { useBalanceStore } from './consumption/balanceStore';
export { zezazeEventBus } from '../zezaze';
export { recordKeyframeCandidates, recordStoryboardCandidates, recordVideoResultInProduction } from '../documents';
