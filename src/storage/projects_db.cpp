// The placement of projects.db and its connection settings.
#include "storage/projects_db.hpp"

#include "core/sqlite_rows.hpp"
#include "core/text.hpp"
#include "storage/placement.hpp"

namespace vz {

Result<std::string> resolve_project_db_path() { return database_path(kProjectsDbFile, DatabaseUse::Open); }

Result<std::string> placed_project_db_path() {
  if (auto moved = ensure_db_at_data_root(); !moved) {
    // Carrying on does not hide an unreachable root: resolving the path checks the root again and
    // returns that as an error.
    store_warning("Warning: ensure_db_at_data_root failed (non-fatal): " + moved.error());
  }
  return resolve_project_db_path();
}

std::string project_store_open_failure(const std::string& path, const std::string& error) {
  std::string_view kind;
  // Tested first, so a text that matches both kinds is reported as the newer store.
  if (starts_with(error, kNewerStoreText)) {
    kind = kProjectStoreNewer;
  } else if (names_unreadable_database(error)) {
    kind = kProjectStoreUnreadable;
  } else {
    // Any other failure goes back unchanged, with neither a kind nor the file path added.
    return error;
  }
  return std::string(kind) + ": " + error + " (file: " + path + ")";
}

Result<Db> open_projects_db() {
  auto path = placed_project_db_path();
  if (!path) return fail(path.error());
  auto db = Db::open(*path, kProjectsDbOptions);
  if (!db) return fail(project_store_open_failure(*path, db.error()));
  return db;
}

}  // namespace vz
