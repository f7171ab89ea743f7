/*
 * Removes one project's rows from the agent tables and creates the table for live-stream turns on
 * demand. The deletion walks the header's table list and, for each table that exists, runs the
 * statement at the same index here, which ties the two lists together by position. No state is
 * kept between calls; everything happens on the database handle passed in.
 */
#include "agent/project_rows.hpp"

#include "agent/schema.hpp"

namespace vz {
namespace {

// One fixed statement per table (the names are constants, never values).
constexpr const char* kDeleteStatements[] = {
    "DELETE FROM agent_vnext_external_receipts WHERE project_id = ?1",
    "DELETE FROM agent_vnext_pending_actions WHERE project_id = ?1",
    "DELETE FROM agent_vnext_main_brain_sessions WHERE project_id = ?1",
    "DELETE FROM agent_vnext_thread_context_snapshots WHERE project_id = ?1",
    "DELETE FROM agent_vnext_thread_context_sources WHERE project_id = ?1",
    "DELETE FROM agent_vnext_turn_events WHERE project_id = ?1",
    "DELETE FROM agent_brain_events WHERE project_id = ?1",
    "DELETE FROM agent_brain_runs WHERE project_id = ?1",
    "DELETE FROM agent_vnext_reviewed_skill_libraries WHERE project_id = ?1",
    "DELETE FROM agent_vnext_local_knowledge_libraries WHERE project_id = ?1",
    "DELETE FROM agent_project_memory WHERE project_id = ?1",
    "DELETE FROM agent_vnext_threads WHERE project_id = ?1",
};
// Catches a table added to only one list. It compares lengths, not names, so the order of both
// lists still has to be matched by hand.
static_assert(std::size(kDeleteStatements) == std::size(kAgentProjectTables));

}  // namespace

Status delete_project_agent_rows(Db& db, const std::string& project_id) {
  for (size_t i = 0; i < std::size(kAgentProjectTables); ++i) {
    auto present = db.table_exists(kAgentProjectTables[i]);
    if (!present) return fail(agent_persistence_error("DELETE", present.error()));
    // Deleting from a missing table would be an SQL error, and that would end the whole removal.
    if (!*present) continue;
    // Rows deleted by earlier rounds are not restored here when a later one fails; undoing them
    // takes a rollback by the caller.
    if (auto s = db.execute(kDeleteStatements[i], project_id); !s) {
      return fail(agent_persistence_error("DELETE", s.error()));
    }
  }
  return ok();
}

Status ensure_live_stream_turns_table(Db& db) {
  // Both statements use IF NOT EXISTS, so repeated calls are harmless. The primary key allows one
  // row for each turn of a project.
  if (auto s = db.exec("CREATE TABLE IF NOT EXISTS live_stream_turns ("
                       "project_id TEXT NOT NULL, "
                       "turn_id TEXT NOT NULL, "
                       "thread_id TEXT NOT NULL, "
                       "state_json TEXT NOT NULL, "
                       "updated_at INTEGER NOT NULL, "
                       "PRIMARY KEY(project_id, turn_id)); "
                       "CREATE INDEX IF NOT EXISTS idx_live_stream_turns_project_updated "
                       "ON live_stream_turns(project_id, updated_at DESC);");
      !s) {
    return fail("Failed to ensure live_stream_turns table: " + s.error());
  }
  return ok();
}

}  // namespace vz
