// The placement of projects.db and its connection settings.
#include "storage/projects_db.hpp"

#include <filesystem>
#include <system_error>

#include "core/sqlite_rows.hpp"
#include "platform/folders.hpp"
#include "storage/config.hpp"
#include "storage/placement.hpp"

namespace vz {
namespace fs = std::filesystem;

Result<std::string> resolve_project_db_path() {
  if (auto root = effective_storage_root()) {
    if (auto reachable = check_storage_root_reachable(*root); !reachable) return fail(reachable.error());
    const std::string path = data_folder_of(*root) + "/" + kProjectsDbFile;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail("Storage root is not reachable: " + *root + ": " + ec.message());
    }
    if (fs::exists(status)) return path;
  }
  auto app_data = ensure_app_data_dir();
  if (!app_data) return fail(app_data.error());
  return *app_data + "/" + kProjectsDbFile;
}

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
