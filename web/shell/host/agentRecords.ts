// The agent record commands of the host: one error type for every failure of
// them, and one-line wrappers. Documents travel as JSON text fields; the
// runtime's stores check them on the way in and out.
import { invoke, type InvokeArgs } from './channel';

export class AgentPersistenceCommandError extends Error {
  override readonly name = 'AgentPersistenceCommandError';
  constructor(
    readonly command: string,
    readonly code: string,
    message: string,
    override readonly cause: unknown,
  ) {
    super(message);
  }
}

const codedText = /^\[AGENT_PERSISTENCE_([A-Z_]+)\][ \t]*([\s\S]*)$/;

/** "[AGENT_PERSISTENCE_<CODE>] <message>" gives that code and message; anything else is "IPC". */
export function parse_agent_persistence_error(command: string, failure: unknown): AgentPersistenceCommandError {
  const text = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : String(failure);
  const match = codedText.exec(text);
  if (!match) return new AgentPersistenceCommandError(command, 'IPC', text, failure);
  const message = match[2] ? match[2] : text;
  return new AgentPersistenceCommandError(command, match[1]!, message, failure);
}

export async function invoke_agent_record_command<T>(command: string, args: InvokeArgs): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (failure) {
    throw parse_agent_persistence_error(command, failure);
  }
}

export interface MainBrainSessionView {
  revision: number;
  sessionJson: string;
}

export interface AgentProjectMemoryView {
  projectId: string;
  memoryJson: string;
  updatedAt: number;
}

export const agentRecordCommands = {
  loadAgentMainBrainSession: (projectId: string, threadId: string) =>
    invoke_agent_record_command<MainBrainSessionView | null>('load_agent_main_brain_session', { projectId, threadId }),
  saveAgentMainBrainSession: (payload: { projectId: string; expectedRevision: number | null; sessionJson: string }) =>
    invoke_agent_record_command<MainBrainSessionView>('save_agent_main_brain_session', { payload }),
  loadAgentProjectMemory: (projectId: string) =>
    invoke_agent_record_command<AgentProjectMemoryView | null>('load_agent_project_memory', { projectId }),
  saveAgentProjectMemory: (projectId: string, memoryJson: string, updatedAt: number) =>
    invoke_agent_record_command<AgentProjectMemoryView>('save_agent_project_memory', { projectId, memoryJson, updatedAt }),
  compareAndSaveAgentProjectMemory: (projectId: string, memoryJson: string, expectedUpdatedAt: number | null, updatedAt: number) =>
    invoke_agent_record_command<boolean>('compare_and_save_agent_project_memory', {
      projectId,
      memoryJson,
      expectedUpdatedAt,
      updatedAt,
    }),
};
