// A project's rows in the agent tables and the live-stream turns, as the
// project removals delete them. Only the agent tables present in the file are
// touched: a table that was never created holds no rows of the project.
#pragma once

#include <string>

#include "core/sqlite.hpp"

namespace vz {

// The agent tables keyed by project_id, in the order their rows are deleted.
inline constexpr const char* kAgentProjectTables[] = {
    "agent_vnext_external_receipts",      "agent_vnext_pending_actions",
    "agent_vnext_main_brain_sessions",    "agent_vnext_thread_context_snapshots",
    "agent_vnext_thread_context_sources", "agent_vnext_turn_events",
    "agent_brain_events",                 "agent_brain_runs",
    "agent_vnext_reviewed_skill_libraries", "agent_vnext_local_knowledge_libraries",
    "agent_project_memory",               "agent_vnext_threads",
};

// Begins no transaction: inside the caller's transaction its deletions belong to
// it. Stops at the first failure with "[AGENT_PERSISTENCE_DELETE] {error}".
[[nodiscard]] Status delete_project_agent_rows(Db& db, const std::string& project_id);

// Creates live_stream_turns and its index when missing;
// "Failed to ensure live_stream_turns table: {error}" on failure.
[[nodiscard]] Status ensure_live_stream_turns_table(Db& db);

}  // namespace vz
