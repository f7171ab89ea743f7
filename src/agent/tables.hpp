// The agent tables of projects.db: ensuring them, the connection every agent
// record command works on, the shared thread check, and the removal of one
// project's rows when the project itself goes.
#pragma once

#include <string>
#include <string_view>

#include "core/sqlite.hpp"

namespace vz {

inline constexpr std::string_view kAgentSchemaVersionKey = "zezaze_agent_schema";
inline constexpr std::string_view kAgentSchemaVersionValue = "14";

// Creates what is missing and stamps the version; the stamp is written only
// when it is not already "14", so readers take no write lock. SCHEMA on failure.
[[nodiscard]] Status ensure_agent_schema(Db& db);

// This thread's kept projects.db connection (core/kept_connections.hpp), with
// the agent's connection settings (mapped reads) applied once.
[[nodiscard]] Result<Db*> kept_agent_connection();

// The same with the agent schema ensured. An opener failure keeps its own
// text; a schema failure is the SCHEMA text. The pointer is valid until this
// thread's next open.
[[nodiscard]] Result<Db*> open_agent_record_store();

// THREAD_SCOPE "record belongs to a missing VNext thread" unless the thread
// exists in the project; a database failure is SAVE.
[[nodiscard]] Status ensure_thread_exists(Db& db, const std::string& project_id, const std::string& thread_id);

// The tables holding rows keyed by project_id, in the order they are emptied.
inline constexpr const char* kAgentProjectTables[] = {
    "agent_vnext_external_receipts",        "agent_vnext_pending_actions",
    "agent_vnext_main_brain_sessions",      "agent_vnext_thread_context_snapshots",
    "agent_vnext_thread_context_sources",   "agent_vnext_turn_events",
    "agent_brain_events",                   "agent_brain_runs",
    "agent_vnext_reviewed_skill_libraries", "agent_vnext_local_knowledge_libraries",
    "agent_project_memory",                 "agent_vnext_authorization_grants",
    "agent_vnext_authorization_usages",     "agent_vnext_threads",
};

// Deletes the project's rows from those tables inside the caller's transaction,
// if any. A table missing from the file holds no rows and is skipped. DELETE on failure.
[[nodiscard]] Status delete_project_agent_rows(Db& db, const std::string& project_id);

}  // namespace vz
