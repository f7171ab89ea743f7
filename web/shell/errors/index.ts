// Error reporting for every feature: the dialog request, normalising and
// classifying failures, and the environment for reports.
export { openErrorDialog, requestErrorDialog, subscribeErrorDialog, type ErrorDialogRequest } from './errorDialog';
export {
  classifyErrorHint,
  classifyErrorHintKey,
  normalizeErrorPayload,
  stringifyDetails,
  toUserFacingError,
  type ErrorHint,
  type NormalizedError,
  type UserFacingError,
} from './normalize';
export {
  buildImagePlaceholders,
  getRuntimeEnvironment,
  parseUserAgentOs,
  runtimeSessionId,
  type RuntimeEnvironment,
} from './environment';
export { AppErrorBoundary } from './AppErrorBoundary';
export { fallback, ignore } from './ignore';
export { NotInTrashError } from './notInTrash';
export { refusedFile, refusedFileText, type RefusedFile } from './mediaContent';
