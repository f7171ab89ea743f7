// Agent table schema, the record store connection and project row removal.
#include "agent/tables.hpp"

#include <iterator>

#include "agent/record_errors.hpp"
#include "core/kept_connections.hpp"
#include "storage/projects_db.hpp"

namespace vz {
namespace {

// One batch, no transaction of its own: tables in their fixed order, then the indexes.
constexpr std::string_view kAgentSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS agent_persistence_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS agent_brain_runs (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, thread_id TEXT NOT NULL,
  turn_id TEXT NOT NULL, brain_id TEXT NOT NULL, brain_role TEXT NOT NULL, contract_version INTEGER NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0, assignment_json TEXT NOT NULL, conclusion_json TEXT, runtime_json TEXT NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_brain_events (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, thread_id TEXT NOT NULL,
  turn_id TEXT NOT NULL, assignment_id TEXT NOT NULL, brain_id TEXT NOT NULL, brain_role TEXT NOT NULL,
  contract_version INTEGER NOT NULL, event_kind TEXT NOT NULL, event_json TEXT NOT NULL, occurred_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_turn_events (id TEXT PRIMARY KEY, project_id TEXT NOT NULL,
  thread_id TEXT NOT NULL, turn_id TEXT NOT NULL, event_kind TEXT NOT NULL, event_json TEXT NOT NULL,
  occurred_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_threads (id TEXT PRIMARY KEY, project_id TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0, thread_json TEXT NOT NULL, created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_main_brain_sessions (project_id TEXT NOT NULL, thread_id TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0, session_json TEXT NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY (project_id, thread_id));
CREATE TABLE IF NOT EXISTS agent_vnext_reviewed_skill_libraries (project_id TEXT PRIMARY KEY,
  revision INTEGER NOT NULL DEFAULT 0, library_json TEXT NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_local_knowledge_libraries (project_id TEXT PRIMARY KEY,
  revision INTEGER NOT NULL DEFAULT 0, library_json TEXT NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_maturity_candidate_days (record_id TEXT PRIMARY KEY, run_id TEXT NOT NULL,
  started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, day_json TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_maturity_incidents (incident_id TEXT PRIMARY KEY, run_id TEXT NOT NULL,
  occurred_at INTEGER NOT NULL, source_evidence_id TEXT NOT NULL, incident_json TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_thread_context_sources (id TEXT PRIMARY KEY, project_id TEXT NOT NULL,
  thread_id TEXT NOT NULL, sequence INTEGER NOT NULL, source_json TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_thread_context_snapshots (project_id TEXT NOT NULL, thread_id TEXT NOT NULL,
  version INTEGER NOT NULL, status TEXT NOT NULL, snapshot_json TEXT NOT NULL, committed_at INTEGER NOT NULL,
  PRIMARY KEY (project_id, thread_id));
CREATE TABLE IF NOT EXISTS agent_vnext_pending_actions (action_id TEXT PRIMARY KEY, project_id TEXT NOT NULL,
  thread_id TEXT NOT NULL, status TEXT NOT NULL, action_json TEXT NOT NULL, created_at INTEGER NOT NULL,
  resolved_at INTEGER);
CREATE TABLE IF NOT EXISTS agent_vnext_external_receipts (receipt_id TEXT PRIMARY KEY, project_id TEXT NOT NULL,
  thread_id TEXT NOT NULL, action_id TEXT NOT NULL, provider_status TEXT NOT NULL, receipt_json TEXT NOT NULL,
  observed_at INTEGER NOT NULL, delivered_at INTEGER);
CREATE TABLE IF NOT EXISTS agent_vnext_authorization_grants (grant_id TEXT PRIMARY KEY, project_id TEXT NOT NULL,
  thread_id TEXT NOT NULL, revoked_at INTEGER, issued_at INTEGER NOT NULL, grant_json TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS agent_vnext_authorization_usages (usage_id TEXT PRIMARY KEY, project_id TEXT NOT NULL,
  thread_id TEXT NOT NULL, grant_id TEXT NOT NULL, action_id TEXT NOT NULL, provider_task_id TEXT NOT NULL,
  recorded_at INTEGER NOT NULL, usage_json TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS agent_project_memory (project_id TEXT PRIMARY KEY, memory_json TEXT NOT NULL DEFAULT '[]',
  updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_agent_brain_runs_project_thread_updated
  ON agent_brain_runs(project_id, thread_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_agent_brain_events_project_thread_occurred
  ON agent_brain_events(project_id, thread_id, occurred_at, id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_turn_events_project_thread_occurred
  ON agent_vnext_turn_events(project_id, thread_id, occurred_at, id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_threads_project_updated
  ON agent_vnext_threads(project_id, updated_at DESC, id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_main_brain_sessions_updated
  ON agent_vnext_main_brain_sessions(project_id, updated_at DESC, thread_id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_reviewed_skill_libraries_updated
  ON agent_vnext_reviewed_skill_libraries(updated_at DESC, project_id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_local_knowledge_libraries_updated
  ON agent_vnext_local_knowledge_libraries(updated_at DESC, project_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_agent_vnext_maturity_candidate_run_start
  ON agent_vnext_maturity_candidate_days(run_id, started_at);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_maturity_candidate_run_time
  ON agent_vnext_maturity_candidate_days(run_id, started_at, record_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_agent_vnext_maturity_incident_run_source
  ON agent_vnext_maturity_incidents(run_id, source_evidence_id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_maturity_incident_run_time
  ON agent_vnext_maturity_incidents(run_id, occurred_at, incident_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_agent_vnext_context_sources_project_thread_sequence
  ON agent_vnext_thread_context_sources(project_id, thread_id, sequence);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_context_sources_project_thread_created
  ON agent_vnext_thread_context_sources(project_id, thread_id, created_at, id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_pending_actions_project_thread_status
  ON agent_vnext_pending_actions(project_id, thread_id, status, created_at, action_id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_external_receipts_project_thread_delivery
  ON agent_vnext_external_receipts(project_id, thread_id, delivered_at, observed_at, receipt_id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_authorization_grants_project_thread_issued
  ON agent_vnext_authorization_grants(project_id, thread_id, issued_at DESC, grant_id);
CREATE INDEX IF NOT EXISTS idx_agent_vnext_authorization_usages_project_thread_recorded
  ON agent_vnext_authorization_usages(project_id, thread_id, recorded_at DESC, usage_id);
)sql";

// One fixed statement per table of kAgentProjectTables (names are constants, never values).
constexpr const char* kDeleteProjectRows[] = {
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
    "DELETE FROM agent_vnext_authorization_grants WHERE project_id = ?1",
    "DELETE FROM agent_vnext_authorization_usages WHERE project_id = ?1",
    "DELETE FROM agent_vnext_threads WHERE project_id = ?1",
};
// Both arrays hold fourteen entries: of the seventeen tables in the batch, the metadata table and
// the two maturity tables have no project_id and so appear in neither. The assert compares only
// the lengths. delete_project_agent_rows pairs the arrays by index, so a new table has to go at
// the same position in each; a swapped pair would still compile, and the existence check would
// then test one table while the statement emptied another.
static_assert(std::size(kDeleteProjectRows) == std::size(kAgentProjectTables));

// Every table and index the batch creates; when all exist and the version is
// current, the step is one read instead of thirty-four statements.
constexpr const char* kAgentSchemaObjects[] = {
    "agent_persistence_metadata", "agent_brain_runs", "agent_brain_events", "agent_vnext_turn_events",
    "agent_vnext_threads", "agent_vnext_main_brain_sessions", "agent_vnext_reviewed_skill_libraries",
    "agent_vnext_local_knowledge_libraries", "agent_vnext_maturity_candidate_days", "agent_vnext_maturity_incidents",
    "agent_vnext_thread_context_sources", "agent_vnext_thread_context_snapshots", "agent_vnext_pending_actions",
    "agent_vnext_external_receipts", "agent_vnext_authorization_grants", "agent_vnext_authorization_usages",
    "agent_project_memory", "idx_agent_brain_runs_project_thread_updated",
    "idx_agent_brain_events_project_thread_occurred", "idx_agent_vnext_turn_events_project_thread_occurred",
    "idx_agent_vnext_threads_project_updated", "idx_agent_vnext_main_brain_sessions_updated",
    "idx_agent_vnext_reviewed_skill_libraries_updated", "idx_agent_vnext_local_knowledge_libraries_updated",
    "idx_agent_vnext_maturity_candidate_run_start", "idx_agent_vnext_maturity_candidate_run_time",
    "idx_agent_vnext_maturity_incident_run_source", "idx_agent_vnext_maturity_incident_run_time",
    "idx_agent_vnext_context_sources_project_thread_sequence", "idx_agent_vnext_context_sources_project_thread_created",
    "idx_agent_vnext_pending_actions_project_thread_status", "idx_agent_vnext_external_receipts_project_thread_delivery",
    "idx_agent_vnext_authorization_grants_project_thread_issued",
    "idx_agent_vnext_authorization_usages_project_thread_recorded",
};

// Joins the object names into one quoted list, so the check and kAgentSchemaObjects cannot drift
// apart. The text is built on the first call and kept for the life of the process; initialization
// of a function-local static is thread-safe, so connections on several threads can share it.
const std::string& completeness_query() {
  static const std::string sql = [] {
    std::string names;
    // The first name gets a plain opening quote and later ones a comma before it, giving
    // 'agent_persistence_metadata','agent_brain_runs' and so on. The names go in unescaped, which
    // holds as long as the entries are constants without a quote in them.
    for (const char* name : kAgentSchemaObjects) names += std::string(names.empty() ? "'" : ",'") + name + "'";
    // Two scalar subqueries in a SELECT without FROM give exactly one row: the count of objects
    // found, and the stored version or NULL when the key has no row. On a new file the second
    // subquery names a table that does not exist yet, so preparing the statement fails instead of
    // returning a row.
    return "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + names +
           ")), (SELECT value FROM agent_persistence_metadata WHERE key = ?1)";
  }();
  // Returning a reference is valid because the string is static and is not changed after it is
  // built.
  return sql;
}

// False whenever anything is missing or cannot be read: the batch then runs and reports.
bool schema_is_complete(Db& db) {
  // Objects are matched by name alone; their columns are not compared. A table or index added to
  // the batch must also be listed in kAgentSchemaObjects, or a file that has the others and the
  // current version counts as complete and the batch that would create it is skipped. A listed
  // name that the batch does not create would keep the count short and run the batch on each call.
  auto stmt = db.query(completeness_query(), kAgentSchemaVersionKey);
  // This is the usual way out for a new file, where the metadata table is missing. The error is
  // dropped here because ensure_agent_schema then runs the batch, which creates that table.
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  // Tables and indexes share one namespace in SQLite, so the count reaches 34 only when each
  // listed name exists; with one index dropped it is 33 and the answer is false. The type test
  // comes before the text comparison because the second column is NULL when the version key has no
  // row.
  return stmt->column_int64(0) == static_cast<int64_t>(std::size(kAgentSchemaObjects)) &&
         stmt->column_type(1) == ColumnType::Text && stmt->column_text(1) == kAgentSchemaVersionValue;
}

// Asked after the batch has run, when the metadata table must exist. Unlike schema_is_complete it
// passes database errors up, since at this point a failed read is a real failure and not a sign of
// a new file.
Result<bool> version_is_current(Db& db) {
  auto stmt = db.query("SELECT value FROM agent_persistence_metadata WHERE key = ?1", kAgentSchemaVersionKey);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No row, a value that is not text and a different version all give false, and each leads the
  // caller to write the stamp.
  return *row && stmt->column_type(0) == ColumnType::Text && stmt->column_text(0) == kAgentSchemaVersionValue;
}

// Applied once to each kept connection: mapped pages spare a copy and an allocation per page read.
// Pages still in the write-ahead log are read from it, not mapped: a cache of 8 MiB keeps a large
// session's pages between its saves (the default 2 MiB held none of a 2 MiB session, so each save
// read the old row's chain back page by page to free it).
Status tune_agent_connection(Db& db) {
  (void)db.exec("PRAGMA mmap_size=268435456");
  (void)db.exec("PRAGMA cache_size=-8192");
  // The results of both settings are discarded, so a refused one costs speed but does not stop the
  // connection from being used. The mapping limit is 268435456 bytes, or 256 MiB; a negative
  // cache_size counts KiB, so -8192 is the 8 MiB named above.
  return ok();
}

}  // namespace

// Goes from the cheapest step to the dearest: one read when all is in place, then the batch, then
// a second read of the version, and a write of the stamp only if that read calls for it. It opens
// no transaction, so inside a caller's transaction its changes commit or roll back with the
// caller's.
Status ensure_agent_schema(Db& db) {
  if (schema_is_complete(db)) return ok();
  // Each statement says IF NOT EXISTS, so running the batch over a partly built schema adds just
  // what is absent. If an earlier run stopped halfway, the next call carries on from what it left.
  // Existing tables keep their columns and rows.
  if (auto s = db.exec(kAgentSchemaSql); !s) return fail(persistence_op_error("SCHEMA", s.error()));
  auto current = version_is_current(db);
  if (!current) return fail(persistence_op_error("SCHEMA", current.error()));
  // Reached, for example, when a single index had been dropped from a file already stamped "14":
  // the batch has put it back and the metadata row needs no write.
  if (*current) return ok();
  // One statement covers both a file without a stamp and one with another value: with no row it
  // inserts "14", and with "13" stored the key conflicts and the value becomes "14". A plain
  // INSERT would fail on the primary key in the second case. The stamp comes after the batch, so a
  // failed batch does not leave a new version behind.
  if (auto s = db.execute("INSERT INTO agent_persistence_metadata(key, value) VALUES (?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                          kAgentSchemaVersionKey, kAgentSchemaVersionValue);
      !s) {
    return fail(persistence_op_error("SCHEMA", s.error()));
  }
  return ok();
}

// Leaves the schema unchecked, so a caller that needs the tables to exist goes through
// open_agent_record_store instead. A failure to place the database path is passed on as it is.
Result<Db*> kept_agent_connection() {
  auto path = placed_project_db_path();
  if (!path) return fail(path.error());
  // tune_agent_connection is handed over as a named setup step instead of being called here,
  // because this function runs on each open while the settings belong to the connection.
  return kept_connection(*path, kProjectsDbOptions, {{"agent connection settings", tune_agent_connection}});
}

Result<Db*> open_agent_record_store() {
  auto kept = kept_agent_connection();
  // The opener's error is returned without the SCHEMA code, which keeps a file that cannot be
  // opened distinct from one whose tables cannot be created.
  if (!kept) return fail(kept.error());
  // Checked on every call, not once per connection: another connection may
  // have dropped part of the schema, and the check is one read.
  if (auto s = ensure_agent_schema(**kept); !s) return fail(s.error());
  // The pointer is borrowed from the kept connection: callers use it and do not close or delete
  // it.
  return kept;
}

// Record savers call this before inserting a row that names a thread. The tables declare no
// foreign keys, so SQLite itself would accept a row for a thread that does not exist.
Status ensure_thread_exists(Db& db, const std::string& project_id, const std::string& thread_id) {
  // The thread id is bound first and the project id second, the reverse of the parameter order.
  // Both are compared, so a thread that exists under another project is refused just like one that
  // does not exist.
  auto stmt = db.query("SELECT id FROM agent_vnext_threads WHERE id = ?1 AND project_id = ?2", thread_id, project_id);
  if (!stmt) return fail(persistence_op_error("SAVE", stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(persistence_op_error("SAVE", row.error()));
  if (!*row) return fail(agent_persistence_error("THREAD_SCOPE", "record belongs to a missing VNext thread"));
  return ok();
}

// Works on the connection it is given and does not ensure the schema first, so it neither creates
// tables nor commits. On a failure it returns at once, leaving the deletes already made to the
// caller's transaction, which must be rolled back if the removal is to be all or nothing.
Status delete_project_agent_rows(Db& db, const std::string& project_id) {
  for (size_t i = 0; i < std::size(kAgentProjectTables); ++i) {
    // Asked for each table because preparing a DELETE against a missing table is an error, which
    // would end the removal for a file that has only some of the tables.
    auto present = db.table_exists(kAgentProjectTables[i]);
    if (!present) return fail(persistence_op_error("DELETE", present.error()));
    if (!*present) continue;
    // The same index picks the name just checked and its statement. A project without rows in the
    // table still counts as success. The thread rows sit last in the list, after the rows that
    // refer to them.
    if (auto s = db.execute(kDeleteProjectRows[i], project_id); !s) return fail(persistence_op_error("DELETE", s.error()));
  }
  return ok();
}

}  // namespace vz
