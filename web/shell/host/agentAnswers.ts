// What the agent commands answer: the agent's sessions, threads, memory, libraries, events, pending actions, grants and receipts.
import * as v from 'valibot';

import { integer, text } from './answerParts';

/** The agent's stored documents travel as JSON texts beside their stamps. */
export const mainBrainSessionView = v.object({ revision: integer, sessionJson: text });

export const agentThreadView = v.object({ revision: integer, threadJson: text });

export const agentProjectMemoryView = v.object({ projectId: text, memoryJson: text, updatedAt: integer });

/** A project's reviewed skill or local knowledge library, as the host keeps it. */
export const agentLibraryView = v.object({ revision: integer, libraryJson: text });

/** One Markdown file read at a pinned commit. */
export const githubSkillSource = v.object({ sourceUrl: text, sourceRevision: text, rawUrl: text, content: text });

/** One turn's live-stream process as stored (its state document as text). */
export const liveStreamTurnRow = v.object({ projectId: text, turnId: text, threadId: text, stateJson: text, updatedAt: integer });

export const agentEventView = v.object({ eventId: text, eventJson: text });

export const contextSourceView = v.object({ sourceId: text, sourceJson: text });

export const contextSnapshotView = v.object({ snapshotJson: text });

export const pendingActionView = v.object({ actionJson: text });

export const authorizationGrantView = v.object({ grantJson: text });

export const authorizationUsageView = v.object({ usageJson: text });

export const externalReceiptView = v.object({ receiptJson: text });

export const agentAnswers = {
  load_agent_main_brain_session: v.nullable(mainBrainSessionView),
  save_agent_main_brain_session: mainBrainSessionView,
  load_agent_project_memory: v.nullable(agentProjectMemoryView),
  save_agent_project_memory: agentProjectMemoryView,
  compare_and_save_agent_project_memory: v.boolean(),
  save_agent_turn_thread_vnext: agentThreadView,
  upsert_live_stream_turns: v.unknown(),
  load_agent_reviewed_skill_library_vnext: v.nullable(agentLibraryView),
  save_agent_reviewed_skill_library_vnext: agentLibraryView,
  fetch_github_skill_source: githubSkillSource,
  load_agent_local_knowledge_library_vnext: v.nullable(agentLibraryView),
  save_agent_local_knowledge_library_vnext: agentLibraryView,
  load_live_stream_turns: v.array(liveStreamTurnRow),
  delete_live_stream_turns: v.unknown(),
  load_agent_turn_thread_vnext: v.nullable(agentThreadView),
  list_agent_turn_threads_vnext: v.array(agentThreadView),
  delete_agent_turn_thread_vnext: v.unknown(),
  save_agent_turn_event_vnext: v.unknown(),
  list_agent_turn_events_vnext: v.array(agentEventView),
  save_agent_thread_context_source_vnext: v.unknown(),
  list_agent_thread_context_sources_vnext: v.array(contextSourceView),
  load_agent_thread_context_snapshot_vnext: v.nullable(contextSnapshotView),
  compare_and_save_agent_thread_context_snapshot_vnext: v.boolean(),
  save_agent_pending_action_vnext: v.unknown(),
  load_agent_pending_action_vnext: v.nullable(pendingActionView),
  list_agent_pending_actions_vnext: v.array(pendingActionView),
  resolve_agent_pending_action_vnext: v.nullable(pendingActionView),
  save_authorization_grant_v1: v.unknown(),
  list_authorization_grants_v1: v.array(authorizationGrantView),
  list_project_authorization_grants_v1: v.array(authorizationGrantView),
  revoke_authorization_grant_v1: v.nullable(authorizationGrantView),
  save_authorization_usage_v1: v.unknown(),
  list_authorization_usages_v1: v.array(authorizationUsageView),
  list_project_authorization_usages_v1: v.array(authorizationUsageView),
  save_agent_external_receipt_vnext: v.unknown(),
  list_agent_external_receipts_vnext: v.array(externalReceiptView),
  list_delivered_agent_external_receipts_vnext: v.array(externalReceiptView),
  mark_agent_external_receipt_delivered_vnext: v.boolean(),
} as const;
