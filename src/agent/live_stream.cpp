// Live-stream turn upsert, load and delete.
#include "agent/live_stream.hpp"

#include "agent/tables.hpp"

namespace vz {
namespace {

// Keeps live-stream turns in one SQLite table keyed by project and turn, with operations to
// upsert, load and delete them. Each operation gets its connection here, which also creates the
// table and index when needed, so none depends on an earlier setup call. Values reach SQL as bound
// parameters, and the first failure ends a call with a message naming the step.
Result<Db*> open_live_stream_store() {
  auto kept = kept_agent_connection();
  if (!kept) return fail(kept.error());
  if (auto s = ensure_live_stream_turns_table(**kept); !s) return fail(s.error());
  return kept;
}

// n parameter markers for an IN list, after ?1.
std::string build_sql_placeholders(size_t n) {
  std::string out;
  // For n = 3 this gives "?,?,?". SQLite numbers a bare marker one above the highest used so far,
  // so after ?1 they become 2, 3 and 4.
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

}  // namespace

Status ensure_live_stream_turns_table(Db& db) {
  // IF NOT EXISTS on both statements makes this harmless to repeat, which matters because it runs
  // on every open.
  if (auto s = db.exec("CREATE TABLE IF NOT EXISTS live_stream_turns (project_id TEXT NOT NULL, turn_id TEXT NOT NULL, "
                       "thread_id TEXT NOT NULL, state_json TEXT NOT NULL, updated_at INTEGER NOT NULL, "
                       "PRIMARY KEY(project_id, turn_id)); "
                       "CREATE INDEX IF NOT EXISTS idx_live_stream_turns_project_updated "
                       "ON live_stream_turns(project_id, updated_at DESC);");
      !s) {
    return fail("Failed to ensure live_stream_turns table: " + s.error());
  }
  return ok();
}

Status upsert_live_stream_turns(const std::vector<LiveStreamTurnRow>& rows) {
  auto kept = open_live_stream_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Prepared once and reused for each row. On a key clash "excluded" is the incoming row, which
  // wins whatever its updated_at, so for duplicates in one call the last one stays.
  auto stmt = db->prepare(
      "INSERT INTO live_stream_turns (project_id, turn_id, thread_id, state_json, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(project_id, turn_id) DO UPDATE SET thread_id = excluded.thread_id, state_json = excluded.state_json, "
      "updated_at = excluded.updated_at");
  if (!stmt) return fail("Failed to upsert live stream turn: " + stmt.error());
  // The reset closing each pass readies the statement for the next row's values.
  for (const auto& row : rows) {
    Status s = stmt->bind_all(row.project_id, row.turn_id, row.thread_id, row.state_json, row.updated_at);
    if (s) s = stmt->run();
    if (!s) return fail("Failed to upsert live stream turn: " + s.error());
    (void)stmt->reset();
  }
  return ok();
}

Result<std::vector<LiveStreamTurnRow>> load_live_stream_turns(const std::string& project_id) {
  auto kept = open_live_stream_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Rows with equal updated_at come in no defined order.
  auto stmt = db->prepare(
      "SELECT project_id, turn_id, thread_id, state_json, updated_at FROM live_stream_turns WHERE project_id = ?1 "
      "ORDER BY updated_at ASC");
  if (!stmt) return fail("Failed to prepare load live stream turns: " + stmt.error());
  if (auto s = stmt->bind(1, project_id); !s) return fail("Failed to map live stream turns: " + s.error());
  std::vector<LiveStreamTurnRow> rows;
  // A step yields an error, false at the end of the rows, or true with a row to read. The list is
  // returned only at the end, so a failure gives no partial result.
  while (true) {
    auto row = stmt->step();
    if (!row) return fail("Failed to read live stream turn: " + row.error());
    if (!*row) return rows;
    // SQLite may hold a value of another type than the column declares, and its text accessor
    // would convert it silently. One such value therefore fails the whole load.
    for (int column = 0; column < 4; ++column) {
      if (stmt->column_type(column) != ColumnType::Text) {
        return fail("Failed to read live stream turn: invalid column type at index " + std::to_string(column));
      }
    }
    if (stmt->column_type(4) != ColumnType::Integer) {
      return fail(std::string("Failed to read live stream turn: invalid column type at index 4"));
    }
    rows.push_back(LiveStreamTurnRow{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2),
                                     stmt->column_text(3), stmt->column_int64(4)});
  }
}

Status delete_live_stream_turns(const std::string& project_id, const std::vector<std::string>& turn_ids) {
  if (turn_ids.empty()) return ok();
  auto kept = open_live_stream_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  // Only markers are joined into the SQL; the ids themselves are bound below. A list longer than
  // SQLite's parameter limit fails at prepare, before anything is deleted.
  auto stmt = db->prepare("DELETE FROM live_stream_turns WHERE project_id = ?1 AND turn_id IN (" +
                          build_sql_placeholders(turn_ids.size()) + ")");
  if (!stmt) return fail("Failed to delete live stream turns: " + stmt.error());
  Status s = stmt->bind(1, project_id);
  // Parameter 1 is the project, so ids start at 2: turn_ids[0] binds to 2 and turn_ids[1] to 3.
  // The loop stops at the first failed bind.
  for (size_t i = 0; s && i < turn_ids.size(); ++i) s = stmt->bind(static_cast<int>(i) + 2, turn_ids[i]);
  // Ids that match no row are not an error.
  if (s) s = stmt->run();
  if (!s) return fail("Failed to delete live stream turns: " + s.error());
  return ok();
}

}  // namespace vz
