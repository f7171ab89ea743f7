// When a check's answer opens the update prompt: at launch only for a version
// the user has not silenced; from the settings regardless of silenced versions.
// Either way only while the prompt is enabled.
import type { UpdateCheckResult } from './check';
import { isUpdateVersionSuppressed } from './suppressions';

export function promptsAtLaunch(result: UpdateCheckResult, enableUpdateDialog: boolean, now: Date = new Date()): boolean {
  return !!result.hasUpdate && !!result.latestVersion && enableUpdateDialog && !isUpdateVersionSuppressed(result.latestVersion, now);
}

export function promptsOnManualCheck(result: UpdateCheckResult, enableUpdateDialog: boolean): boolean {
  return result.hasUpdate && enableUpdateDialog;
}

export type ManualCheckAnswer = 'has-update' | 'failed' | 'up-to-date';

export function manualCheckAnswer(result: UpdateCheckResult): ManualCheckAnswer {
  if (result.hasUpdate) return 'has-update';
  return result.error ? 'failed' : 'up-to-date';
}
