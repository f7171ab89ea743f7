// The placement of projects.db and its connection settings.
#include "storage/projects_db.hpp"

#include "core/sqlite_rows.hpp"
#include "storage/placement.hpp"

namespace vz {

Result<std::string> resolve_project_db_path() { return database_path(kProjectsDbFile, DatabaseUse::Open); }

Result<std::string> placed_project_db_path() {
  if (auto moved = ensure_db_at_data_root(); !moved) {
    store_warning("Warning: ensure_db_at_data_root failed (non-fatal): " + moved.error());
  }
  return resolve_project_db_path();
}

Result<Db> open_projects_db() {
  auto path = placed_project_db_path();
  if (!path) return fail(path.error());
  return Db::open(*path, kProjectsDbOptions);
}

}  // namespace vz
