/*
 * Brings a projects database of any age up to the tables and columns the project code uses.
 * ensure_project_schema runs the stages in a fixed order: the projects tables, then columns
 * compared with table_info and added one by one, then the graph and image tables, the per-node
 * references filled from the graph, and last the repair of NULL graph texts and the backups table.
 * Most stages end the function on failure, while the trash columns, the NULL repair and the
 * backups table only warn. Later stages rely on tables made by earlier ones, so the order matters.
 */
#include "projects/schema.hpp"

#include "projects/image_refs.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "projects/image_assets_table.hpp"
#include "core/sqlite_rows.hpp"

namespace vz {
namespace {

// IF NOT EXISTS leaves an existing table as it is, so a column added to this text reaches new
// files alone; older files need an add_column_if_missing step as well. The columns designer_json,
// color, schema_version, deleted_at and deleted_name are absent here, so even a new file gets them
// from those steps.
constexpr std::string_view kProjectsBatch =
    "CREATE TABLE IF NOT EXISTS projects ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL, "
    "node_count INTEGER NOT NULL DEFAULT 0, "
    "nodes_json TEXT NOT NULL DEFAULT '[]', "
    "edges_json TEXT NOT NULL DEFAULT '[]', "
    "viewport_json TEXT NOT NULL DEFAULT '{}', "
    "history_json TEXT NOT NULL DEFAULT '{}'); "
    "CREATE INDEX IF NOT EXISTS idx_projects_updated_at ON projects(updated_at DESC); "
    "CREATE TABLE IF NOT EXISTS project_image_refs ("
    "project_id TEXT NOT NULL, "
    "path TEXT NOT NULL, "
    "PRIMARY KEY(project_id, path)); "
    "CREATE INDEX IF NOT EXISTS idx_project_image_refs_path ON project_image_refs(path); "
    "CREATE TABLE IF NOT EXISTS project_decision_records ("
    "id TEXT PRIMARY KEY, "
    "project_id TEXT NOT NULL, "
    "kind TEXT NOT NULL, "
    "target_node_id TEXT NOT NULL, "
    "target_revision_id TEXT NOT NULL, "
    "outcome TEXT NOT NULL, "
    "entry_point TEXT NOT NULL, "
    "decided_by TEXT NOT NULL, "
    "executed_by TEXT NOT NULL, "
    "display_fingerprint TEXT NOT NULL, "
    "raw_user_expression TEXT, "
    "created_at INTEGER NOT NULL); "
    "CREATE INDEX IF NOT EXISTS idx_project_decision_records_project_created "
    "ON project_decision_records(project_id, created_at DESC); "
    "CREATE TABLE IF NOT EXISTS zezaze_operation_receipts ("
    "operation_id TEXT PRIMARY KEY, "
    "project_id TEXT NOT NULL, "
    "operation_type TEXT NOT NULL, "
    "input_fingerprint TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "affected_node_ids_json TEXT NOT NULL DEFAULT '[]', "
    "affected_revision_ids_json TEXT NOT NULL DEFAULT '[]', "
    "decision_id TEXT NOT NULL, "
    "created_at INTEGER NOT NULL); "
    "CREATE INDEX IF NOT EXISTS idx_zezaze_operation_receipts_project_created "
    "ON zezaze_operation_receipts(project_id, created_at DESC);";

// Node and edge ids are unique within a project, not across projects, hence the two-part keys. No
// foreign key ties these rows to projects: removing a project has to delete them explicitly. The
// text must keep its closing semicolon, because ensure_project_schema appends the image_assets SQL
// to it.
constexpr std::string_view kGraphBatch =
    "CREATE TABLE IF NOT EXISTS project_nodes ("
    "project_id TEXT NOT NULL, "
    "node_id TEXT NOT NULL, "
    "node_type TEXT NOT NULL, "
    "position_x REAL NOT NULL DEFAULT 0, "
    "position_y REAL NOT NULL DEFAULT 0, "
    "width REAL, "
    "height REAL, "
    "parent_id TEXT, "
    "data_json TEXT NOT NULL DEFAULT '{}', "
    "PRIMARY KEY (project_id, node_id)); "
    "CREATE INDEX IF NOT EXISTS idx_project_nodes_pid ON project_nodes(project_id); "
    "CREATE TABLE IF NOT EXISTS project_edges ("
    "project_id TEXT NOT NULL, "
    "edge_id TEXT NOT NULL, "
    "source TEXT NOT NULL, "
    "target TEXT NOT NULL, "
    "source_handle TEXT, "
    "target_handle TEXT, "
    "type TEXT, "
    "data_json TEXT NOT NULL DEFAULT '{}', "
    "PRIMARY KEY (project_id, edge_id)); "
    "CREATE INDEX IF NOT EXISTS idx_project_edges_pid ON project_edges(project_id); ";

// Each node's strings that may name media, so a delta rewrites only its nodes' rows.
constexpr std::string_view kNodeRefsBatch =
    "CREATE TABLE IF NOT EXISTS project_node_image_refs ("
    "project_id TEXT NOT NULL, "
    "node_id TEXT NOT NULL, "
    "ref TEXT NOT NULL, "
    "PRIMARY KEY (project_id, node_id, ref)) WITHOUT ROWID; "
    "CREATE INDEX IF NOT EXISTS idx_project_node_image_refs_ref ON project_node_image_refs(project_id, ref);";

// The graph columns mirror those of kProjectsBatch. The key is the backup's own id, so a project
// can have several backups, and the index serves listing them newest first.
constexpr std::string_view kBackupsBatch =
    "CREATE TABLE IF NOT EXISTS project_backups ("
    "backup_id TEXT PRIMARY KEY, "
    "project_id TEXT NOT NULL, "
    "backup_name TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "node_count INTEGER NOT NULL DEFAULT 0, "
    "nodes_json TEXT NOT NULL DEFAULT '[]', "
    "edges_json TEXT NOT NULL DEFAULT '[]', "
    "viewport_json TEXT NOT NULL DEFAULT '{}', "
    "history_json TEXT NOT NULL DEFAULT '{}'); "
    "CREATE INDEX IF NOT EXISTS idx_project_backups_pid ON project_backups(project_id, created_at DESC);";

// The texts of one column check's failures.
struct ColumnCheckTexts {
  const char* prepare;
  const char* query;
  // Also the prefix when a step after the first fails; with nullptr that failure takes the query
  // text and still ends the check.
  const char* read;  // nullptr: an unreadable row is skipped
};

constexpr ColumnCheckTexts kProjectsCheck{"Failed to inspect projects schema: ", "Failed to inspect projects columns: ",
                                          "Failed to read projects column name: "};
constexpr ColumnCheckTexts kProjectsTrashCheck{"Failed to inspect projects schema: ",
                                               "Failed to inspect projects columns: ", "Failed to read column name: "};
constexpr ColumnCheckTexts kImageAssetsCheck{"Failed to inspect image_assets schema: ",
                                             "Failed to inspect image_assets columns: ", nullptr};

// Column names of a table, compared later byte for byte (case-sensitive).
Result<std::vector<std::string>> column_names(Db& db, std::string_view pragma_sql, const ColumnCheckTexts& texts) {
  // table_info gives one row per column with the name at index 1. For a table that does not exist
  // it gives no rows and no error, so an empty list comes back and every column would look
  // missing.
  auto stmt = db.prepare(pragma_sql);
  if (!stmt) return fail(texts.prepare + stmt.error());
  std::vector<std::string> names;
  // Tells a query that could not start from one that broke off midway, which are reported with
  // different texts.
  bool first = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail((first ? texts.query : (texts.read ? texts.read : texts.query)) + row.error());
    first = false;
    if (!*row) break;
    if (stmt->column_type(1) != ColumnType::Text) {
      if (texts.read == nullptr) continue;
      return fail(std::string(texts.read) + "column name is not text");
    }
    names.push_back(stmt->column_text(1));
  }
  return names;
}

bool has(const std::vector<std::string>& names, std::string_view wanted) {
  for (const auto& name : names) {
    if (name == wanted) return true;
  }
  return false;
}

// Adds `column` with `sql` when it is not among `names`; the failure text is returned.
Status add_column_if_missing(Db& db, const std::vector<std::string>& names, std::string_view column,
                             std::string_view sql) {
  // SQLite has no IF NOT EXISTS for ADD COLUMN and rejects a duplicate, so this check is what
  // makes a repeated open harmless. Nothing compares `column` with the column named in `sql`; the
  // caller must keep the two in step.
  if (has(names, column)) return ok();
  if (auto added = db.exec(sql); !added) {
    return fail("Failed to add " + std::string(column) + " column: " + added.error());
  }
  return ok();
}

constexpr std::string_view kProjectsTableInfo = "PRAGMA table_info(projects)";

// Creates the per-node candidates and, for a file written before they existed,
// fills them from every row project's nodes in the same transaction.
Status ensure_node_refs_table(Db& db) {
  // The table's presence doubles as the mark that the fill was done. That holds because creation
  // and fill share one commit: if the table were committed first and the fill then failed, the
  // next open would return here and the older projects would stay without candidates.
  auto exists = db.table_exists("project_node_image_refs");
  if (!exists) return fail("Failed to inspect project_node_image_refs: " + exists.error());
  if (*exists) return ok();
  // Immediate takes the write lock at BEGIN, so the list of projects read below cannot be outdated
  // by another connection before the commit. If another connection created the table after the
  // check above, IF NOT EXISTS lets the batch pass and the fill simply runs again.
  auto tx = Transaction::begin(db, Transaction::Kind::Immediate);
  if (!tx) return fail("Failed to create project_node_image_refs: " + tx.error());
  if (auto s = db.exec(kNodeRefsBatch); !s) return fail("Failed to create project_node_image_refs: " + s.error());
  // The ids are collected first and the statement ends with its block, so no cursor is still open
  // on project_nodes while the rebuilds write and the transaction commits. A file without graph
  // rows yields no ids and commits an empty table.
  std::vector<std::string> projects;
  {
    auto stmt = db.query("SELECT DISTINCT project_id FROM project_nodes");
    if (!stmt) return fail("Failed to fill project_node_image_refs: " + stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail("Failed to fill project_node_image_refs: " + row.error());
      if (!*row) break;
      projects.push_back(stmt->column_text(0));
    }
  }
  for (const auto& project_id : projects) {
    if (auto s = rebuild_node_image_refs(db, project_id); !s) return s;
  }
  if (auto s = tx->commit(); !s) return fail("Failed to create project_node_image_refs: " + s.error());
  return ok();
}

// Sets NULL nodes_json / edges_json to '[]'.
Status repair_null_project_json(Db& db) {
  auto count = db.query_int64("SELECT COUNT(*) FROM projects WHERE nodes_json IS NULL OR edges_json IS NULL");
  // With nothing to repair, an ordinary open writes nothing and prints no note. A count that fails
  // is treated the same way.
  if (!count || *count <= 0) return ok();
  store_note("Found " + std::to_string(*count) + " projects with NULL nodes_json/edges_json, migrating...");
  // One update per column, so a row with NULL edges keeps the nodes it has. If the second update
  // fails, the first can stand: the next open counts the rows still holding a NULL and goes on
  // from there.
  if (auto s = db.exec("UPDATE projects SET nodes_json = '[]' WHERE nodes_json IS NULL"); !s) {
    return fail("Failed to update NULL nodes_json: " + s.error());
  }
  if (auto s = db.exec("UPDATE projects SET edges_json = '[]' WHERE edges_json IS NULL"); !s) {
    return fail("Failed to update NULL edges_json: " + s.error());
  }
  store_note("Migration completed successfully");
  return ok();
}

}  // namespace

Status ensure_project_schema(Db& db) {
  // Has to come first: the column checks below would find no columns in a missing table, and ALTER
  // TABLE would then fail.
  if (auto s = db.exec(kProjectsBatch); !s) return fail("Failed to initialize projects table: " + s.error());

  auto columns = column_names(db, kProjectsTableInfo, kProjectsCheck);
  if (!columns) return fail(columns.error());
  // `columns` is a snapshot taken before either ALTER. It can serve both checks here because
  // adding node_count does not change whether designer_json is missing.
  if (auto s = add_column_if_missing(db, *columns, "node_count",
                                     "ALTER TABLE projects ADD COLUMN node_count INTEGER NOT NULL DEFAULT 0");
      !s) {
    return s;
  }
  // SQLite accepts a NOT NULL column on an existing table just when it has a non-NULL default,
  // which the rows already there then take.
  if (auto s = add_column_if_missing(db, *columns, "designer_json",
                                     "ALTER TABLE projects ADD COLUMN designer_json TEXT NOT NULL DEFAULT ''");
      !s) {
    return s;
  }

  columns = column_names(db, kProjectsTableInfo, kProjectsCheck);
  if (!columns) return fail(columns.error());
  if (auto s =
          add_column_if_missing(db, *columns, "color", "ALTER TABLE projects ADD COLUMN color TEXT NOT NULL DEFAULT ''");
      !s) {
    return s;
  }

  columns = column_names(db, kProjectsTableInfo, kProjectsCheck);
  if (!columns) return fail(columns.error());
  // Rows that predate the column read as version 1.
  if (auto s = add_column_if_missing(db, *columns, "schema_version",
                                     "ALTER TABLE projects ADD COLUMN schema_version INTEGER NOT NULL DEFAULT 1");
      !s) {
    return s;
  }

  // The trash columns are optional: the store works without them.
  columns = column_names(db, kProjectsTableInfo, kProjectsTrashCheck);
  // Optional covers the two ALTERs below, not this read: a failed column list still ends the
  // function.
  if (!columns) return fail(columns.error());
  // NULL means not in the trash, since the trash list and the purge select rows where deleted_at
  // is not NULL. The default therefore keeps all existing projects out of it.
  if (auto s = add_column_if_missing(db, *columns, "deleted_at",
                                     "ALTER TABLE projects ADD COLUMN deleted_at INTEGER DEFAULT NULL");
      !s) {
    store_warning("Warning: " + s.error());
  }
  if (auto s = add_column_if_missing(db, *columns, "deleted_name",
                                     "ALTER TABLE projects ADD COLUMN deleted_name TEXT NOT NULL DEFAULT ''");
      !s) {
    store_warning("Warning: " + s.error());
  }

  const std::string graph_batch = std::string(kGraphBatch) + std::string(kImageAssetsTableSql);
  if (auto s = db.exec(graph_batch); !s) {
    return fail("Failed to create project_nodes/edges/image_assets tables: " + s.error());
  }

  // Runs after the graph batch because the fill reads project_nodes, which an early file gets only
  // there.
  if (auto s = ensure_node_refs_table(db); !s) return s;

  // The batch above leaves an image_assets table that already existed unchanged, so its columns
  // need their own check.
  auto asset_columns = column_names(db, "PRAGMA table_info(image_assets)", kImageAssetsCheck);
  if (!asset_columns) return fail(asset_columns.error());
  if (auto s = add_column_if_missing(db, *asset_columns, "original_path",
                                     "ALTER TABLE image_assets ADD COLUMN original_path TEXT NOT NULL DEFAULT '';");
      !s) {
    return s;
  }

  // From here on failures are warnings, so an ok result does not promise that the NULLs are gone
  // or that project_backups exists.
  if (auto s = repair_null_project_json(db); !s) store_warning("Warning: Failed to migrate null columns: " + s.error());
  if (auto s = db.exec(kBackupsBatch); !s) store_warning("Warning: Failed to create project_backups table: " + s.error());
  return ok();
}

}  // namespace vz
