// Backups: copies of a project's graph, viewport and history in
// project_backups. A project whose graph lives in rows is backed up with the
// rows as a read rebuilds them, and restoring puts them back as rows (with the
// image references rebuilt) in one transaction, so a restore never leaves a
// project without its graph.
#include "projects/graph.hpp"
#include "projects/image_refs.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"
#include "core/hash.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

// The graph as it passes between projects and project_backups, each JSON column kept as raw text.
// Creating a backup fills every field; a restore fills only the four texts and leaves node_count
// at 0, since nothing on that path reads it.
struct StoredGraph {
  std::string nodes_json;
  std::string edges_json;
  std::string viewport_json;
  std::string history_json;
  int64_t node_count = 0;
};

// The live project's columns for a backup, its graph as a read produces it.
Result<StoredGraph> read_project_for_backup(Db& db, const std::string& project_id) {
  StoredGraph graph;
  // COALESCE in the query turns a NULL schema_version into 1, so a project without a version
  // counts as one whose graph is in the JSON columns.
  int64_t version = 1;
  {
    // A project with deleted_at set matches no row here, so it fails with kNoRowsText just like an
    // unknown id. The block ends stmt's life before the graph rows are read.
    auto stmt = db.query(
        "SELECT nodes_json, edges_json, viewport_json, history_json, designer_json, node_count, "
        "COALESCE(schema_version, 1) FROM projects WHERE id = ?1 AND (deleted_at IS NULL)",
        project_id);
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(std::string(kNoRowsText));
    // The pointers follow the order of the first four SELECT columns. Changing one list without
    // the other would put a text into the wrong field without an error.
    std::string* texts[] = {&graph.nodes_json, &graph.edges_json, &graph.viewport_json, &graph.history_json};
    for (int column = 0; column < 4; ++column) {
      auto text = text_column(*stmt, column);
      if (!text) return fail(text.error());
      *texts[column] = std::move(*text);
    }
    // The designer text is not stored in the backup; it is read only so that a project whose
    // designer_json does not decode fails here like one with any other bad column.
    if (auto designer = text_column(*stmt, 4); !designer) return fail(designer.error());
    auto count = integer_column(*stmt, 5);
    if (!count) return fail(count.error());
    graph.node_count = *count;
    version = stmt->column_int64(6);
  }
  // From version 2 on the rows are the graph, so their rebuilt arrays replace whatever nodes_json
  // and edges_json held. Viewport, history and node_count still come from the projects row.
  if (version > 1) {
    auto rows = read_v2_graph_rows(db, project_id, graph.node_count);
    if (!rows) return fail(rows.error());
    graph.nodes_json = std::move(rows->nodes_json);
    graph.edges_json = std::move(rows->edges_json);
  }
  return graph;
}

// Replaces the project's rows by the backup's node and edge arrays and
// rebuilds its image references; on the caller's transaction.
Status restore_graph_rows(Db& db, const std::string& project_id, const StoredGraph& backup) {
  // Both arrays are parsed before the first DELETE, so a backup that does not read is refused
  // while the project's rows are still untouched.
  auto nodes = parse_stored_array(backup.nodes_json);
  if (!nodes) return fail("Failed to restore backup: the backup's nodes do not read: " + nodes.error());
  auto edges = parse_stored_array(backup.edges_json);
  if (!edges) return fail("Failed to restore backup: the backup's edges do not read: " + edges.error());
  // The old rows must go first: writing the backup's rows replaces only those it also has. With
  // nodes a, b, c in the project and a, b in the backup, c would otherwise survive the restore.
  if (auto s = db.execute("DELETE FROM project_nodes WHERE project_id = ?1", project_id); !s) {
    return fail("Failed to restore backup: " + s.error());
  }
  if (auto s = db.execute("DELETE FROM project_edges WHERE project_id = ?1", project_id); !s) {
    return fail("Failed to restore backup: " + s.error());
  }
  StatementCache cache(db);
  for (const auto& row : node_rows_from_array(*nodes)) {
    if (auto s = write_node_row(cache, kReplaceNodeSql, project_id, row); !s) {
      return fail("Failed to restore backup: " + s.error());
    }
  }
  for (const auto& row : edge_rows_from_array(*edges)) {
    if (auto s = write_edge_row(cache, kReplaceEdgeSql, project_id, row); !s) {
      return fail("Failed to restore backup: " + s.error());
    }
  }
  // This runs last because the references have to match the nodes just written, not the ones
  // deleted above. Its status is returned as it is, without the restore prefix.
  return rebuild_project_image_refs(db, project_id);
}

// Decodes one row for list_project_backups. The column numbers follow that function's SELECT:
// three texts at 0 to 2, then created_at at 3 and node_count at 4. The first column that does not
// decode makes the whole row an error, so no half-filled summary is returned.
Result<ProjectBackupSummary> backup_summary_from_row(const Statement& stmt) {
  ProjectBackupSummary s;
  std::string* texts[] = {&s.backup_id, &s.project_id, &s.backup_name};
  for (int column = 0; column < 3; ++column) {
    auto text = text_column(stmt, column);
    if (!text) return fail(text.error());
    *texts[column] = std::move(*text);
  }
  auto created = integer_column(stmt, 3);
  if (!created) return fail(created.error());
  auto count = integer_column(stmt, 4);
  if (!count) return fail(count.error());
  s.created_at = *created;
  s.node_count = *count;
  return s;
}

}  // namespace

// Copies the project as it is now into a new project_backups row and returns that row's generated
// id. The project itself is not changed, and an earlier backup is never overwritten.
Result<std::string> create_project_backup(const std::string& project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  auto graph = read_project_for_backup(*db, project_id);
  if (!graph) return fail("Failed to read project for backup: " + graph.error());
  const std::string backup_id = new_uuid_v4();
  const int64_t created_at = now_millis();
  // The name is a label only, so a failed query, a missing row or a name that does not decode
  // leaves it empty and the backup still goes ahead.
  std::string name;
  if (auto stmt = db->query("SELECT name FROM projects WHERE id = ?1", project_id)) {
    auto row = stmt->step();
    if (row && *row) name = text_column(*stmt, 0).value_or("");
  }
  if (auto s = db->execute("INSERT INTO project_backups (backup_id, project_id, backup_name, created_at, node_count, "
                           "nodes_json, edges_json, viewport_json, history_json) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                           backup_id, project_id, name, created_at, graph->node_count, graph->nodes_json,
                           graph->edges_json, graph->viewport_json, graph->history_json);
      !s) {
    return fail("Failed to create backup: " + s.error());
  }
  return backup_id;
}

// Gives the project's backups newest first, without their graph texts. A project with no backups
// matches no rows, which is not an error of the query.
Result<std::vector<ProjectBackupSummary>> list_project_backups(const std::string& project_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  auto stmt = db->prepare(
      "SELECT backup_id, project_id, backup_name, created_at, node_count FROM project_backups "
      "WHERE project_id = ?1 ORDER BY created_at DESC");
  if (!stmt) return fail("Failed to query backups: " + stmt.error());
  if (auto bound = stmt->bind_all(project_id); !bound) return fail("Failed to map backups: " + bound.error());
  return collect_rows<ProjectBackupSummary>(*stmt, backup_summary_from_row, "Failed to read backup: ",
                                            "Warning: Skipping backup row that does not decode: ");
}

// Deletes all but the newest keep_count backups of one project and returns how many went. With
// five backups and a keep_count of 2, the subquery picks the two latest, the other three are
// deleted and the result is 3. A keep_count of 0 deletes them all; a negative one is no limit to
// SQLite, so nothing is deleted.
Result<int64_t> cleanup_old_backups(const std::string& project_id, int64_t keep_count) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  if (auto s = db->execute("DELETE FROM project_backups WHERE project_id = ?1 AND backup_id NOT IN "
                           "(SELECT backup_id FROM project_backups WHERE project_id = ?1 "
                           "ORDER BY created_at DESC LIMIT ?2)",
                           project_id, keep_count);
      !s) {
    return fail("Failed to cleanup old backups: " + s.error());
  }
  return db->changes();
}

// Overwrites the project the backup was taken from, which is found through the backup row, so
// callers pass only the backup id. A return before the commit leaves the transaction uncommitted,
// and with it the column update and the row changes.
Status restore_project_backup(const std::string& backup_id) {
  auto db = open_project_store();
  if (!db) return fail(db.error());
  std::string project_id;
  StoredGraph backup;
  {
    auto stmt = db->query(
        "SELECT project_id, nodes_json, edges_json, viewport_json, history_json FROM project_backups "
        "WHERE backup_id = ?1",
        backup_id);
    if (!stmt) return fail("Failed to read backup: " + stmt.error());
    auto row = stmt->step();
    if (!row) return fail("Failed to read backup: " + row.error());
    if (!*row) return fail("Failed to read backup: " + std::string(kNoRowsText));
    // As in the read for a backup, the pointers must keep the order of the SELECT columns, here
    // with project_id in front.
    std::string* texts[] = {&project_id, &backup.nodes_json, &backup.edges_json, &backup.viewport_json,
                            &backup.history_json};
    for (int column = 0; column < 5; ++column) {
      auto text = text_column(*stmt, column);
      if (!text) return fail("Failed to read backup: " + text.error());
      *texts[column] = std::move(*text);
    }
  }
  const int64_t now = now_millis();
  // The write lock at BEGIN: the version is read before the first write, and a read transaction
  // that then meets another connection's write fails at once instead of waiting for it.
  auto tx = Transaction::begin(*db, Transaction::Kind::Immediate);
  if (!tx) return fail("Failed to restore backup: " + tx.error());
  int64_t version = 0;  // 0: the project no longer exists
  {
    auto stmt = db->query("SELECT COALESCE(schema_version, 1) FROM projects WHERE id = ?1", project_id);
    if (!stmt) return fail("Failed to restore backup: " + stmt.error());
    auto row = stmt->step();
    if (!row) return fail("Failed to restore backup: " + row.error());
    if (*row) version = stmt->column_int64(0);
  }
  // The columns are written for every version, and updated_at gets the time of the restore rather
  // than that of the backup.
  if (auto s = db->execute("UPDATE projects SET nodes_json = ?1, edges_json = ?2, viewport_json = ?3, "
                           "history_json = ?4, updated_at = ?5 WHERE id = ?6",
                           backup.nodes_json, backup.edges_json, backup.viewport_json, backup.history_json, now,
                           project_id);
      !s) {
    return fail("Failed to restore backup: " + s.error());
  }
  // The project's present version decides, not the one it had when backed up. The backup holds
  // plain arrays either way, so one taken at version 1 can be restored into rows after the project
  // has moved to version 2. Versions 0 and 1 have no rows to replace.
  if (version > 1) {
    if (auto s = restore_graph_rows(*db, project_id, backup); !s) return s;
  }
  if (auto s = tx->commit(); !s) return fail("Failed to restore backup: " + s.error());
  return ok();
}

}  // namespace vz
