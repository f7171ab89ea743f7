// The bridge to the host: every other module reaches the host through these.
export { invoke, invokeBytesFromWorker, invokeFromWorker, invokeService, invokeWithLongText, longTextMark, isInsideHost, hostPageMode, listen, onEventsMissed, assetUrl, assetPathOf, currentAssetUrl, whileLeavingPage, type InvokeArgs } from './channel';
export { HostError, hostErrorCode, hostErrorOf, isHostError, unclassifiedHostError, unexpectedHostAnswer } from './hostError';
export { getRuntimeSystemInfo, notifyFrontendReady, getFileMetadata, type RuntimeSystemInfo } from './runtime';
export * from './services';
export * from './projects';
export * from './assets';
export * from './image';
export * from './chat';
export * from './agentRecords';
export * from './library';
export * from './cloud';
export * from './generation';
export * from './credentials';
export * from './storage';
export * from './webRequests';
