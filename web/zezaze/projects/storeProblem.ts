// Why the project list could not be loaded, read from the host's answer: the
// store cannot be read (damaged, or not a store at all), a newer version of the
// app wrote it, or another failure. The host leaves the file as it is and names
// its path; the home screen shows both before the user starts any work.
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

export function projectStoreProblemOf(error: unknown): ProjectStoreProblem {
  const message = error instanceof Error ? error.message : String(error);
  const kind = kinds[hostErrorCode(message)];
  if (!kind) return { kind: 'failed', message };
  const at = message.indexOf(fileMark);
  const path = at >= 0 && message.endsWith(')') ? message.slice(at + fileMark.length, -1) : undefined;
  const version = /store version (\d+)/.exec(message)?.[1];
  return { kind, message, ...(path ? { path } : {}), ...(version ? { version: Number(version) } : {}) };
}
