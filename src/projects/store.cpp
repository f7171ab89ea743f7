// The project commands' openers: the shared connection plus the project schema
// step, fresh or kept for the thread.
#include "projects/store.hpp"

#include "core/kept_connections.hpp"
#include "core/sqlite_rows.hpp"
#include "projects/image_assets_table.hpp"
#include "projects/schema.hpp"
#include "storage/config.hpp"

namespace vz {

namespace {

// Both steps only warn: the store still answers with what the file holds.
Status schema_step(Db& db) {
  if (auto s = ensure_project_schema(db); !s) store_warning("Warning: Failed to ensure projects table: " + s.error());
  return ok();
}

Status image_path_step(Db& db, const std::string& root) {
  if (auto s = migrate_image_asset_paths(db, root); !s) {
    store_warning("Warning: Failed to migrate image_assets paths: " + s.error());
  }
  return ok();
}

}  // namespace

Result<Db> open_project_store() {
  auto db = open_projects_db();
  if (!db) return fail(db.error());
  (void)schema_step(*db);
  if (auto root = effective_storage_root()) (void)image_path_step(*db, *root);
  return db;
}

Result<Db*> kept_project_store() {
  auto path = placed_project_db_path();
  if (!path) return fail(path.error());
  auto root = effective_storage_root();
  auto kept = root ? kept_connection(*path, kProjectsDbOptions,
                                     // The path pass runs again on the same connection when the root in force changes.
                                     {{"project schema", schema_step},
                                      {"image paths under " + *root, [&](Db& db) { return image_path_step(db, *root); }}})
                   : kept_connection(*path, kProjectsDbOptions, {{"project schema", schema_step}});
  if (!kept) return fail(project_store_open_failure(*path, kept.error()));
  return kept;
}

}  // namespace vz
