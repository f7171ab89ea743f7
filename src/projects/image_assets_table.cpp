// Creation and path pass of the image registry's table in projects.db.
#include "projects/image_assets_table.hpp"

#include <cstdio>
#include <vector>

#include "storage/config.hpp"
#include "core/sqlite_rows.hpp"

namespace vz {

Status ensure_image_assets_table(Db& db) { return db.exec(kImageAssetsTableSql); }

// Works in two phases: all rows are read into memory, then updated one by one by rowid. It opens
// no transaction, so whether a failure midway keeps the earlier updates depends on the caller.
Result<int64_t> migrate_image_asset_paths(Db& db, const std::string& storage_root) {
  struct Row {
    int64_t rowid;
    std::string file_path;
    std::string original_path;
  };
  // The inner block ends the SELECT statement before the first UPDATE, so the table is not changed
  // under an open read of it.
  std::vector<Row> rows;
  {
    auto stmt = db.prepare("SELECT rowid, file_path, original_path FROM image_assets");
    if (!stmt) return fail("Failed to prepare migration query: " + stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail("Failed to query image_assets for migration: " + row.error());
      if (!*row) break;
      rows.push_back({stmt->column_int64(0), stmt->column_text(1), stmt->column_text(2)});
    }
  }
  int64_t migrated = 0;
  for (const auto& row : rows) {
    // No result, or one equal to the stored text, means no write, so values that are already
    // relative are not updated again.
    if (auto relative = relative_to_storage_root(row.file_path, storage_root); relative && *relative != row.file_path) {
      if (auto s = db.execute("UPDATE image_assets SET file_path = ?1 WHERE rowid = ?2", *relative, row.rowid); !s) {
        return fail("Failed to migrate file_path: " + s.error());
      }
      // Counts file_path only: a row with both paths rewritten adds 1, and one with only
      // original_path rewritten adds 0.
      ++migrated;
    }
    // An empty original_path is the column's default and is left as it is.
    if (row.original_path.empty()) continue;
    if (auto relative = relative_to_storage_root(row.original_path, storage_root);
        relative && *relative != row.original_path) {
      if (auto s = db.execute("UPDATE image_assets SET original_path = ?1 WHERE rowid = ?2", *relative, row.rowid);
          !s) {
        return fail("Failed to migrate original_path: " + s.error());
      }
    }
  }
  if (migrated > 0) {
    store_note("Migrated " + std::to_string(migrated) + " image_asset file_paths from absolute to relative");
  }
  return migrated;
}

}  // namespace vz
