// The trash: soft deletion (deleted_at and the name at that time), restore,
// the list of trashed projects, and removal for good, which deletes the project
// and every row keyed to it (graph, references, ledgers, live-stream turns,
// agent rows, backups) in one transaction per project.
#include <limits>

#include "agent/live_stream.hpp"
#include "agent/tables.hpp"
#include "core/sqlite_rows.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"
#include "core/time.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

struct RemovalStep {
  std::string_view sql;
  std::string_view error_prefix;
};

// After the agent rows; ?1 is the project id.
constexpr RemovalStep kRemovalSteps[] = {
    {"DELETE FROM live_stream_turns WHERE project_id = ?1", "Failed to delete project live stream turns: "},
    {"DELETE FROM projects WHERE id = ?1", "Failed to delete project: "},
    {"DELETE FROM project_image_refs WHERE project_id = ?1", "Failed to delete project image refs: "},
    {"DELETE FROM project_nodes WHERE project_id = ?1", "Failed to delete project nodes: "},
    {"DELETE FROM project_node_image_refs WHERE project_id = ?1", "Failed to delete project node image refs: "},
    {"DELETE FROM project_edges WHERE project_id = ?1", "Failed to delete project edges: "},
    {"DELETE FROM project_decision_records WHERE project_id = ?1", "Failed to delete project decision records: "},
    {"DELETE FROM zezaze_operation_receipts WHERE project_id = ?1", "Failed to delete canvas operation receipts: "},
    // Backups of a removed project could only be restored onto nothing.
    {"DELETE FROM project_backups WHERE project_id = ?1", "Failed to delete project backups: "},
};

// Every row of the project, on the caller's open transaction.
Status remove_project_rows(Db& db, const std::string& project_id) {
  if (auto s = delete_project_agent_rows(db, project_id); !s) {
    return fail("Failed to delete project agent tasks: " + s.error());
  }
  if (auto s = ensure_live_stream_turns_table(db); !s) {
    return fail("Failed to ensure live stream turns table: " + s.error());
  }
  for (const auto& step : kRemovalSteps) {
    if (auto s = db.execute(step.sql, project_id); !s) return fail(std::string(step.error_prefix) + s.error());
  }
  return ok();
}

// One project removed whole or not at all. The write lock at BEGIN: the agent tables are looked up
// before the first delete, and a read transaction that then meets another connection's write fails at
// once instead of waiting for it.
Status remove_project_in_transaction(Db& db, const std::string& project_id) {
  auto tx = Transaction::begin(db, Transaction::Kind::Immediate);
  if (!tx) return fail("Failed to begin delete transaction: " + tx.error());
  if (auto s = remove_project_rows(db, project_id); !s) return s;
  if (auto s = tx->commit(); !s) return fail("Failed to commit delete transaction: " + s.error());
  return ok();
}

Status remove_project(const std::string& project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  return remove_project_in_transaction(*db, project_id);
}

Result<DeletedProjectSummary> deleted_summary_from_row(const Statement& stmt) {
  auto id = text_column(stmt, 0);
  if (!id) return fail(id.error());
  auto name = text_column(stmt, 1);
  if (!name) return fail(name.error());
  int64_t numbers[4] = {};
  for (int column = 2; column < 6; ++column) {
    auto number = integer_column(stmt, column);
    if (!number) return fail(number.error());
    numbers[column - 2] = *number;
  }
  return DeletedProjectSummary{std::move(*id), std::move(*name), numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace

Status soft_delete_project(const std::string& project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  // A failed move to the trash is reported as such: turning it into a removal
  // would delete a project the user only meant to trash.
  if (auto s = db->execute("UPDATE projects SET deleted_at = ?1, deleted_name = name WHERE id = ?2", now_millis(),
                           project_id);
      !s) {
    return fail("Failed to soft delete project: " + s.error());
  }
  return ok();
}

Status restore_project(const std::string& project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  if (auto s = db->execute("UPDATE projects SET deleted_at = NULL, deleted_name = '' WHERE id = ?1", project_id); !s) {
    return fail("Failed to restore project: " + s.error());
  }
  return ok();
}

Result<std::vector<DeletedProjectSummary>> list_deleted_projects() {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  auto stmt = db->prepare(
      "SELECT id, COALESCE(deleted_name, name), deleted_at, node_count, created_at, updated_at "
      "FROM projects WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC");
  if (!stmt) return fail("Failed to query deleted projects: " + stmt.error());
  return collect_rows<DeletedProjectSummary>(*stmt, deleted_summary_from_row, "Failed to read deleted project: ",
                                             "Warning: Skipping deleted project row that does not decode: ");
}

Status delete_project_record(const std::string& project_id) { return remove_project(project_id); }

Status permanently_delete_project(const std::string& project_id) { return remove_project(project_id); }

Result<int64_t> purge_deleted_projects(std::optional<int64_t> before_ts) {
  const int64_t cutoff = before_ts.value_or(std::numeric_limits<int64_t>::max());
  auto db = open_project_store();
  if (!db) return fail(db.error());
  log::warn_if_failed(kProjectStateTarget, "Failed to ensure live_stream_turns table",
                      ensure_live_stream_turns_table(*db));
  std::vector<std::string> ids;
  {
    auto stmt = db->prepare("SELECT id FROM projects WHERE deleted_at IS NOT NULL AND deleted_at < ?1");
    if (!stmt) return fail("Failed to query projects to purge: " + stmt.error());
    if (auto bound = stmt->bind_all(cutoff); !bound) return fail("Failed to map projects to purge: " + bound.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) {
        store_warning("Warning: Failed to list projects to purge: " + row.error());
        break;
      }
      if (!*row) break;
      auto id = text_column(*stmt, 0);
      if (!id) {
        store_warning("Warning: Skipping project to purge whose id does not decode: " + id.error());
        continue;
      }
      ids.push_back(std::move(*id));
    }
  }
  // Each project goes whole or stays in the trash; only committed removals count.
  int64_t purged = 0;
  for (const auto& id : ids) {
    if (auto s = remove_project_in_transaction(*db, id); !s) {
      store_warning("Warning: Failed to purge project " + id + ": " + s.error());
      continue;
    }
    ++purged;
  }
  return purged;
}

}  // namespace vz
