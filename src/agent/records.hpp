// The agent record command bodies over the agent tables of projects.db and
// the views they answer. Every body checks its whole payload first (the
// maturity bodies excepted), then opens its own connection; every failure is
// one "[AGENT_PERSISTENCE_<CODE>] <message>" text, or the opener's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "agent/payloads.hpp"
#include "core/codec.hpp"

namespace vz {

// The # operator turns the argument into a literal, so VZ_VIEW(AgentThreadView) gives kName the
// text "AgentThreadView". Renaming a struct together with its macro line therefore changes that
// string as well. The macro is undefined after the last view and does not leak into files that
// include this header.
#define VZ_VIEW(NAME) static constexpr std::string_view kName = #NAME

// The document is held as text, not as a parsed tree, with the revision beside it so that a caller
// can read the number without parsing the JSON.
struct AgentThreadView {
  VZ_VIEW(AgentThreadView);
  int64_t revision = 0;
  std::string thread_json;
  // Pairs each outward key with a member pointer. The camelCase keys are written by hand, so
  // renaming a C++ member leaves its key alone, and a new member stays out of the tuple until it
  // is added here.
  static constexpr auto fields() {
    return std::tuple{field("revision", &AgentThreadView::revision), field("threadJson", &AgentThreadView::thread_json)};
  }
};

// Used by both the turn event list and the brain event list. Nothing in the view says which of the
// two an event came from.
struct AgentEventView {
  VZ_VIEW(AgentEventView);
  std::string event_id, event_json;
  static constexpr auto fields() {
    return std::tuple{field("eventId", &AgentEventView::event_id), field("eventJson", &AgentEventView::event_json)};
  }
};

// The revision is what a caller hands back as expected_revision on its next save. A new session is
// answered with 0, and a save that expects 0 then answers 1. The load and save bodies fill this
// struct by position, so the member order must not change without them.
struct MainBrainSessionView {
  VZ_VIEW(MainBrainSessionView);
  int64_t revision = 0;
  std::string session_json;
  static constexpr auto fields() {
    return std::tuple{field("revision", &MainBrainSessionView::revision),
                      field("sessionJson", &MainBrainSessionView::session_json)};
  }
};

// Filled by position from the id and source_json columns. Both members are strings, so swapping
// them would still compile and would silently exchange the two values.
struct ContextSourceView {
  VZ_VIEW(ContextSourceView);
  std::string source_id, source_json;
  static constexpr auto fields() {
    return std::tuple{field("sourceId", &ContextSourceView::source_id),
                      field("sourceJson", &ContextSourceView::source_json)};
  }
};

// Has no version member of its own. The number to expect on the next compare-and-save is the
// "version" field inside the JSON, which the save keeps equal to the version column.
struct ContextSnapshotView {
  VZ_VIEW(ContextSnapshotView);
  std::string snapshot_json;
  static constexpr auto fields() { return std::tuple{field("snapshotJson", &ContextSnapshotView::snapshot_json)}; }
};

// There is no revision here. The compare-and-save for this memory takes an expected update time
// instead, of the same type as updated_at.
struct AgentProjectMemoryView {
  VZ_VIEW(AgentProjectMemoryView);
  std::string project_id, memory_json;
  int64_t updated_at = 0;
  static constexpr auto fields() {
    return std::tuple{field("projectId", &AgentProjectMemoryView::project_id),
                      field("memoryJson", &AgentProjectMemoryView::memory_json),
                      field("updatedAt", &AgentProjectMemoryView::updated_at)};
  }
};

// Four members are plain int64_t values, in two neighbouring pairs. Positional initialisation
// would accept revision and contract_version, or the two times, in the wrong order without a
// compiler error.
struct AgentBrainRunView {
  VZ_VIEW(AgentBrainRunView);
  std::string assignment_id;
  int64_t revision = 0;
  int64_t contract_version = 0;
  std::string assignment_json;
  // Optional, so a run without a conclusion stays distinct from one whose conclusion text is
  // present but empty.
  std::optional<std::string> conclusion_json;
  std::string runtime_json;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  static constexpr auto fields() {
    using V = AgentBrainRunView;
    return std::tuple{field("assignmentId", &V::assignment_id),     field("revision", &V::revision),
                      field("contractVersion", &V::contract_version), field("assignmentJson", &V::assignment_json),
                      field("conclusionJson", &V::conclusion_json),   field("runtimeJson", &V::runtime_json),
                      field("createdAt", &V::created_at),             field("updatedAt", &V::updated_at)};
  }
};

// Same shape as the other views that hold one JSON string, yet a type of its own, so a list of
// grants cannot be passed where a list of usages is expected.
struct AuthorizationGrantView {
  VZ_VIEW(AuthorizationGrantView);
  std::string grant_json;
  static constexpr auto fields() { return std::tuple{field("grantJson", &AuthorizationGrantView::grant_json)}; }
};

struct AuthorizationUsageView {
  VZ_VIEW(AuthorizationUsageView);
  std::string usage_json;
  static constexpr auto fields() { return std::tuple{field("usageJson", &AuthorizationUsageView::usage_json)}; }
};

struct PendingActionView {
  VZ_VIEW(PendingActionView);
  std::string action_json;
  static constexpr auto fields() { return std::tuple{field("actionJson", &PendingActionView::action_json)}; }
};

struct ExternalReceiptView {
  VZ_VIEW(ExternalReceiptView);
  std::string receipt_json;
  static constexpr auto fields() { return std::tuple{field("receiptJson", &ExternalReceiptView::receipt_json)}; }
};

// The id stands beside the document so that a caller can tell incidents apart without parsing each
// JSON text.
struct MaturityIncidentView {
  VZ_VIEW(MaturityIncidentView);
  std::string incident_id, incident_json;
  static constexpr auto fields() {
    return std::tuple{field("incidentId", &MaturityIncidentView::incident_id),
                      field("incidentJson", &MaturityIncidentView::incident_json)};
  }
};

// Identified by a record id and not by the day itself. Both members are strings, so their order
// matters wherever the view is filled by position.
struct CandidateDayView {
  VZ_VIEW(CandidateDayView);
  std::string record_id, day_json;
  static constexpr auto fields() {
    return std::tuple{field("recordId", &CandidateDayView::record_id), field("dayJson", &CandidateDayView::day_json)};
  }
};

// Shared by the reviewed skill library and the local knowledge library. The view does not say
// which one it holds, so the caller has to remember which function it asked.
struct AgentLibraryView {
  VZ_VIEW(AgentLibraryView);
  int64_t revision = 0;
  std::string library_json;
  static constexpr auto fields() {
    return std::tuple{field("revision", &AgentLibraryView::revision),
                      field("libraryJson", &AgentLibraryView::library_json)};
  }
};

#undef VZ_VIEW

// ---- threads and turn events ----
[[nodiscard]] Result<std::optional<AgentThreadView>> load_agent_turn_thread_vnext(const std::string& project_id,
                                                                                  const std::string& thread_id);
// Answers a view, revision included, whereas the event save below answers a bare Status.
[[nodiscard]] Result<AgentThreadView> save_agent_turn_thread_vnext(const SaveAgentTurnThreadVNextPayload& payload);
// The limit may be left out with std::nullopt. It is a signed number, so the type does not keep a
// negative value from reaching the body.
[[nodiscard]] Result<std::vector<AgentThreadView>> list_agent_turn_threads_vnext(const std::string& project_id,
                                                                                 std::optional<int64_t> limit);
[[nodiscard]] Status delete_agent_turn_thread_vnext(const DeleteAgentTurnThreadVNextPayload& payload);
[[nodiscard]] Status save_agent_turn_event_vnext(const SaveAgentTurnEventVNextPayload& payload);
[[nodiscard]] Result<std::vector<AgentEventView>> list_agent_turn_events_vnext(const std::string& project_id,
                                                                               const std::string& thread_id);

// ---- main-brain sessions, context sources and snapshots ----
[[nodiscard]] Result<std::optional<MainBrainSessionView>> load_agent_main_brain_session(const std::string& project_id,
                                                                                        const std::string& thread_id);
// Leave expected_revision out to create a session and pass the last seen revision to update it.
// Any other pairing with the stored state is a CONFLICT failure. The thread id is taken from the
// session JSON, not from a payload field.
[[nodiscard]] Result<MainBrainSessionView> save_agent_main_brain_session(const SaveAgentMainBrainSessionPayload& payload);
// Sources are bound to their id once. Saving the same id again with different content is refused,
// so changed evidence needs a new source id.
[[nodiscard]] Status save_agent_thread_context_source_vnext(const SaveAgentThreadContextSourceVNextPayload& payload);
// Rows come back by rising sequence, and sources that share a sequence are ordered by id.
[[nodiscard]] Result<std::vector<ContextSourceView>> list_agent_thread_context_sources_vnext(
    const std::string& project_id, const std::string& thread_id);
// An empty optional stands for a thread without a snapshot. The first save must then carry no
// expected version and a document whose version is 0.
[[nodiscard]] Result<std::optional<ContextSnapshotView>> load_agent_thread_context_snapshot_vnext(
    const std::string& project_id, const std::string& thread_id);
// True means stored, false means the expectation did not match and nothing was written. Testing
// the Result alone shows only that no error occurred, so a caller must also read the bool inside
// it.
[[nodiscard]] Result<bool> compare_and_save_agent_thread_context_snapshot_vnext(
    const SaveAgentThreadContextSnapshotVNextPayload& payload);

// ---- project memory ----
[[nodiscard]] Result<std::optional<AgentProjectMemoryView>> load_agent_project_memory(const std::string& project_id);
// Takes no expected time, so a caller that must not overwrite somebody else's change needs the
// compare form that follows.
[[nodiscard]] Status save_agent_project_memory(const std::string& project_id, const std::string& memory_json,
                                               int64_t updated_at);
// The two times sit side by side and a plain int64_t converts to the optional silently, so swapped
// arguments compile. The expected time comes first, the new one last.
[[nodiscard]] Result<bool> compare_and_save_agent_project_memory(const std::string& project_id,
                                                                 const std::string& memory_json,
                                                                 std::optional<int64_t> expected_updated_at,
                                                                 int64_t updated_at);

// ---- pending actions ----
[[nodiscard]] Status save_agent_pending_action_vnext(const SaveAgentPendingActionVNextPayload& payload);
// Three string ids in a row: project, thread, action. The compiler cannot catch a mix-up in their
// order.
[[nodiscard]] Result<std::optional<PendingActionView>> load_agent_pending_action_vnext(const std::string& project_id,
                                                                                       const std::string& thread_id,
                                                                                       const std::string& action_id);
[[nodiscard]] Result<std::vector<PendingActionView>> list_agent_pending_actions_vnext(const std::string& project_id,
                                                                                      const std::string& thread_id);
// The optional keeps having no action to answer apart from a failure.
[[nodiscard]] Result<std::optional<PendingActionView>> resolve_agent_pending_action_vnext(
    const ResolveAgentPendingActionVNextPayload& payload);

// ---- external receipts ----
[[nodiscard]] Status save_agent_external_receipt_vnext(const SaveAgentExternalReceiptVNextPayload& payload);
[[nodiscard]] Result<std::vector<ExternalReceiptView>> list_agent_external_receipts_vnext(const std::string& project_id,
                                                                                          const std::string& thread_id);
// Answers the same view type as the list above, and that view has no delivered member, so the
// caller must keep track of which list it asked for.
[[nodiscard]] Result<std::vector<ExternalReceiptView>> list_delivered_agent_external_receipts_vnext(
    const std::string& project_id, const std::string& thread_id);
// Carries two layers, an error or a bool, and both have to be looked at.
[[nodiscard]] Result<bool> mark_agent_external_receipt_delivered_vnext(
    const MarkAgentExternalReceiptDeliveredVNextPayload& payload);

// ---- authorisation grants and usages ----
[[nodiscard]] Status save_authorization_grant_v1(const SaveAuthorizationGrantV1Payload& payload);
[[nodiscard]] Result<std::vector<AuthorizationGrantView>> list_authorization_grants_v1(const std::string& project_id,
                                                                                       const std::string& thread_id);
// Takes no thread id, and the view has no member for one, so anything about the thread has to come
// from the grant JSON.
[[nodiscard]] Result<std::vector<AuthorizationGrantView>> list_project_authorization_grants_v1(
    const std::string& project_id);
[[nodiscard]] Result<std::optional<AuthorizationGrantView>> revoke_authorization_grant_v1(
    const RevokeAuthorizationGrantV1Payload& payload);
[[nodiscard]] Status save_authorization_usage_v1(const SaveAuthorizationUsageV1Payload& payload);
[[nodiscard]] Result<std::vector<AuthorizationUsageView>> list_authorization_usages_v1(const std::string& project_id,
                                                                                       const std::string& thread_id);
// The project-wide counterpart of the list above, with the thread left out of the arguments and of
// the view.
[[nodiscard]] Result<std::vector<AuthorizationUsageView>> list_project_authorization_usages_v1(
    const std::string& project_id);

// ---- brain runs and events ----
[[nodiscard]] Result<std::optional<AgentBrainRunView>> load_agent_brain_run(const std::string& project_id,
                                                                            const std::string& thread_id,
                                                                            const std::string& assignment_id);
// Answers a bare integer and no view, unlike the session and library saves, so a caller that wants
// the stored texts has to load the run.
[[nodiscard]] Result<int64_t> save_agent_brain_run(const SaveAgentBrainRunPayload& payload);
[[nodiscard]] Result<std::vector<AgentBrainRunView>> list_agent_brain_runs(const std::string& project_id,
                                                                           const std::string& thread_id);
[[nodiscard]] Status save_agent_brain_event(const SaveAgentBrainEventPayload& payload);
[[nodiscard]] Result<std::vector<AgentEventView>> list_agent_brain_events(const std::string& project_id,
                                                                          const std::string& thread_id);

// ---- maturity evidence ----
[[nodiscard]] Status save_agent_maturity_incident_vnext(const SaveAgentMaturityIncidentVNextPayload& payload);
// Selected by run id alone. No project or thread id is passed, unlike the other lists in this
// header.
[[nodiscard]] Result<std::vector<MaturityIncidentView>> list_agent_maturity_incidents_vnext(const std::string& run_id);
[[nodiscard]] Status save_agent_maturity_candidate_day_vnext(const SaveAgentMaturityCandidateDayVNextPayload& payload);
[[nodiscard]] Result<std::vector<CandidateDayView>> list_agent_maturity_candidate_days_vnext(const std::string& run_id);

// ---- reviewed skill and local knowledge libraries ----
[[nodiscard]] Result<std::optional<AgentLibraryView>> load_agent_reviewed_skill_library_vnext(
    const std::string& project_id);
[[nodiscard]] Result<AgentLibraryView> save_agent_reviewed_skill_library_vnext(
    const SaveAgentReviewedSkillLibraryVNextPayload& payload);
[[nodiscard]] Result<std::optional<AgentLibraryView>> load_agent_local_knowledge_library_vnext(
    const std::string& project_id);
// Same view type as the skill library save but a different payload type, so the compiler does
// catch a payload sent to the wrong library.
[[nodiscard]] Result<AgentLibraryView> save_agent_local_knowledge_library_vnext(
    const SaveAgentLocalKnowledgeLibraryVNextPayload& payload);

}  // namespace vz
