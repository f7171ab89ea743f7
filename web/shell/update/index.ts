// The update check and its reminders.
export { checkForAppUpdate, installAppUpdate, resolveManualDownloadUrl, isTrustedDownloadUrl, errorToText } from './check';
export type { UpdateCheckResult, InstallProgress } from './check';
export { isUpdateVersionSuppressed, suppressUpdateVersion } from './suppressions';
export { compareVersions, normalizeVersion } from './version';
export type { UpdateIgnoreRule } from './UpdateAvailableDialog';
export { manualCheckAnswer, promptsAtLaunch, promptsOnManualCheck, type ManualCheckAnswer } from './prompt';
