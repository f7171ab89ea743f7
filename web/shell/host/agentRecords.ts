// The agent record commands of the host: one error type for every failure of
// them, and one-line wrappers. Documents travel as JSON text fields; the
// runtime's stores check them on the way in and out.
import type { InferOutput } from 'valibot';

import type { AnswerOf, CommandName } from './answers';
import type { liveStreamTurnRow, mainBrainSessionView } from './agentAnswers';
import { invoke, invokeExpecting, type InvokeArgs } from './channel';
import { hostErrorCode } from './hostError';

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

const persistenceKind = 'AGENT_PERSISTENCE_';

/** "[AGENT_PERSISTENCE_<CODE>] <message>" gives that code and message; anything else is "IPC". */
export function parse_agent_persistence_error(command: string, failure: unknown): AgentPersistenceCommandError {
  const text = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : String(failure);
  const kind = hostErrorCode(text);
  if (!kind.startsWith(persistenceKind) || !text.startsWith(`[${kind}]`)) return new AgentPersistenceCommandError(command, 'IPC', text, failure);
  const message = text.slice(kind.length + 2).replace(/^[ \t]+/, '');
  return new AgentPersistenceCommandError(command, kind.slice(persistenceKind.length), message || text, failure);
}

/** With `expected`, the answer the command gives when all goes well (see `invokeExpecting`). */
export async function invoke_agent_record_command<C extends CommandName>(command: C, args: InvokeArgs, expected?: AnswerOf<C>): Promise<AnswerOf<C>> {
  try {
    return await (expected === undefined ? invoke(command, args) : invokeExpecting(command, args, expected));
  } catch (failure) {
    throw parse_agent_persistence_error(command, failure);
  }
}

export type MainBrainSessionView = InferOutput<typeof mainBrainSessionView>;

export const agentRecordCommands = {
  loadAgentMainBrainSession: (projectId: string, threadId: string) =>
    invoke_agent_record_command('load_agent_main_brain_session', { projectId, threadId }),
  saveAgentMainBrainSession: (payload: { projectId: string; expectedRevision: number | null; sessionJson: string }, expected?: MainBrainSessionView) =>
    invoke_agent_record_command('save_agent_main_brain_session', { payload }, expected),
  loadAgentProjectMemory: (projectId: string) =>
    invoke_agent_record_command('load_agent_project_memory', { projectId }),
  saveAgentProjectMemory: (projectId: string, memoryJson: string, updatedAt: number) =>
    invoke_agent_record_command('save_agent_project_memory', { projectId, memoryJson, updatedAt }),
  compareAndSaveAgentProjectMemory: (projectId: string, memoryJson: string, expectedUpdatedAt: number | null, updatedAt: number) =>
    invoke_agent_record_command('compare_and_save_agent_project_memory', {
      projectId,
      memoryJson,
      expectedUpdatedAt,
      updatedAt,
    }),
  saveAgentTurnThread: (projectId: string, threadJson: string, expectedRevision: number | null) =>
    invoke_agent_record_command('save_agent_turn_thread_vnext', { payload: { projectId, threadJson, expectedRevision } }),
  loadAgentTurnThread: (projectId: string, threadId: string) =>
    invoke_agent_record_command('load_agent_turn_thread_vnext', { projectId, threadId }),
  listAgentTurnThreads: (projectId: string, limit = 50) => invoke_agent_record_command('list_agent_turn_threads_vnext', { projectId, limit }),
  deleteAgentTurnThread: (projectId: string, threadId: string, expectedRevision: number) =>
    invoke_agent_record_command('delete_agent_turn_thread_vnext', { payload: { projectId, threadId, expectedRevision } }),
  saveAgentTurnEvent: (projectId: string, eventJson: string) =>
    invoke_agent_record_command('save_agent_turn_event_vnext', { payload: { projectId, eventJson } }),
  listAgentTurnEvents: (projectId: string, threadId: string) =>
    invoke_agent_record_command('list_agent_turn_events_vnext', { projectId, threadId }),
  saveAgentThreadContextSource: (projectId: string, sourceJson: string) =>
    invoke_agent_record_command('save_agent_thread_context_source_vnext', { payload: { projectId, sourceJson } }),
  listAgentThreadContextSources: (projectId: string, threadId: string) =>
    invoke_agent_record_command('list_agent_thread_context_sources_vnext', { projectId, threadId }),
  loadAgentThreadContextSnapshot: (projectId: string, threadId: string) =>
    invoke_agent_record_command('load_agent_thread_context_snapshot_vnext', { projectId, threadId }),
  loadAgentReviewedSkillLibrary: (projectId: string) => invoke_agent_record_command('load_agent_reviewed_skill_library_vnext', { projectId }),
  saveAgentReviewedSkillLibrary: (payload: { projectId: string; libraryJson: string; updatedAt: number; expectedRevision: number | null }) =>
    invoke_agent_record_command('save_agent_reviewed_skill_library_vnext', { payload }),
  loadAgentLocalKnowledgeLibrary: (projectId: string) => invoke_agent_record_command('load_agent_local_knowledge_library_vnext', { projectId }),
  saveAgentLocalKnowledgeLibrary: (payload: { projectId: string; libraryJson: string; updatedAt: number; expectedRevision: number | null }) =>
    invoke_agent_record_command('save_agent_local_knowledge_library_vnext', { payload }),
  compareAndSaveAgentThreadContextSnapshot: (projectId: string, snapshotJson: string, expectedVersion: number | null) =>
    invoke_agent_record_command('compare_and_save_agent_thread_context_snapshot_vnext', {
      payload: { projectId, snapshotJson, expectedVersion },
    }),
  savePendingAction: (projectId: string, actionJson: string) =>
    invoke_agent_record_command('save_agent_pending_action_vnext', { payload: { projectId, actionJson } }),
  loadPendingAction: (projectId: string, threadId: string, actionId: string) =>
    invoke_agent_record_command('load_agent_pending_action_vnext', { projectId, threadId, actionId }),
  listPendingActions: (projectId: string, threadId: string) =>
    invoke_agent_record_command('list_agent_pending_actions_vnext', { projectId, threadId }),
  resolvePendingAction: (payload: { projectId: string; threadId: string; actionId: string; status: string; resolvedAt: number }) =>
    invoke_agent_record_command('resolve_agent_pending_action_vnext', { payload }),
  saveAuthorizationGrant: (projectId: string, grantJson: string) =>
    invoke_agent_record_command('save_authorization_grant_v1', { payload: { projectId, grantJson } }),
  listAuthorizationGrants: (projectId: string, threadId: string) =>
    invoke_agent_record_command('list_authorization_grants_v1', { projectId, threadId }),
  listProjectAuthorizationGrants: (projectId: string) =>
    invoke_agent_record_command('list_project_authorization_grants_v1', { projectId }),
  revokeAuthorizationGrant: (payload: { projectId: string; threadId: string; grantId: string; revokedAt: number }) =>
    invoke_agent_record_command('revoke_authorization_grant_v1', { payload }),
  saveAuthorizationUsage: (projectId: string, usageJson: string) =>
    invoke_agent_record_command('save_authorization_usage_v1', { payload: { projectId, usageJson } }),
  listAuthorizationUsages: (projectId: string, threadId: string) =>
    invoke_agent_record_command('list_authorization_usages_v1', { projectId, threadId }),
  listProjectAuthorizationUsages: (projectId: string) =>
    invoke_agent_record_command('list_project_authorization_usages_v1', { projectId }),
  saveExternalReceipt: (projectId: string, receiptJson: string) =>
    invoke_agent_record_command('save_agent_external_receipt_vnext', { payload: { projectId, receiptJson } }),
  listExternalReceipts: (projectId: string, threadId: string) =>
    invoke_agent_record_command('list_agent_external_receipts_vnext', { projectId, threadId }),
  listDeliveredExternalReceipts: (projectId: string, threadId: string) =>
    invoke_agent_record_command('list_delivered_agent_external_receipts_vnext', { projectId, threadId }),
  markExternalReceiptDelivered: (payload: { projectId: string; threadId: string; receiptId: string; deliveredAt: number }) =>
    invoke_agent_record_command('mark_agent_external_receipt_delivered_vnext', { payload }),
};

export type LiveStreamTurnRow = InferOutput<typeof liveStreamTurnRow>;

/** The live-stream turn rows: plain commands, their failures the host's own texts. */
export const liveStreamCommands = {
  upsertLiveStreamTurns: (rows: LiveStreamTurnRow[]) => invoke('upsert_live_stream_turns', { rows }),
  loadLiveStreamTurns: (projectId: string) => invoke('load_live_stream_turns', { projectId }),
  deleteLiveStreamTurns: (projectId: string, turnIds: string[]) => invoke('delete_live_stream_turns', { projectId, turnIds }),
};

/** A public Markdown file at a pinned commit, for the skill library's review area; failures are the host's texts. */
export const fetchGithubSkillSource = (sourceUrl: string, sourceRevision: string) => invoke('fetch_github_skill_source', { sourceUrl, sourceRevision });
