// The one message line of the storage views: a string-table text, or the
// host's own error text shown as it came.
import type { TFunction } from 'i18next';

import { hostErrorText } from './storageGateway';

export type StorageMessage = { key: string; values?: Record<string, unknown> } | { text: string };
export type SetStorageMessage = (message: StorageMessage | null) => void;

export const operationFailed: StorageMessage = { key: 'storagePage.operationFailed' };

/** A failure as the user sees it: the host's text when it sent one. */
export function failureMessage(error: unknown): StorageMessage {
  const text = hostErrorText(error);
  return text ? { text } : operationFailed;
}

export function messageText(message: StorageMessage, t: TFunction): string {
  return 'text' in message ? message.text : t(message.key, message.values ?? {});
}
