// Opening assets.db: file choice, connection settings, the schema batch, the
// built-in categories, the two trash columns of `assets`, the generation
// history table and the rewrite of its absolute paths. Warnings of the
// non-fatal steps go to standard error.
#include "assets/store.hpp"

#include "core/kept_connections.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "storage/placement.hpp"
#include "assets/image_registry.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/time.hpp"
#include "platform/folders.hpp"
#include "core/fs.hpp"
#include "core/sqlite_rows.hpp"

namespace vz {
namespace fs = std::filesystem;
namespace {

// Gets assets.db into a usable state before its rows are read or written. Both openers take the
// same path: files left in older places are brought along, the path is resolved, the connection is
// opened with WAL, and then the asset tables and the history table are prepared in that order.
// Trouble with the asset tables stops the open, while trouble with the history only produces a
// warning. Preparation is repeated on databases that already exist, so each schema step either
// uses IF NOT EXISTS or looks for the column first.
constexpr std::string_view kAssetTablesSql =
    "CREATE TABLE IF NOT EXISTS asset_categories ("
    "id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT NOT NULL, color TEXT NOT NULL, description TEXT, "
    "is_built_in INTEGER NOT NULL DEFAULT 0, is_custom INTEGER NOT NULL DEFAULT 1, "
    "sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL); "
    "CREATE INDEX IF NOT EXISTS idx_asset_categories_sort_order ON asset_categories(sort_order); "
    "CREATE TABLE IF NOT EXISTS assets ("
    "id TEXT PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL, "
    "category_id TEXT NOT NULL REFERENCES asset_categories(id), "
    "tags_json TEXT NOT NULL DEFAULT '[]', metadata_json TEXT NOT NULL DEFAULT '{}', file_url TEXT NOT NULL, "
    "preview_url TEXT, thumbnail_url TEXT, file_size INTEGER NOT NULL, mime_type TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, is_favorite INTEGER NOT NULL DEFAULT 0, "
    "usage_count INTEGER NOT NULL DEFAULT 0); "
    "CREATE INDEX IF NOT EXISTS idx_assets_category ON assets(category_id); "
    "CREATE INDEX IF NOT EXISTS idx_assets_type ON assets(type); "
    "CREATE INDEX IF NOT EXISTS idx_assets_created_at ON assets(created_at DESC); "
    "CREATE INDEX IF NOT EXISTS idx_assets_updated_at ON assets(updated_at DESC); "
    "CREATE INDEX IF NOT EXISTS idx_assets_favorite ON assets(is_favorite); "
    "CREATE INDEX IF NOT EXISTS idx_assets_usage_count ON assets(usage_count DESC); "
    "CREATE TABLE IF NOT EXISTS asset_tags ("
    "id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, color TEXT, created_at INTEGER NOT NULL); "
    "CREATE TABLE IF NOT EXISTS asset_tag_relations ("
    "asset_id TEXT NOT NULL REFERENCES assets(id), tag_id TEXT NOT NULL REFERENCES asset_tags(id), "
    "PRIMARY KEY (asset_id, tag_id)); "
    "CREATE INDEX IF NOT EXISTS idx_asset_tag_relations_asset ON asset_tag_relations(asset_id); "
    "CREATE INDEX IF NOT EXISTS idx_asset_tag_relations_tag ON asset_tag_relations(tag_id);";

// The first 25 columns; storage_root is appended by the column check.
constexpr std::string_view kGenerationHistoryTableSql =
    "CREATE TABLE IF NOT EXISTS generation_history ("
    "id TEXT PRIMARY KEY, media_type TEXT NOT NULL, file_path TEXT NOT NULL, preview_path TEXT, "
    "thumbnail_path TEXT, file_size INTEGER NOT NULL DEFAULT 0, mime_type TEXT NOT NULL DEFAULT '', "
    "width INTEGER, height INTEGER, duration_seconds REAL, generation_model TEXT NOT NULL DEFAULT '', "
    "generation_provider TEXT NOT NULL DEFAULT '', generation_prompt TEXT NOT NULL DEFAULT '', "
    "generation_params_json TEXT NOT NULL DEFAULT '{}', generation_cost REAL NOT NULL DEFAULT 0, "
    "generation_cost_status TEXT NOT NULL DEFAULT 'actual', generation_duration_ms INTEGER NOT NULL DEFAULT 0, "
    "source_project_id TEXT, source_project_name TEXT, source_node_id TEXT, asset_id TEXT, "
    "is_favorite INTEGER NOT NULL DEFAULT 0, is_broken INTEGER NOT NULL DEFAULT 0, deleted_at INTEGER, "
    "created_at INTEGER NOT NULL)";

// Rows that still hold an absolute path. The same condition is the WHERE of the
// partial index below, which lets the open-time migration read only those rows.
#define VZ_GH_ABSOLUTE_PATH_CONDITION                                      \
  "(substr(file_path, 1, 1) = '/' OR substr(preview_path, 1, 1) = '/' OR " \
  "substr(thumbnail_path, 1, 1) = '/')"

// Must run after the added columns are in place, since idx_gh_storage_root names storage_root,
// which the CREATE TABLE above does not have. IF NOT EXISTS compares names only: an index whose
// condition is edited here keeps its old form in existing databases unless its name changes too.
constexpr std::string_view kGenerationHistoryIndexesSql =
    "CREATE INDEX IF NOT EXISTS idx_gh_media_type ON generation_history(media_type); "
    "CREATE INDEX IF NOT EXISTS idx_gh_created_at ON generation_history(created_at DESC); "
    "CREATE INDEX IF NOT EXISTS idx_gh_model ON generation_history(generation_model); "
    "CREATE INDEX IF NOT EXISTS idx_gh_project ON generation_history(source_project_id); "
    "CREATE INDEX IF NOT EXISTS idx_gh_favorite ON generation_history(is_favorite) WHERE is_favorite = 1; "
    "CREATE INDEX IF NOT EXISTS idx_gh_deleted ON generation_history(deleted_at) WHERE deleted_at IS NOT NULL; "
    // The listings' orders with their tie-break, for the paging cursors.
    "CREATE INDEX IF NOT EXISTS idx_gh_live_order ON generation_history(created_at, id) WHERE deleted_at IS NULL; "
    "CREATE INDEX IF NOT EXISTS idx_gh_live_media_order ON generation_history(media_type, created_at, id) "
    "WHERE deleted_at IS NULL; "
    "CREATE INDEX IF NOT EXISTS idx_gh_trash_order ON generation_history(deleted_at, id) WHERE deleted_at IS NOT NULL; "
    "CREATE INDEX IF NOT EXISTS idx_gh_storage_root ON generation_history(storage_root) WHERE storage_root != ''; "
    "CREATE INDEX IF NOT EXISTS idx_gh_absolute_paths ON generation_history(file_path) "
    "WHERE " VZ_GH_ABSOLUTE_PATH_CONDITION ";";

// SQLite uses a partial index only when the query's condition implies the index's, so this text
// and idx_gh_absolute_paths share one macro. If they drifted apart, the same rows might be found,
// but by reading the whole table at each pass. The rowid is selected because the update addresses
// rows by it.
constexpr std::string_view kAbsoluteHistoryRowsSql =
    "SELECT rowid, file_path, preview_path, thumbnail_path FROM generation_history "
    "WHERE " VZ_GH_ABSOLUTE_PATH_CONDITION;
#undef VZ_GH_ABSOLUTE_PATH_CONDITION

// A column check that only counts the column present when the query works.
bool history_has_column(Db& db, std::string_view sql) {
  // A failed query counts as a missing column. The caller then tries its ALTER TABLE, and an error
  // from that is the one reported.
  auto count = db.query_int64(sql);
  return count && *count > 0;
}

// ALTER TABLE ADD COLUMN has no IF NOT EXISTS form and fails on a name that is already there, so
// the existing columns are read first.
Status add_missing_asset_columns(Db& db) {
  auto stmt = db.prepare("PRAGMA table_info(assets)");
  if (!stmt) return fail("Failed to inspect assets schema: " + stmt.error());
  bool has_deleted_at = false;
  bool has_deleted_name = false;
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    if (!row) {
      return fail((first ? "Failed to inspect assets columns: " : "Failed to read column name: ") + row.error());
    }
    if (!*row) break;
    // table_info answers one row per column of the table, with the column's name at index 1.
    const std::string name = stmt->column_text(1);
    // The flags only ever turn true, and the loop reads on to the last row, so the statement has
    // finished when the ALTER TABLE statements below run.
    has_deleted_at = has_deleted_at || name == "deleted_at";
    has_deleted_name = has_deleted_name || name == "deleted_name";
  }
  if (!has_deleted_at) {
    // Existing rows get NULL, which the asset listing takes as not deleted, so an upgraded library
    // shows the same assets as before.
    if (auto s = db.exec("ALTER TABLE assets ADD COLUMN deleted_at INTEGER DEFAULT NULL"); !s) {
      return fail("Failed to add deleted_at column: " + s.error());
    }
  }
  if (!has_deleted_name) {
    // SQLite accepts a NOT NULL column in ALTER TABLE only together with a non-null default, which
    // existing rows then take.
    if (auto s = db.exec("ALTER TABLE assets ADD COLUMN deleted_name TEXT NOT NULL DEFAULT ''"); !s) {
      return fail("Failed to add deleted_name column: " + s.error());
    }
  }
  return ok();
}

// An absolute path rewritten when it lies below the root; nothing otherwise.
std::optional<std::string> relativized(const std::optional<std::string>& path, const std::string& root) {
  // Stops for NULL, for empty text and for paths without a leading slash: img/a.png is left as it
  // is. The emptiness test has to come before front(), which must not be called on an empty
  // string.
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  auto relative = relative_to_storage_root(*path, root);
  // A failed conversion and an unchanged result both answer nothing, so callers can take a
  // returned value to mean that the column needs writing.
  if (!relative || *relative == *path) return std::nullopt;
  return relative;
}

}  // namespace

// kept_asset_store spells out the same timeout and error prefix for its kept connection, so a
// change to either belongs in both places.
Result<Db> open_store_connection(const std::string& path, Db::Mode mode, bool wal) {
  return Db::open(path, {.mode = mode,
                         .wal = wal,
                         .busy_timeout_ms = kStoreBusyTimeoutMs,
                         .open_error_prefix = "Failed to open assets DB: "});
}

// The column check needs the tables to exist, and the built-in categories come last, once their
// table is there. Both openers use this function, so every step has to tolerate a database that is
// already complete.
Status ensure_asset_tables(Db& db) {
  if (auto s = db.exec(kAssetTablesSql); !s) return fail("Failed to initialize assets tables: " + s.error());
  if (auto s = add_missing_asset_columns(db); !s) return s;
  // Read only to stamp built-in categories that get added, yet a clock failure still stops the
  // open.
  auto now = checked_now_millis();
  if (!now) return fail(now.error());
  return ensure_built_in_categories(db, *now);
}

namespace {

// The assets.db the opener uses, by the databases' one rule (database_path):
// under the storage root in force, made in its data folder when missing; the
// application data folder only while no root resolves. A configured root that
// cannot be reached is an error.
Result<std::string> resolve_asset_db_path() { return database_path(kAssetsDbFile, DatabaseUse::Open); }

}  // namespace

std::optional<std::string> locate_asset_library_db() {
  (void)bring_stranded_library_along();
  // Once a storage root resolves, only that root is searched. A library missing there gives
  // nothing, with no second look in the application data folder.
  if (auto root = effective_storage_root()) {
    auto placed = placed_database_in(*root, kAssetsDbFile);
    // The outer check covers a failed lookup and the inner one a file that is not there; both
    // answer nothing to the caller.
    if (placed && *placed) return **placed;
    return std::nullopt;
  }
  auto app_data = app_data_dir();
  if (!app_data) return std::nullopt;
  const std::string path = *app_data + "/" + kAssetsDbFile;
  // Tested explicitly so that the caller never gets a path to a file that does not exist.
  if (path_exists(path)) return path;
  return std::nullopt;
}

namespace {

// Rewrites absolute history paths below the storage root as storage-relative
// ones; answers how many rows changed. Only rows that still hold an absolute
// path are read (a partial index holds them), so a migrated history costs
// nothing to open.
Result<int64_t> migrate_generation_history_paths(Db& db, const std::string& storage_root) {
  struct Row {
    int64_t rowid = 0;
    std::string file_path;
    std::optional<std::string> preview_path;
    std::optional<std::string> thumbnail_path;
  };
  // The rows are copied out and the block below ends the SELECT before the first UPDATE. Rewriting
  // a path can remove the row from the very index being scanned, and writing during an open read
  // would also need a lock upgrade that SQLite can refuse as busy.
  std::vector<Row> rows;
  {
    auto stmt = db.prepare(kAbsoluteHistoryRowsSql);
    if (!stmt) return fail("Failed to prepare gh migration query: " + stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail("Failed to query generation_history: " + row.error());
      if (!*row) break;
      // A row whose file_path is not text is passed over and stays as it was, so one odd row does
      // not end the pass.
      if (stmt->column_type(0) != ColumnType::Integer || stmt->column_type(1) != ColumnType::Text) continue;
      rows.push_back({stmt->column_int64(0), stmt->column_text(1), stmt->column_text_opt(2), stmt->column_text_opt(3)});
    }
  }
  int64_t count = 0;
  for (Row& row : rows) {
    // Each path is judged on its own: a row whose file lies below the root and whose thumbnail
    // lies elsewhere gets a new file_path and keeps its thumbnail_path.
    auto file_path = relativized(row.file_path, storage_root);
    auto preview_path = relativized(row.preview_path, storage_root);
    auto thumbnail_path = relativized(row.thumbnail_path, storage_root);
    // Rows with nothing below this root are not written. They keep their absolute paths, stay in
    // the partial index and are read again by the next pass.
    if (!file_path && !preview_path && !thumbnail_path) continue;
    // All three columns are written every time, so those without a new value are given their old
    // one; a missing preview or thumbnail stays missing.
    if (auto s = db.execute(
            "UPDATE generation_history SET file_path = ?1, preview_path = ?2, thumbnail_path = ?3 WHERE rowid = ?4",
            file_path.value_or(row.file_path), preview_path ? preview_path : row.preview_path,
            thumbnail_path ? thumbnail_path : row.thumbnail_path, row.rowid);
        !s) {
      // Ends the pass at the first failed row. Rows whose absolute paths were all rewritten by
      // then no longer match the SELECT, so a later pass carries on with the remainder.
      return fail("Failed to migrate gh row " + std::to_string(row.rowid) + ": " + s.error());
    }
    // Counts rows, not paths: a row with three rewritten paths adds 1.
    ++count;
  }
  if (count > 0) {
    store_note("Migrated " + std::to_string(count) + " generation_history records from absolute to relative paths",
               kAssetsLogTarget);
  }
  return count;
}

// Only warns: the asset tables work without the history.
Status history_step(Db& db, const Result<std::string>& root) {
  // Without a complete table there is nothing to migrate, so a failure here ends the step after
  // the warning. The status is ok on every way out, which keeps history trouble from failing the
  // caller.
  if (auto s = ensure_generation_history_table(db); !s) {
    store_warning("Warning: ensure_generation_history_table failed: " + s.error(), kAssetsLogTarget);
    return ok();
  }
  // Without a storage root no path can be made relative; the rows wait for the next open.
  if (root) {
    if (auto migrated = migrate_generation_history_paths(db, *root); !migrated) {
      store_warning("Warning: Failed to migrate generation_history paths: " + migrated.error(), kAssetsLogTarget);
    }
  }
  return ok();
}

// The order matters: both moves come before the path is resolved, so that a library just brought
// along is found by the lookup. kept_asset_store calls this each time, so every asset operation
// passes through here before its SQL runs.
Result<std::string> placed_asset_db_path() {
  // A failed move is only reported, here and in the next step. The failure that reaches the caller
  // is that of resolving the path.
  if (auto moved = ensure_db_at_data_root(); !moved) {
    store_warning("Warning: ensure_db_at_data_root failed (non-fatal): " + moved.error(), kAssetsLogTarget);
  }
  if (auto brought = bring_stranded_library_along(); !brought) {
    store_warning("Warning: Failed to bring the asset library into the data folder: " + brought.error(),
                  kAssetsLogTarget);
  }
  return resolve_asset_db_path();
}

}  // namespace

Result<Db> open_asset_store() {
  auto path = placed_asset_db_path();
  if (!path) return fail(path.error());
  // Creates the file when it is missing, so the first open of a new library starts from an empty
  // database that the next step fills with tables.
  auto db = open_store_connection(*path, Db::Mode::ReadWriteCreate, /*wal=*/true);
  if (!db) return fail(db.error());
  // Returning here drops the local connection, so a caller never receives one whose asset tables
  // are incomplete.
  if (auto s = ensure_asset_tables(*db); !s) return fail(s.error());
  (void)history_step(*db, effective_storage_root());
  return db;
}

// Resolves the path on every call instead of remembering it, so a changed storage root is followed
// by the next operation. The connection stays owned by the keeper; callers only borrow the
// pointer.
Result<Db*> kept_asset_store() {
  auto path = placed_asset_db_path();
  if (!path) return fail(path.error());
  // Read once, so the second step's name and its body agree on the root. The name contains the
  // root, which is how a new root makes that step due again. The lambda holds this variable by
  // reference, so it may run only while this call lasts.
  const Result<std::string> root = effective_storage_root();
  // The history's path pass runs again on the same connection when the root in force changes.
  return kept_connection(*path,
                         {.mode = Db::Mode::ReadWriteCreate,
                          .wal = true,
                          .busy_timeout_ms = kStoreBusyTimeoutMs,
                          .open_error_prefix = "Failed to open assets DB: "},
                         {{"asset tables", ensure_asset_tables},
                          {"history under " + root.value_or(""), [&](Db& db) { return history_step(db, root); }}});
}

Status ensure_generation_history_table(Db& db) {
  if (auto s = db.exec(kGenerationHistoryTableSql); !s) {
    return fail("Failed to create generation_history table: " + s.error());
  }
  // storage_root is not part of the CREATE TABLE text, so a newly created table passes through
  // this ALTER as well as an old one.
  if (!history_has_column(db,
                          "SELECT COUNT(*) FROM pragma_table_info('generation_history') WHERE name = 'storage_root'")) {
    if (auto s = db.exec("ALTER TABLE generation_history ADD COLUMN storage_root TEXT NOT NULL DEFAULT ''"); !s) {
      return fail("Failed to add storage_root column: " + s.error());
    }
  }
  // New tables already have this column from the CREATE TABLE, so the ALTER serves only tables
  // made without it. Its default must equal the one there, so that old and new tables fill the
  // column alike.
  if (!history_has_column(
          db, "SELECT COUNT(*) FROM pragma_table_info('generation_history') WHERE name = 'generation_cost_status'")) {
    if (auto s = db.exec("ALTER TABLE generation_history ADD COLUMN generation_cost_status TEXT NOT NULL DEFAULT "
                         "'actual'");
        !s) {
      return fail("Failed to add generation_cost_status column: " + s.error());
    }
  }
  // Kept last because an index on a column that is not there yet would fail the batch.
  if (auto s = db.exec(kGenerationHistoryIndexesSql); !s) {
    return fail("Failed to create indexes on generation_history: " + s.error());
  }
  return ok();
}

Result<Db> open_project_store_for_checks() {
  auto path = resolve_project_db_path();
  if (!path) return fail(path.error());
  // ReadWrite without Create makes a missing file an open error instead of leaving an empty
  // database behind. The WAL argument keeps its default of false, so this connection does not ask
  // for a change of journal mode.
  return open_store_connection(*path, Db::Mode::ReadWrite);
}

}  // namespace vz
