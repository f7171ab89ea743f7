// The project commands' opener: the shared connection plus the project schema step.
#include "projects/store.hpp"

#include "core/sqlite_rows.hpp"
#include "projects/image_assets_table.hpp"
#include "projects/schema.hpp"
#include "storage/config.hpp"

namespace vz {

Result<Db> open_project_store() {
  auto db = open_projects_db();
  if (!db) return fail(db.error());
  if (auto s = ensure_project_schema(*db); !s) {
    store_warning("Warning: Failed to ensure projects table: " + s.error());
  }
  if (auto root = effective_storage_root()) {
    if (auto s = migrate_image_asset_paths(*db, *root); !s) {
      store_warning("Warning: Failed to migrate image_assets paths: " + s.error());
    }
  }
  return db;
}

}  // namespace vz
