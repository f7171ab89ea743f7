// The project commands' opener: the shared connection plus the project schema step.
#include "projects/store.hpp"

#include <cstdio>

#include "projects/image_assets_table.hpp"
#include "projects/schema.hpp"
#include "storage/config.hpp"

namespace vz {

Result<Db> open_project_store() {
  auto db = open_projects_db();
  if (!db) return fail(db.error());
  if (auto s = ensure_project_schema(*db); !s) {
    std::fprintf(stderr, "Warning: Failed to ensure projects table: %s\n", s.error().c_str());
  }
  if (auto root = effective_storage_root()) {
    if (auto s = migrate_image_asset_paths(*db, *root); !s) {
      std::fprintf(stderr, "Warning: Failed to migrate image_assets paths: %s\n", s.error().c_str());
    }
  }
  return db;
}

}  // namespace vz
