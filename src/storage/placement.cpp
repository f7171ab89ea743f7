#include "storage/placement.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "storage/config.hpp"
#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/sqlite.hpp"
#include "core/sqlite_rows.hpp"
#include "core/time.hpp"
#include "platform/folders.hpp"

namespace vz {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";
constexpr std::string_view kProjectsDbName = "projects.db";
constexpr std::string_view kAssetsDbName = "assets.db";

std::string unreachable(const std::string& root, const std::string& reason) {
  return "Storage root is not reachable: " + root + ": " + reason;
}

// True when `path` is there; an error other than "not found" means the folder
// holding it cannot be read, which must not pass for "absent".
Result<bool> file_is_there(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  return fs::exists(status);
}

}  // namespace

std::string data_folder_of(const std::string& root) { return root + "/" + kDataFolderName; }

namespace {

// Ok when the root's folder exists, or when it is the default root (made on
// first use); otherwise "Storage root is not reachable: {root}: {reason}".
Status check_storage_root_reachable(const std::string& root) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(unreachable(root, ec.message()));
  if (!fs::exists(status)) {
    auto fallback = default_storage_root();
    if (fallback && *fallback == root) return ok();
    // A chosen root that vanished is usually an unplugged or unmounted drive.
    return fail(unreachable(root, "the folder does not exist"));
  }
  if (!fs::is_directory(status)) return fail(unreachable(root, "not a folder"));
  return ok();
}

}  // namespace

Status copy_database_file(const std::string& source, const std::string& destination) {
  auto there = file_is_there(destination);
  if (!there) return fail(there.error());
  if (*there) return fail("destination already exists: " + destination);
  auto db = Db::open(source, {.mode = Db::Mode::ReadWrite});
  if (!db) return fail(db.error());
  // Copy under a private name, then link it into place: linking refuses an
  // existing file, so a file that appeared meanwhile is never replaced.
  const std::string partial = destination + ".partial-" + new_uuid_v4();
  std::error_code ec;
  if (auto copied = backup_database(*db, partial); !copied) {
    fs::remove(partial, ec);
    return fail(copied.error());
  }
  fs::create_hard_link(partial, destination, ec);
  if (ec && ec != std::errc::file_exists) {
    // File systems without hard links: rename, still only onto nothing.
    std::error_code rename_ec;
    if (!fs::exists(destination, rename_ec)) {
      fs::rename(partial, destination, rename_ec);
      if (!rename_ec) return ok();
    }
  }
  std::error_code remove_ec;
  fs::remove(partial, remove_ec);
  if (ec) return fail(ec == std::errc::file_exists ? "destination already exists: " + destination : ec.message());
  return ok();
}

Result<std::string> ensure_app_data_dir() {
  auto app_data = app_data_dir();
  if (!app_data) return fail("Failed to resolve app data dir: " + app_data.error());
  std::error_code ec;
  fs::create_directories(*app_data, ec);
  if (ec) return fail("Failed to create app data dir: " + ec.message());
  return *app_data;
}

Result<std::optional<std::string>> placed_database_in(const std::string& root, std::string_view name) {
  for (const std::string& path : {data_folder_of(root) + "/" + std::string(name), root + "/" + std::string(name)}) {
    auto there = file_is_there(path);
    if (!there) return fail(unreachable(root, there.error()));
    if (*there) return std::optional<std::string>(path);
  }
  return std::optional<std::string>();
}

Result<std::string> database_path(std::string_view name, DatabaseUse use) {
  auto root = effective_storage_root();
  if (!root) {
    if (use == DatabaseUse::Maintenance) return fail(root.error());
    auto app_data = ensure_app_data_dir();
    if (!app_data) return fail(app_data.error());
    return *app_data + "/" + std::string(name);
  }
  if (use == DatabaseUse::Open) {
    if (auto reachable = check_storage_root_reachable(*root); !reachable) return fail(reachable.error());
  }
  auto placed = placed_database_in(*root, name);
  if (!placed) return fail(placed.error());
  if (*placed) return **placed;
  const std::string data = data_folder_of(*root);
  if (use == DatabaseUse::Open) {
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) return fail("Failed to create data dir: " + ec.message());
  }
  return data + "/" + std::string(name);
}

Status ensure_db_at_data_root() {
  auto root = effective_storage_root();
  if (!root) return fail(root.error());
  if (auto reachable = check_storage_root_reachable(*root); !reachable) return reachable;
  auto present = placed_database_in(*root, kProjectsDbName);
  if (!present) return fail(present.error());
  if (*present) return ok();

  auto app_data = app_data_dir();
  if (!app_data) return fail("Failed to resolve app data dir: " + app_data.error());
  const std::string data = data_folder_of(*root);
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return fail("Failed to create data dir: " + ec.message());
  auto source_present = file_is_there(*app_data + "/" + std::string(kProjectsDbName));
  if (!source_present || !*source_present) return ok();

  log::info(kTarget, "Migrating databases from " + *app_data + " to " + data);
  // The -wal and -shm files are not copied: the backup reads through them, and
  // a log file beside a fresh copy would belong to a different database. The
  // library is left to its own store, which brings it along (merging when the
  // data folder has one already) and retires the old file.
  for (const char* name : kMovedDatabases) {
    if (std::string_view(name) == kAssetsDbName) continue;
    const std::string from = *app_data + "/" + name;
    auto exists = file_is_there(from);
    if (!exists || !*exists) continue;
    if (auto copied = copy_database_file(from, data + "/" + name); !copied) {
      store_warning("Warning: Failed to copy " + std::string(name) + ": " + copied.error(), kTarget);
    }
  }
  {
    std::ofstream marker(*app_data + "/" + kMigratedMarkerFile, std::ios::binary | std::ios::trunc);
    marker << "Migrated to " << data << "\n"
           << "Completed at: " << now_millis() / 1000 << "\n";
  }
  log::info(kTarget, "Database migration to data/ subdirectory complete");
  return ok();
}

std::optional<std::string> stranded_database(std::string_view name) {
  auto root = effective_storage_root();
  if (!root || !check_storage_root_reachable(*root)) return std::nullopt;
  auto app_data = app_data_dir();
  if (!app_data) return std::nullopt;
  const std::string path = *app_data + "/" + std::string(name);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // A root laid out in the application data folder itself holds that very file.
  auto placed = placed_database_in(*root, name);
  if (placed && *placed) {
    auto a = canonical_existing(path);
    auto b = canonical_existing(**placed);
    if (a && b && *a == *b) return std::nullopt;
  }
  return path;
}

Status retire_brought_database(const std::string& path) {
  std::string retired = path + std::string(kBroughtAlongSuffix);
  for (int n = 2; path_exists(retired); ++n) retired = path + std::string(kBroughtAlongSuffix) + "-" + std::to_string(n);
  // The main file first: once it has gone, nothing takes the rest for a database to bring.
  if (::rename(path.c_str(), retired.c_str()) != 0) return fail(system_error_text(errno));
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path + suffix;
    if (path_exists(companion)) (void)::rename(companion.c_str(), (retired + suffix).c_str());
  }
  log::info(kTarget, "Kept the database brought into the data folder as " + retired);
  return ok();
}

Result<std::string> assets_db_path() { return database_path(kAssetsDbName, DatabaseUse::Maintenance); }
Result<std::string> projects_db_path_for_maintenance() {
  return database_path(kProjectsDbName, DatabaseUse::Maintenance);
}

namespace {

Result<Db> open_readonly(Result<std::string> path, std::string_view prefix) {
  if (!path) return fail(path.error());
  return Db::open(*path, {.mode = OpenMode::ReadOnly, .open_error_prefix = prefix});
}

}  // namespace

Result<Db> open_assets_db_readonly() { return open_readonly(assets_db_path(), "Failed to open assets DB: "); }
Result<Db> open_projects_db_readonly() {
  return open_readonly(projects_db_path_for_maintenance(), "Failed to open projects DB: ");
}

}  // namespace vz
