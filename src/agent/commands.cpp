// Bindings of the agent commands: argument keys and kinds, in the order each
// command reads them. Payloads decode as objects or as arrays in field order.
#include "agent/commands.hpp"

#include "agent/live_stream.hpp"
#include "agent/records.hpp"
#include "agent/skill_source.hpp"

namespace vz {
namespace {

using Text = std::string;
using OptionalInt = std::optional<int64_t>;

// Gives the fetch the shape of a command. The fetch function takes its settings as a third
// argument; they are filled in here on each call, so the arguments a caller can send are only the
// URL and the revision.
Result<GithubSkillSource> fetch_skill_source_command(const std::string& source_url, const std::string& source_revision) {
  return fetch_github_skill_source(source_url, source_revision, skill_source_settings());
}

}  // namespace

// Builds the table that ties each command name to its handler and to the arguments the handler
// takes. The vector is made anew on each call and returned by value. A handler becomes a command
// through its row here, so a new one needs both the function and a row. The string in the first
// place is the name callers use, and renaming the C++ function alone does not change it.
std::vector<CommandRow> agent_commands() {
  // The arg entries stand in the order of the handler's parameters, and each gives a type and the
  // key to read. Many handlers take several strings in a row: load_agent_brain_run reads
  // projectId, threadId and assignmentId, all as Text. Swapping two of those keys would still
  // compile, and the handler would then search with the ids in the wrong places. OptionalInt marks
  // the numbers that may be absent, limit and expectedUpdatedAt, while updatedAt is a plain
  // int64_t. Only the skill source fetch is registered with async; the rows before it use plain.
  return {
      // Pending actions, receipts, grants and usages.
      plain("save_agent_pending_action_vnext", save_agent_pending_action_vnext,
            arg<SaveAgentPendingActionVNextPayload>("payload")),
      plain("load_agent_pending_action_vnext", load_agent_pending_action_vnext, arg<Text>("projectId"),
            arg<Text>("threadId"), arg<Text>("actionId")),
      plain("list_agent_pending_actions_vnext", list_agent_pending_actions_vnext, arg<Text>("projectId"),
            arg<Text>("threadId")),
      plain("resolve_agent_pending_action_vnext", resolve_agent_pending_action_vnext,
            arg<ResolveAgentPendingActionVNextPayload>("payload")),
      plain("save_agent_external_receipt_vnext", save_agent_external_receipt_vnext,
            arg<SaveAgentExternalReceiptVNextPayload>("payload")),
      plain("list_agent_external_receipts_vnext", list_agent_external_receipts_vnext, arg<Text>("projectId"),
            arg<Text>("threadId")),
      plain("list_delivered_agent_external_receipts_vnext", list_delivered_agent_external_receipts_vnext,
            arg<Text>("projectId"), arg<Text>("threadId")),
      plain("mark_agent_external_receipt_delivered_vnext", mark_agent_external_receipt_delivered_vnext,
            arg<MarkAgentExternalReceiptDeliveredVNextPayload>("payload")),
      plain("save_authorization_grant_v1", save_authorization_grant_v1, arg<SaveAuthorizationGrantV1Payload>("payload")),
      plain("list_authorization_grants_v1", list_authorization_grants_v1, arg<Text>("projectId"), arg<Text>("threadId")),
      plain("list_project_authorization_grants_v1", list_project_authorization_grants_v1, arg<Text>("projectId")),
      plain("revoke_authorization_grant_v1", revoke_authorization_grant_v1,
            arg<RevokeAuthorizationGrantV1Payload>("payload")),
      plain("save_authorization_usage_v1", save_authorization_usage_v1, arg<SaveAuthorizationUsageV1Payload>("payload")),
      plain("list_authorization_usages_v1", list_authorization_usages_v1, arg<Text>("projectId"), arg<Text>("threadId")),
      plain("list_project_authorization_usages_v1", list_project_authorization_usages_v1, arg<Text>("projectId")),

      // Threads, events, sessions, context, memory, libraries.
      plain("load_agent_turn_thread_vnext", load_agent_turn_thread_vnext, arg<Text>("projectId"), arg<Text>("threadId")),
      plain("save_agent_turn_thread_vnext", save_agent_turn_thread_vnext, arg<SaveAgentTurnThreadVNextPayload>("payload")),
      plain("list_agent_turn_threads_vnext", list_agent_turn_threads_vnext, arg<Text>("projectId"),
            arg<OptionalInt>("limit")),
      plain("delete_agent_turn_thread_vnext", delete_agent_turn_thread_vnext,
            arg<DeleteAgentTurnThreadVNextPayload>("payload")),
      plain("save_agent_turn_event_vnext", save_agent_turn_event_vnext, arg<SaveAgentTurnEventVNextPayload>("payload")),
      plain("list_agent_turn_events_vnext", list_agent_turn_events_vnext, arg<Text>("projectId"), arg<Text>("threadId")),
      plain("save_agent_main_brain_session", save_agent_main_brain_session,
            arg<SaveAgentMainBrainSessionPayload>("payload")),
      plain("load_agent_main_brain_session", load_agent_main_brain_session, arg<Text>("projectId"),
            arg<Text>("threadId")),
      plain("save_agent_thread_context_source_vnext", save_agent_thread_context_source_vnext,
            arg<SaveAgentThreadContextSourceVNextPayload>("payload")),
      plain("list_agent_thread_context_sources_vnext", list_agent_thread_context_sources_vnext, arg<Text>("projectId"),
            arg<Text>("threadId")),
      plain("load_agent_thread_context_snapshot_vnext", load_agent_thread_context_snapshot_vnext,
            arg<Text>("projectId"), arg<Text>("threadId")),
      plain("compare_and_save_agent_thread_context_snapshot_vnext", compare_and_save_agent_thread_context_snapshot_vnext,
            arg<SaveAgentThreadContextSnapshotVNextPayload>("payload")),
      plain("load_agent_project_memory", load_agent_project_memory, arg<Text>("projectId")),
      plain("save_agent_project_memory", save_agent_project_memory, arg<Text>("projectId"), arg<Text>("memoryJson"),
            arg<int64_t>("updatedAt")),
      plain("compare_and_save_agent_project_memory", compare_and_save_agent_project_memory, arg<Text>("projectId"),
            arg<Text>("memoryJson"), arg<OptionalInt>("expectedUpdatedAt"), arg<int64_t>("updatedAt")),
      plain("load_agent_reviewed_skill_library_vnext", load_agent_reviewed_skill_library_vnext, arg<Text>("projectId")),
      plain("save_agent_reviewed_skill_library_vnext", save_agent_reviewed_skill_library_vnext,
            arg<SaveAgentReviewedSkillLibraryVNextPayload>("payload")),
      plain("load_agent_local_knowledge_library_vnext", load_agent_local_knowledge_library_vnext, arg<Text>("projectId")),
      plain("save_agent_local_knowledge_library_vnext", save_agent_local_knowledge_library_vnext,
            arg<SaveAgentLocalKnowledgeLibraryVNextPayload>("payload")),
      plain("upsert_live_stream_turns", upsert_live_stream_turns, arg<std::vector<LiveStreamTurnRow>>("rows")),
      plain("load_live_stream_turns", load_live_stream_turns, arg<Text>("projectId")),
      plain("delete_live_stream_turns", delete_live_stream_turns, arg<Text>("projectId"),
            arg<std::vector<Text>>("turnIds")),

      // Brain runs and events, maturity evidence: part of the surface, no page caller.
      plain("load_agent_brain_run", load_agent_brain_run, arg<Text>("projectId"), arg<Text>("threadId"),
            arg<Text>("assignmentId")),
      plain("save_agent_brain_run", save_agent_brain_run, arg<SaveAgentBrainRunPayload>("payload")),
      plain("list_agent_brain_runs", list_agent_brain_runs, arg<Text>("projectId"), arg<Text>("threadId")),
      plain("save_agent_brain_event", save_agent_brain_event, arg<SaveAgentBrainEventPayload>("payload")),
      plain("list_agent_brain_events", list_agent_brain_events, arg<Text>("projectId"), arg<Text>("threadId")),
      plain("save_agent_maturity_incident_vnext", save_agent_maturity_incident_vnext,
            arg<SaveAgentMaturityIncidentVNextPayload>("payload")),
      plain("list_agent_maturity_incidents_vnext", list_agent_maturity_incidents_vnext, arg<Text>("runId")),
      plain("save_agent_maturity_candidate_day_vnext", save_agent_maturity_candidate_day_vnext,
            arg<SaveAgentMaturityCandidateDayVNextPayload>("payload")),
      plain("list_agent_maturity_candidate_days_vnext", list_agent_maturity_candidate_days_vnext, arg<Text>("runId")),

      async("fetch_github_skill_source", fetch_skill_source_command, arg<Text>("sourceUrl"),
            arg<Text>("sourceRevision")),
  };
}

}  // namespace vz
