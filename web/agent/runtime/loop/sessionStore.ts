// The main brain's session in the host: checked before it is sent and again
// when it comes back changed, saved under revision compare-and-save.
import { agentRecordCommands } from '../../../shell/host/agentRecords';
import { canonical_json } from './identity';
import { isRecord, isText, isTime } from '../records/recordChecks';
import type { MainBrainSession, MainBrainSessionRecord, MainBrainSessionStore } from './sessions';


export function is_valid_main_brain_session(value: unknown): value is MainBrainSession {
  if (!isRecord(value)) return false;
  const session = value;
  return (
    session.schemaVersion === 1 &&
    isText(session.projectId) &&
    isText(session.threadId) &&
    isText(session.modelId) &&
    Array.isArray(session.messages) &&
    isTime(session.updatedAt)
  );
}

function fromView(view: { revision: number; sessionJson: string }): MainBrainSessionRecord {
  let session: unknown;
  try {
    session = JSON.parse(view.sessionJson);
  } catch {
    throw new Error('The persisted main-brain session is invalid.');
  }
  if (!is_valid_main_brain_session(session)) throw new Error('The persisted main-brain session is invalid.');
  return { revision: view.revision, session };
}

export class HostMainBrainSessionStore implements MainBrainSessionStore {
  async load(projectId: string, threadId: string): Promise<MainBrainSessionRecord | null> {
    const view = await agentRecordCommands.loadAgentMainBrainSession(projectId, threadId);
    return view ? fromView(view) : null;
  }

  async save(record: MainBrainSessionRecord, expectedRevision: number | null): Promise<MainBrainSessionRecord> {
    if (!is_valid_main_brain_session(record.session) || !Number.isInteger(record.revision) || record.revision < 0) {
      throw new Error('Cannot save an invalid main-brain session.');
    }
    // Keys sorted as the host stores them: it then answers the text as sent, at the next revision.
    const sessionJson = canonical_json(record.session);
    const view = await agentRecordCommands.saveAgentMainBrainSession(
      { projectId: record.session.projectId, expectedRevision, sessionJson },
      { revision: expectedRevision === null ? 0 : expectedRevision + 1, sessionJson },
    );
    // The text came back as sent: the session is the one checked before it went.
    if (view.sessionJson === sessionJson) return { revision: view.revision, session: record.session };
    return fromView(view);
  }
}

/** The page's one session store. */
export const mainBrainSessionStore = new HostMainBrainSessionStore();
