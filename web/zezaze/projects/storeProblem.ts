// Why the project list could not be loaded, read from the host's answer: the
// store cannot be read (damaged, or not a store at all), a newer version of the
// app wrote it, or another failure. The host leaves the file as it is and names
// its path; the home screen shows both before the user starts any work. A failed
// save names the same kinds in the user's language.
import type { TFunction } from 'i18next';

import { hostErrorCode } from '../../shell/host';

export interface ProjectStoreProblem {
  kind: 'unreadable' | 'newer' | 'failed';
  /** The store's file, when the host named it. */
  path?: string;
  /** The newer store's version. */
  version?: number;
  message: string;
}

const kinds: Record<string, ProjectStoreProblem['kind']> = {
  PROJECT_STORE_UNREADABLE: 'unreadable',
  PROJECT_STORE_NEWER: 'newer',
};
/** The host puts the file last: "{kind}: {cause} (file: {path})". */
const fileMark = ' (file: ';

/**
 * A store failure as the user reads it: a kind named in the interface's language, then the host's detail
 * after it (its own words, which name the cause and the file); any other failure as the host said it.
 */
export function storeFailureText(message: string, t: TFunction): string {
  const code = hostErrorCode(message);
  const kind = kinds[code];
  if (!kind) return message;
  const detail = message.slice(code.length).replace(/^:\s*/, '').trim();
  const named = t(`project.storeProblem.${kind}Kind`);
  return detail ? t('project.storeProblem.kindDetail', { kind: named, detail }) : named;
}

export function projectStoreProblemOf(error: unknown): ProjectStoreProblem {
  const message = error instanceof Error ? error.message : String(error);
  const kind = kinds[hostErrorCode(message)];
  if (!kind) return { kind: 'failed', message };
  const at = message.indexOf(fileMark);
  const path = at >= 0 && message.endsWith(')') ? message.slice(at + fileMark.length, -1) : undefined;
  const version = /store version (\d+)/.exec(message)?.[1];
  return { kind, message, ...(path ? { path } : {}), ...(version ? { version: Number(version) } : {}) };
}
